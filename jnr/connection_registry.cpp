/*
 * Keeps one process-wide list of child blocks, each with its token class and parent, guarded by
 * one mutex. ListChild adds a block, UnlistChild drops it, and ChildrenOf returns a copy of one
 * parent's blocks of one class, so callers can walk them without holding the lock.
 */
#include "jnr/connection_registry.h"

#include <algorithm>
#include <mutex>

namespace jnr {
namespace {

struct Child {
  void* block;
  int32_t tokClass;
  void* parent;
};

std::mutex g_lock;
std::vector<Child>& Listed() {
  static std::vector<Child> listed;
  return listed;
}

}  // namespace

void ListChild(void* block, int32_t tokClass, void* parent) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto& listed = Listed();
  // The first listing of a block wins: a second call for it is ignored, even with another parent
  // or class.
  if (std::none_of(listed.begin(), listed.end(), [&](const Child& c) { return c.block == block; })) {
    listed.push_back({block, tokClass, parent});
  }
}

void UnlistChild(void* block) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Unlisting a block that was never listed changes nothing.
  std::erase_if(Listed(), [&](const Child& c) { return c.block == block; });
}

std::vector<void*> ChildrenOf(const void* parent, int32_t tokClass) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<void*> found;
  for (const Child& c : Listed()) {
    if (c.parent == parent && c.tokClass == tokClass) found.push_back(c.block);
  }
  return found;
}

std::vector<JNR_CON_HDL*> ConnectionsOf(const JNR_ATT_HDL* att) {
  std::vector<JNR_CON_HDL*> found;
  for (void* block : ChildrenOf(att, SPI_TOKCLS_NCON)) found.push_back(static_cast<JNR_CON_HDL*>(block));
  return found;
}

}  // namespace jnr
