#include "spi/crt_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace spi {
namespace {

void* Malloc(std::size_t size) { return std::malloc(size); }

std::atomic<CrtAllocFn> allocHook{&Malloc};

}  // namespace

void* CrtAlloc(std::size_t size) { return allocHook.load(std::memory_order_relaxed)(size); }

void* CrtAllocZeroed(std::size_t size) {
  void* block = CrtAlloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void CrtFree(void* block) { std::free(block); }

CrtAllocFn SetCrtAllocHook(CrtAllocFn hook) {
  return allocHook.exchange(hook != nullptr ? hook : &Malloc);
}

}  // namespace spi
