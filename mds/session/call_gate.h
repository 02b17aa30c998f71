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
// a lock as std::mutex is one (lock, try_lock, unlock) for the session's
// own calls; an operation on a node enters with the node's tag.
#pragma once

#include <atomic>
#include <cstdint>

namespace mds::session {

// The lock itself: one word that says whether the gate is held, whether
// somebody may wait for it, and on whose behalf it is held: a statement
// or query operation enters with its node's tag (live_nodes.h), so that a
// second operation on the same node learns at once that its node is in
// use; a call of the session itself enters with tag 0.
//
// The way in is one compare-and-swap; the way out is a plain store and,
// when somebody waits, a wake-up. Since the way out reads the waiter mark
// and clears the word in two steps, a waiter that marks and falls asleep
// between them is not woken; it sleeps at most kLongestSleep at a time
// and then looks again, so such a miss costs it time, never its turn.
class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // The largest tag a node may have.
  static constexpr uint32_t kLargestTag = (uint32_t{1} << 30) - 1;

  // Enters when nobody holds the gate. Sequentially consistent, so that a
  // node's claim read after it is seen or the claimer sees this entry
  // (NodeCall in mds/data/data_node.cpp).
  bool TryEnter(uint32_t tag) {
    uint32_t free = kFree;
    return state_.compare_exchange_strong(free, Word(tag) | kHeld, std::memory_order_seq_cst,
                                          std::memory_order_relaxed);
  }
  // Enters, waiting while another call holds the gate.
  void Enter(uint32_t tag) {
    if (!TryEnter(tag)) WaitTurn(tag);
  }
  // Whether an operation of the node with `tag` (not 0) holds the gate.
  bool HeldFor(uint32_t tag) const {
    const uint32_t word = state_.load(std::memory_order_seq_cst);
    return (word & kHeld) != 0 && (word & ~kMarks) == Word(tag);
  }

  // std::mutex's names, for the session's own calls (tag 0).
  bool try_lock() { return TryEnter(0); }
  void lock() { Enter(0); }
  void unlock() {
    // Only the holder changes the word's tag and held bit; a waiter adds
    // its mark. Read before the store, the mark says whom to wake.
    const uint32_t word = state_.load(std::memory_order_relaxed);
    state_.store(kFree, std::memory_order_release);
    if ((word & kWaitedFor) != 0) WakeOne();
  }

  CallGate* freeNext = nullptr;  // the free list, under the chunks' mutex

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 0x1;
  static constexpr uint32_t kWaitedFor = 0x2;  // somebody may sleep on the word
  static constexpr uint32_t kMarks = kHeld | kWaitedFor;
  static constexpr uint32_t Word(uint32_t tag) { return tag << 2; }

  void WaitTurn(uint32_t tag);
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
