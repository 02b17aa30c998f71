// The busy mark: a second operation on a descriptor another operation is
// running on, by re-entry from a callback or from another thread, is
// refused at once and touches nothing; the mark is a tick, never 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "nds/testing/connection_fixture.h"
#include "spi/tick.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::Step;

class NdsBusyTest : public nds::testing::ConnectionTest {
 protected:
  // Makes a class-4 descriptor, then empties the script so that later call checks see only the
  // test's own back-end calls.
  NDS_TOKEN Query() {
    const NDS_TOKEN tok = Make(4);
    EXPECT_EQ(rc_, NDS_RET_OK);
    Script::Reset();
    return tok;
  }
};

TEST_F(NdsBusyTest, ACallbackReenteringItsOwnQueryIsRefused) {
  const NDS_TOKEN tok = Query();
  NDS_FEEDBACK inner = nds::PrivateFeedback();
  int32_t fetchAgain = -1, freeAgain = -1;
  // The scripted fetch answers OK and, while the outer fetch still holds the mark, runs a nested
  // fetch and free on the same token with their own record.
  Step step = Answers(NDS_RET_OK);
  step.action = [&] {
    fetchAgain = slots().Nds_QryFetch(con_, tok, &inner);
    freeAgain = slots().Nds_QryFree(con_, tok, &inner, 0);
  };
  Script::Push(EdsOp::QryFetch, step);
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(fetchAgain, NDS_RET_QRYBUSY);
  EXPECT_EQ(freeAgain, NDS_RET_QRYBUSY);
  EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::QryFetch}) << "one back-end call";
  NDS_DSC_HEAD* head = Find(tok);
  ASSERT_NE(head, nullptr) << "the query is intact";
  EXPECT_EQ(head->CallCount, 2) << "the prepare and the fetch: refusals count nothing";
  // The outer fetch's end stores 0 again, so the descriptor is idle for the free below.
  EXPECT_EQ(head->BusyMark, 0u);
  EXPECT_EQ(Free(tok), NDS_RET_OK);
}

// The action reads BusyMark from inside the back end, while the fetch holds it, and the value must
// lie between the ticks read around the call.
TEST_F(NdsBusyTest, TheMarkIsTheTickTheOperationStartedAt) {
  const NDS_TOKEN tok = Query();
  NDS_DSC_HEAD* head = Find(tok);
  uint32_t seen = 0;
  Step step = Answers(NDS_RET_OK);
  step.action = [&] { seen = head->BusyMark; };
  Script::Push(EdsOp::QryFetch, step);
  const uint32_t before = spi::TickMs();
  ASSERT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_OK);
  const uint32_t after = spi::TickMs();
  // 0 is the idle value that Enter's compare-exchange expects, so a held mark must differ from it.
  EXPECT_NE(seen, 0u);
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, after);
}

// The first thread's back-end step signals `entered` and then blocks on `released`, so the main
// thread's fetch runs while the mark is held; the 15 ms sleep after release makes BusyTicks
// visibly grow.
TEST_F(NdsBusyTest, AnotherThreadIsRefusedAtOnceWhileTheFirstWorks) {
  const NDS_TOKEN tok = Query();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  Step step = Answers(NDS_RET_OK);
  step.action = [&] {
    entered.set_value();
    released.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  };
  Script::Push(EdsOp::QryFetch, step);
  // Read before the first fetch, so the later check shows that EndBusy added that fetch's
  // duration.
  const uint32_t ticksBefore = Find(tok)->BusyTicks;
  NDS_FEEDBACK firstFb = nds::PrivateFeedback();
  std::thread first([&] { EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &firstFb), NDS_RET_OK); });
  entered.get_future().wait();
  NDS_FEEDBACK secondFb = nds::PrivateFeedback();
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &secondFb), NDS_RET_QRYBUSY);
  release.set_value();
  first.join();
  NDS_DSC_HEAD* head = Find(tok);
  EXPECT_EQ(head->BusyMark, 0u);
  EXPECT_GT(head->BusyTicks, ticksBefore);
  // 2 is the prepare plus the one accepted fetch; the refused call added nothing.
  EXPECT_EQ(head->CallCount, 2);
}

// Four threads try 400 fetches each at once; each scripted step counts the operations inside the
// back end together and keeps the peak in `most`.
TEST_F(NdsBusyTest, ThreadsRacingForOneQueryNeverShareIt) {
  const NDS_TOKEN tok = Query();
  constexpr int kThreads = 4;
  constexpr int kAttempts = 400;
  std::atomic<int> inside{0}, most{0}, answered{0}, refused{0};
  // Enough steps for every attempt; the deque is touched only by the
  // operation that holds the mark.
  for (int i = 0; i < kThreads * kAttempts; ++i) {
    Step step = Answers(NDS_RET_OK);
    step.action = [&] {
      // Raises `most` to `now` unless a larger value is already there; on failure
      // compare_exchange_weak reloads `seen`, so the loop ends once most >= now.
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Yields while counted as inside, which widens the window in which a second admitted
      // operation would push the peak to 2.
      std::this_thread::yield();
      --inside;
    };
    Script::Push(EdsOp::QryFetch, std::move(step));
  }
  // The threads spin on this until all are created, so their attempts overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      NDS_FEEDBACK fb = nds::PrivateFeedback();
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kAttempts; ++i) {
        const int32_t rc = slots().Nds_QryFetch(con_, tok, &fb);
        if (rc == NDS_RET_OK) {
          ++answered;
        } else if (rc == NDS_RET_QRYBUSY) {
          ++refused;
        }
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most.load(), 1) << "two operations inside the back end at once";
  // Every attempt ends in either OK or the busy code; any other result breaks this sum.
  EXPECT_EQ(answered + refused, kThreads * kAttempts);
  // The prepare plus each accepted fetch; refusals leave CallCount alone.
  EXPECT_EQ(Find(tok)->CallCount, 1 + answered.load());
  EXPECT_EQ(Find(tok)->BusyMark, 0u);
}

}  // namespace
