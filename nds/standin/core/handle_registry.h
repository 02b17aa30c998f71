// The process's live handles of one stand-in client. A call first finds
// its handle here, by address and type word: a null, freed or foreign
// address, or a handle of another type, is not found, and nothing behind
// the address is read. Freeing a handle frees its children first.
//
// Thread safety: every member takes the registry's one mutex. A call holds
// the shared pointer Find gave it, so a handle freed by another thread
// meanwhile lives until that call ends.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "nds/standin/core/handle.h"

namespace nds::standin {

class HandleRegistry {
 public:
  // The registry of this stand-in library (each library links its own
  // copy of the core, and so has its own).
  static HandleRegistry& Process();

  // Registers `handle` as a child of `parent` (null for a root) and
  // answers the address callers will pass back; null when the parent is
  // not live.
  void* Add(std::shared_ptr<Handle> handle, const void* parent);

  // The live handle at `address` with type word `type_word`, or null.
  std::shared_ptr<Handle> Find(const void* address, uint32_t type_word) const;
  template <class T>
  std::shared_ptr<T> Find(const void* address, uint32_t type_word) const {
    return std::static_pointer_cast<T>(Find(address, type_word));
  }

  // Frees the handle at `address` (of `type_word`) and its children,
  // depth first. False when no such handle is live.
  bool Free(const void* address, uint32_t type_word);

  // The number of live handles: for tests that look for leaks.
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<Handle> handle;
    const void* parent;
    std::vector<const void*> children;
  };
  void TakeSubtree(const void* address, std::vector<std::shared_ptr<Handle>>& taken);

  mutable std::mutex mutex_;
  std::unordered_map<const void*, Entry> live_;  // guarded by mutex_
};

}  // namespace nds::standin
