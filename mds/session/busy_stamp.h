// Busy stamps of the session's nodes (statements, queries, LOB lists): the
// tick at which the running operation began, 0 while the node is idle.
//
// A stamp is a plain 32-bit field of its node's layout, taken and given
// back by atomic compare-and-swap, so two threads that start on one node
// at once cannot both see it idle: one enters, the other is refused (302).
// Session close stamps every node of the session busy for good, waiting
// for an operation that still runs on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace mds::session {

// Enters an operation on an idle node: true with `stamp` set to `tick`
// (a tick is never 0); false, stamp untouched, while another runs.
inline bool TryStampBusy(uint32_t& stamp, uint32_t tick) {
  uint32_t idle = 0;
  return std::atomic_ref<uint32_t>(stamp).compare_exchange_strong(
      idle, tick, std::memory_order_acquire, std::memory_order_relaxed);
}

// Ends the operation: the node is idle again. Answers the ticks the
// operation took, for the node's busy ticks.
inline uint32_t ClearBusy(uint32_t& stamp, uint32_t now) {
  const uint32_t began = std::atomic_ref<uint32_t>(stamp).exchange(0, std::memory_order_release);
  return now - began;
}

// The same for a node whose stamp changes only inside its session's call
// (statements and queries, whose operations are one at a time by then):
// no read-modify-write is needed.
inline bool StampBusyInCall(uint32_t& stamp, uint32_t tick) {
  std::atomic_ref<uint32_t> s(stamp);
  if (s.load(std::memory_order_relaxed) != 0) return false;
  s.store(tick, std::memory_order_relaxed);
  return true;
}
inline uint32_t ClearBusyInCall(uint32_t& stamp, uint32_t now) {
  std::atomic_ref<uint32_t> s(stamp);
  const uint32_t began = s.load(std::memory_order_relaxed);
  s.store(0, std::memory_order_relaxed);
  return now - began;
}

// Session close: the node stays busy from now on, so no call starts on it
// while it is torn down; an operation that runs is waited for.
inline void StampBusyForGood(uint32_t& stamp, uint32_t tick) {
  while (!TryStampBusy(stamp, tick)) std::this_thread::yield();
}

}  // namespace mds::session
