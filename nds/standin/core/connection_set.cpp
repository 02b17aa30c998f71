#include "nds/standin/core/connection_set.h"

namespace nds::standin {

ConnectionSet::~ConnectionSet() {
  DiagList ignored;
  DisconnectAll(ignored);
}

Outcome ConnectionSet::Connect(std::string_view name, const ConnectRequest& request,
                               DiagList& out) {
  const std::size_t first = out.records().size();
  if (name.empty()) {
    out.Add(MakeRecord(profile_.bad_argument, "connection name"));
    return Outcome::kFailure;
  }
  {
    std::lock_guard lock(mutex_);
    if (named_.contains(name)) {
      out.Add(MakeRecord(profile_.connection_name_in_use, name));
      return Outcome::kFailure;
    }
  }
  auto connection = std::make_shared<Connection>(profile_);
  {
    ConnectionCall call(*connection, out);
    if (connection->Open(request, out) == Outcome::kFailure) return Outcome::kFailure;
  }
  std::lock_guard lock(mutex_);
  // Another thread may have taken the name while the file was opening.
  if (!named_.emplace(std::string(name), std::move(connection)).second) {
    out.Add(MakeRecord(profile_.connection_name_in_use, name));
    return Outcome::kFailure;
  }
  current_.assign(name);
  return OutcomeOf(out, first);
}

Outcome ConnectionSet::Disconnect(std::string_view name, DiagList& out) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    const auto found = named_.find(name);
    if (found == named_.end()) {
      out.Add(MakeRecord(profile_.unknown_connection, name));
      return Outcome::kFailure;
    }
    // Taken out of the set only when no call holds it.
    ConnectionCall call(*found->second, out, /*allow_broken=*/true);
    if (!call.entered()) return Outcome::kFailure;
    connection = std::move(found->second);
    named_.erase(found);
    if (current_ == name) current_.clear();
  }
  connection->Close();  // outside the set's mutex
  return Outcome::kSuccess;
}

Outcome ConnectionSet::DisconnectAll(DiagList& out) {
  std::vector<std::shared_ptr<Connection>> taken;
  Outcome outcome = Outcome::kSuccess;
  {
    std::lock_guard lock(mutex_);
    for (auto it = named_.begin(); it != named_.end();) {
      ConnectionCall call(*it->second, out, /*allow_broken=*/true);
      if (!call.entered()) {
        outcome = Outcome::kFailure;  // still in use: it stays
        ++it;
        continue;
      }
      if (current_ == it->first) current_.clear();
      taken.push_back(std::move(it->second));
      it = named_.erase(it);
    }
  }
  for (const std::shared_ptr<Connection>& connection : taken) connection->Close();
  return outcome;
}

Outcome ConnectionSet::MakeCurrent(std::string_view name, DiagList& out) {
  std::lock_guard lock(mutex_);
  const auto found = named_.find(name);
  if (found == named_.end()) {
    out.Add(MakeRecord(profile_.unknown_connection, name));
    return Outcome::kFailure;
  }
  // A connection in use by another thread's call cannot become current.
  ConnectionCall call(*found->second, out);
  if (!call.entered()) return Outcome::kFailure;
  current_.assign(name);
  return Outcome::kSuccess;
}

Outcome ConnectionSet::MakeDormant(std::string_view name, DiagList& out) {
  std::lock_guard lock(mutex_);
  if (!named_.contains(name)) {
    out.Add(MakeRecord(profile_.unknown_connection, name));
    return Outcome::kFailure;
  }
  if (current_ == name) current_.clear();
  return Outcome::kSuccess;
}

std::shared_ptr<Connection> ConnectionSet::Current() const {
  std::lock_guard lock(mutex_);
  const auto found = named_.find(current_);
  return found == named_.end() ? nullptr : found->second;
}

std::shared_ptr<Connection> ConnectionSet::Find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = named_.find(name);
  return found == named_.end() ? nullptr : found->second;
}

std::string ConnectionSet::CurrentName() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<std::string> ConnectionSet::Names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, connection] : named_) names.push_back(name);
  return names;
}

}  // namespace nds::standin
