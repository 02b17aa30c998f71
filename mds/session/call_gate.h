// Call gates: the lock behind a session's calls (session_call.h), kept in
// memory that is never given back while the process runs.
//
// An operation on a statement or query finds its node by the handle
// without a process-wide lock (mds/data/live_nodes.h), and then waits for
// the node's session's call. By then the session may have closed and its
// block may be freed; its gate is not: a gate outlives every session that
// used it, and is handed to a later session only once its last one has
// been freed. Locking a gate that has passed on to another session is
// harmless: the caller finds under it that its node is gone, and lets go.
//
// Thread-safe. Gates come from chunks that one mutex guards, taken at
// session open and given back when the session block is freed. A gate is
// a lock as std::mutex is one (lock, try_lock, unlock).
#pragma once

#include <atomic>
#include <cstdint>

namespace mds::session {

// The lock itself: a word of three states and the kernel's wait on it, so
// that an operation's way in and out is one compare-and-swap and one
// exchange, where a call of the session runs alone.
class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  bool try_lock() {
    uint32_t free = kFree;
    return state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void lock() {
    if (!try_lock()) WaitTurn();
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) WakeOne();
  }

  CallGate* freeNext = nullptr;  // the free list, under the chunks' mutex

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kWaitedFor = 2;  // held, and somebody may wait
  void WaitTurn();
  void WakeOne();

  std::atomic<uint32_t> state_{kFree};
};

// An unused gate; null when the heap has no room for a new chunk.
CallGate* TakeCallGate();

// The gate of a session block that has been freed: no new call of that
// session can begin, and a caller that still finds it only locks it to
// learn that its node is gone.
void GiveBackCallGate(CallGate* gate);

}  // namespace mds::session
