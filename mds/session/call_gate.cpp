#include "mds/session/call_gate.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <new>

namespace mds::session {
namespace {

constexpr std::size_t kGatesPerChunk = 64;

// Chunks stay reachable from their list until the process ends, so that a
// gate is valid memory for as long as anybody can hold its address.
struct GateChunk {
  CallGate gates[kGatesPerChunk];
  GateChunk* next = nullptr;
};

std::mutex g_chunksLock;
GateChunk* g_chunks = nullptr;   // guarded by g_chunksLock
CallGate* g_free = nullptr;      // guarded by g_chunksLock

// A waiter's longest sleep: the bound on what a missed wake-up costs it.
constexpr timespec kLongestSleep{0, 1000000};

}  // namespace

void CallGate::WaitTurn(uint32_t tag) {
  for (;;) {
    uint32_t word = state_.load(std::memory_order_relaxed);
    if (word == kFree) {
      // Taken marked: others may still sleep, and the way out wakes one.
      if (state_.compare_exchange_weak(word, Word(tag) | kHeld | kWaitedFor,
                                       std::memory_order_seq_cst, std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if ((word & kWaitedFor) == 0 &&
        !state_.compare_exchange_weak(word, word | kWaitedFor, std::memory_order_relaxed)) {
      continue;
    }
    timespec longest = kLongestSleep;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT | FUTEX_PRIVATE_FLAG,
            word | kWaitedFor, &longest, nullptr, 0);
  }
}

void CallGate::WakeOne() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1,
          nullptr, nullptr, 0);
}

CallGate* TakeCallGate() {
  std::lock_guard lock(g_chunksLock);
  if (g_free == nullptr) {
    auto* chunk = new (std::nothrow) GateChunk;
    if (chunk == nullptr) return nullptr;
    chunk->next = g_chunks;
    g_chunks = chunk;
    for (CallGate& gate : chunk->gates) {
      gate.freeNext = g_free;
      g_free = &gate;
    }
  }
  CallGate* gate = g_free;
  g_free = gate->freeNext;
  gate->freeNext = nullptr;
  return gate;
}

void GiveBackCallGate(CallGate* gate) {
  if (gate == nullptr) return;
  std::lock_guard lock(g_chunksLock);
  gate->freeNext = g_free;
  g_free = gate;
}

}  // namespace mds::session
