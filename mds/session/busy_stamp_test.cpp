#include "mds/session/busy_stamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

using mds::session::ClearBusy;
using mds::session::StampBusyForGood;
using mds::session::TryStampBusy;

TEST(BusyStamp, OneOperationAtATime) {
  uint32_t stamp = 0;
  EXPECT_TRUE(TryStampBusy(stamp, 100));
  EXPECT_FALSE(TryStampBusy(stamp, 105));
  EXPECT_EQ(stamp, 100u);
  EXPECT_EQ(ClearBusy(stamp, 130), 30u);
  EXPECT_EQ(stamp, 0u);
  EXPECT_TRUE(TryStampBusy(stamp, 140));
  // Ticks wrap after 49 days; a duration across the wrap stays right.
  stamp = 0xFFFFFFF0u;
  EXPECT_EQ(ClearBusy(stamp, 0x10), 0x20u);
}

// Threads that start on one node together: exactly one enters each round.
TEST(BusyStamp, RacingThreadsOneEnters) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  uint32_t stamp = 0;
  std::atomic<int> entered{0};
  int badRounds = 0;
  // Between rounds (on one thread): count, then make the node idle again.
  std::barrier roundEnd(kThreads, [&]() noexcept {
    if (entered.exchange(0) != 1) ++badRounds;
    stamp = 0;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (TryStampBusy(stamp, 1000 + t)) entered.fetch_add(1);
        roundEnd.arrive_and_wait();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(badRounds, 0);
}

// Close's stamp waits for the running operation and then holds the node.
TEST(BusyStamp, CloseWaitsForTheRunningOperation) {
  uint32_t stamp = 0;
  ASSERT_TRUE(TryStampBusy(stamp, 50));
  std::atomic<bool> stamped{false};
  std::thread closer([&] {
    StampBusyForGood(stamp, 77);
    stamped.store(true);
  });
  std::this_thread::yield();
  EXPECT_FALSE(stamped.load());
  ClearBusy(stamp, 60);
  closer.join();
  EXPECT_TRUE(stamped.load());
  EXPECT_EQ(stamp, 77u);
  EXPECT_FALSE(TryStampBusy(stamp, 80));
}

}  // namespace
