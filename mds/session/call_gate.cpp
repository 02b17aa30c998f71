#include "mds/session/call_gate.h"

#include <cstddef>
#include <new>

namespace mds::session {
namespace {

constexpr std::size_t kGatesPerChunk = 64;

// Chunks stay reachable from their list until the process ends, so that a
// gate is valid memory for as long as anybody can hold its address.
struct GateChunk {
  CallGate gates[kGatesPerChunk];
  GateChunk* next;
};

std::mutex g_chunksLock;
GateChunk* g_chunks = nullptr;   // guarded by g_chunksLock
CallGate* g_free = nullptr;      // guarded by g_chunksLock

}  // namespace

CallGate* TakeCallGate() {
  std::lock_guard lock(g_chunksLock);
  if (g_free == nullptr) {
    auto* chunk = new (std::nothrow) GateChunk{};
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
