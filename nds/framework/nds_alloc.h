// The framework's C heap: one replaceable allocation function and one
// inspection hook in front of malloc and free, so that a test can fail the
// k-th allocation and see the 800 answers, and can look at every block as
// it is freed (secrets must be gone by then).
//
// Every block of the framework (control block, sessions, pool regions and
// segments, diagnostic entries, converted texts) comes from Alloc and goes
// back through Free. The hooks are process-wide within one driver library;
// tests swap them while no other thread calls the driver.
#pragma once

#include <cstddef>

namespace nds {

using AllocFn = void* (*)(std::size_t size);
using FreeInspectFn = void (*)(void* block);

void* Alloc(std::size_t size);
void* AllocZeroed(std::size_t size);
void Free(void* block);

// Installs `hook` (null: malloc) and returns the one it replaced.
AllocFn SetAllocHook(AllocFn hook);
// Installs `hook` (null: none), called with each block before it is freed.
FreeInspectFn SetFreeInspectHook(FreeInspectFn hook);

}  // namespace nds
