// The C heap as the service layer's own blocks take it: one replaceable
// allocation function in front of malloc, so that a test can make an
// allocation fail and see the 800 answer that the callers report.
//
// Used by the heap sub-allocator and the token pool. The hook is
// process-wide; tests swap it (through CrtAllocHookGuard) while no other
// thread allocates through it.
#pragma once

#include <cstddef>

namespace spi {

// Returns `size` bytes, or null when the C heap has none (malloc's contract).
using CrtAllocFn = void* (*)(std::size_t size);

void* CrtAlloc(std::size_t size);
void* CrtAllocZeroed(std::size_t size);
void CrtFree(void* block);

// Installs `hook` (null: the C run time's malloc) and returns the one it
// replaced.
CrtAllocFn SetCrtAllocHook(CrtAllocFn hook);

// Installs a hook for one scope and puts the previous one back.
class CrtAllocHookGuard {
 public:
  explicit CrtAllocHookGuard(CrtAllocFn hook) : previous_(SetCrtAllocHook(hook)) {}
  ~CrtAllocHookGuard() { SetCrtAllocHook(previous_); }
  CrtAllocHookGuard(const CrtAllocHookGuard&) = delete;
  CrtAllocHookGuard& operator=(const CrtAllocHookGuard&) = delete;

 private:
  CrtAllocFn previous_;
};

}  // namespace spi
