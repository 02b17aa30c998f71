#include "nds/framework/nds_alloc.h"

#include <cstdlib>
#include <cstring>

namespace nds {
namespace {

AllocFn g_alloc = nullptr;
FreeInspectFn g_inspect = nullptr;

}  // namespace

void* Alloc(std::size_t size) { return g_alloc != nullptr ? g_alloc(size) : std::malloc(size); }

void* AllocZeroed(std::size_t size) {
  void* block = Alloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  if (g_inspect != nullptr) g_inspect(block);
  std::free(block);
}

AllocFn SetAllocHook(AllocFn hook) {
  AllocFn previous = g_alloc;
  g_alloc = hook;
  return previous;
}

FreeInspectFn SetFreeInspectHook(FreeInspectFn hook) {
  FreeInspectFn previous = g_inspect;
  g_inspect = hook;
  return previous;
}

}  // namespace nds
