// The bridge's own blocks (instance, session, query, statement, row-table
// and parameter-row blocks) come from the process heap through here, so
// that the bridge can count what it holds and a test can make an
// allocation fail.
//
// Counting: LiveBlocks is the number of blocks allocated and not yet freed;
// a test reads it before and after a native to show that nothing stays
// behind (LeakSanitizer cannot look inside a running JVM). Fault: the
// test build arms the n-th allocation from now on, and the count that
// follow it, to answer null. Any thread may allocate; arming is for a test
// while no other thread works in the bridge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jmr {

// `size` zeroed bytes, or null when the heap (or an armed fault) has none.
void* AllocBlock(std::size_t size) noexcept;
// Frees a block of AllocBlock; null is accepted.
void FreeBlock(void* block) noexcept;

int64_t LiveBlocks() noexcept;

// Allocations `nth` (1: the next) to `nth + count - 1` answer null; 0 for
// `nth` disarms.
void ArmBlockFaults(uint32_t nth, uint32_t count) noexcept;

}  // namespace jmr
