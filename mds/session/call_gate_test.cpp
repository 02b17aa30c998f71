// The call gate: whom it is held for, and one call at a time among many
// threads that enter it with tags, as the session's own calls, or both.
#include "mds/session/call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mds::session {
namespace {

TEST(CallGate, SaysForWhichNodeItIsHeld) {
  CallGate gate;
  EXPECT_FALSE(gate.HeldFor(5));
  ASSERT_TRUE(gate.TryEnter(5));
  EXPECT_TRUE(gate.HeldFor(5));
  EXPECT_FALSE(gate.HeldFor(6));
  EXPECT_FALSE(gate.TryEnter(6));
  EXPECT_FALSE(gate.try_lock());
  gate.unlock();
  EXPECT_FALSE(gate.HeldFor(5));
  {
    std::lock_guard own(gate);  // a call of the session itself
    EXPECT_FALSE(gate.HeldFor(5));
    EXPECT_FALSE(gate.TryEnter(5));
  }
  ASSERT_TRUE(gate.TryEnter(CallGate::kLargestTag));
  EXPECT_TRUE(gate.HeldFor(CallGate::kLargestTag));
  EXPECT_FALSE(gate.HeldFor(CallGate::kLargestTag - 1));
  gate.unlock();
}

// Threads that enter with their own tags and as the session's calls, all
// on one gate: never two inside at once, and every one gets its turns.
TEST(CallGate, LetsOneCallInAtATime) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  CallGate gate;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  uint64_t entries = 0;  // changed only inside the gate
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t tag = static_cast<uint32_t>(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        if (t % 3 == 0) {
          gate.lock();
        } else {
          gate.Enter(tag);
        }
        if (inside.fetch_add(1) != 0) overlapped = true;
        if (t % 3 != 0 && !gate.HeldFor(tag)) overlapped = true;
        ++entries;
        inside.fetch_sub(1);
        gate.unlock();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(entries, uint64_t{kThreads} * kRounds);
}

}  // namespace
}  // namespace mds::session
