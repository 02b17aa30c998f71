#include "nds/standin/core/handle_registry.h"

#include <algorithm>

namespace nds::standin {

HandleRegistry& HandleRegistry::Process() {
  static HandleRegistry registry;
  return registry;
}

void* HandleRegistry::Add(std::shared_ptr<Handle> handle, const void* parent) {
  void* const address = handle.get();
  std::lock_guard lock(mutex_);
  if (parent != nullptr) {
    const auto found = live_.find(parent);
    if (found == live_.end()) return nullptr;
    found->second.children.push_back(address);
  }
  live_.emplace(address, Entry{std::move(handle), parent, {}});
  return address;
}

std::shared_ptr<Handle> HandleRegistry::Find(const void* address, uint32_t type_word) const {
  if (address == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  const auto found = live_.find(address);
  if (found == live_.end() || found->second.handle->type_word() != type_word) return nullptr;
  return found->second.handle;
}

void HandleRegistry::TakeSubtree(const void* address,
                                 std::vector<std::shared_ptr<Handle>>& taken) {
  const auto found = live_.find(address);
  if (found == live_.end()) return;
  Entry entry = std::move(found->second);
  live_.erase(found);
  for (const void* child : entry.children) TakeSubtree(child, taken);
  taken.push_back(std::move(entry.handle));
}

bool HandleRegistry::Free(const void* address, uint32_t type_word) {
  // The handles are destroyed after the lock is let go: a connection's
  // close may take as long as SQLite needs.
  std::vector<std::shared_ptr<Handle>> taken;
  {
    std::lock_guard lock(mutex_);
    const auto found = live_.find(address);
    if (address == nullptr || found == live_.end() ||
        found->second.handle->type_word() != type_word) {
      return false;
    }
    if (const void* parent = found->second.parent; parent != nullptr) {
      const auto up = live_.find(parent);
      if (up != live_.end()) std::erase(up->second.children, address);
    }
    TakeSubtree(address, taken);
  }
  for (std::shared_ptr<Handle>& handle : taken) handle.reset();  // children first, as taken
  return true;
}

std::size_t HandleRegistry::size() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

}  // namespace nds::standin
