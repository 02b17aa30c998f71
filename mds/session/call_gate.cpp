#include "mds/session/call_gate.h"

#include <linux/futex.h>
#include <sys/syscall.h>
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

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 nullptr, nullptr, 0);
}

}  // namespace

void CallGate::WaitTurn() {
  // Marked as waited for before each sleep, so that the holder's unlock
  // wakes a sleeper; a wake-up takes the gate marked again, since others
  // may still sleep.
  while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree) {
    Futex(&state_, FUTEX_WAIT, kWaitedFor);
  }
}

void CallGate::WakeOne() { Futex(&state_, FUTEX_WAKE, 1); }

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
