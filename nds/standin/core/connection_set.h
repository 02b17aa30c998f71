// The process's named connections and its one current connection, for a
// client that keeps them per process rather than per handle. Connect adds
// a connection under its name and makes it current; disconnect closes one
// by name, or all; make current switches between them.
//
// Thread safety: the set's one mutex guards the names and the current
// connection. Opening and closing a file happen outside it, so one slow
// connect holds no other thread. A connection busy with another thread's
// call is answered with the client's busy code, never waited for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/connection.h"

namespace nds::standin {

class ConnectionSet {
 public:
  explicit ConnectionSet(const ClientProfile& profile) : profile_(profile) {}
  ~ConnectionSet();

  Outcome Connect(std::string_view name, const ConnectRequest& request, DiagList& out);
  Outcome Disconnect(std::string_view name, DiagList& out);
  Outcome DisconnectAll(DiagList& out);
  Outcome MakeCurrent(std::string_view name, DiagList& out);
  // Puts the named connection to dormant: when it is the current one, the
  // process has no current connection until the next MakeCurrent.
  Outcome MakeDormant(std::string_view name, DiagList& out);

  // The current connection, or null; a caller enters a ConnectionCall on it.
  std::shared_ptr<Connection> Current() const;
  std::shared_ptr<Connection> Find(std::string_view name) const;
  // The current connection's name; empty when there is none.
  std::string CurrentName() const;
  std::vector<std::string> Names() const;

 private:
  const ClientProfile& profile_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>, std::less<>> named_;  // guarded by mutex_
  std::string current_;                                                    // guarded by mutex_
};

}  // namespace nds::standin
