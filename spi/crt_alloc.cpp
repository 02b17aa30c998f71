#include "spi/crt_alloc.h"

#include <atomic>
#include <cstdlib>

namespace spi {
namespace {

void* CallocZeroed(std::size_t size) { return std::calloc(1, size); }

std::atomic<CrtAllocFn> allocHook{&CallocZeroed};

}  // namespace

void* CrtAllocZeroed(std::size_t size) {
  return allocHook.load(std::memory_order_relaxed)(size);
}

void CrtFree(void* block) { std::free(block); }

CrtAllocFn SetCrtAllocHook(CrtAllocFn hook) {
  return allocHook.exchange(hook != nullptr ? hook : &CallocZeroed);
}

}  // namespace spi
