#include "jmr/bridge_heap.h"

#include <atomic>
#include <cstdlib>

namespace jmr {
namespace {

std::atomic<int64_t> g_live{0};

// Armed: allocations (first, last] counted from the arming fail.
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_calls{0};
uint64_t g_first = 0;
uint64_t g_last = 0;

bool FaultTrips() {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  const uint64_t call = g_calls.fetch_add(1) + 1;
  return call >= g_first && call <= g_last;
}

}  // namespace

void* AllocBlock(std::size_t size) noexcept {
  if (FaultTrips()) return nullptr;
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void FreeBlock(void* block) noexcept {
  if (block == nullptr) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

int64_t LiveBlocks() noexcept { return g_live.load(std::memory_order_relaxed); }

void ArmBlockFaults(uint32_t nth, uint32_t count) noexcept {
  g_armed.store(false, std::memory_order_release);
  if (nth == 0 || count == 0) return;
  g_calls = 0;
  g_first = nth;
  g_last = uint64_t{nth} + count - 1;
  g_armed.store(true, std::memory_order_release);
}

}  // namespace jmr
