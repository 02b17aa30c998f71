#include "mds/session/session_close.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mds/instance/admission.h"
#include "mds/session/session_call.h"
#include "mds/session/session_hooks.h"
#include "mds/session/session_life.h"
#include "mds/session/session_test_fixture.h"
#include "mds/storage/storage_census.h"
#include "spi/tick.h"

namespace mds::session {
namespace {

using spi::testing::DetailOf;
using testing::NewFeedback;
using testing::SessionTest;

// Close commits the session transaction (the container lock goes with it)
// and aborts a unit of work the caller left open.
TEST_F(SessionTest, CloseCommitsTheSessionAndAbortsAnOpenUnit) {
  SPC_DBF* file = DataFile("rows.db");
  // The file's first writes leave the library its cached cursors.
  MDS_SES_HDL* hdl = OpenSession();
  ASSERT_EQ(Begin(hdl), 0);
  ASSERT_TRUE(Put(file, &hdl->session->unitOfWork, "warm"));
  ASSERT_EQ(Close(hdl), 0);
  const storage::Census census = storage::TakeCensus(ctl());
  hdl = OpenSession();
  ASSERT_EQ(Begin(hdl), 0);
  ASSERT_TRUE(Put(file, &hdl->session->unitOfWork, "unfinished"));
  const storage::TxnTotals before = storage::TakeTxnTotals(ctl());

  EXPECT_EQ(Close(hdl), 0);
  const storage::TxnTotals after = storage::TakeTxnTotals(ctl());
  EXPECT_EQ(after.aborts, before.aborts + 1);    // the unit of work
  EXPECT_EQ(after.commits, before.commits + 1);  // the session transaction
  // No transaction, locker or mutex of the session is left.
  EXPECT_EQ(storage::TakeCensus(ctl()), census);
  EXPECT_FALSE(Has(file, nullptr, "unfinished"));
  EXPECT_EQ(ctl()->sesCount, 0u);

  // The container is free again: a writer gets its lock at once.
  ContainerWriter writer(ctl(), "C1");
  EXPECT_EQ(writer.rc(), 0);
}

TEST_F(SessionTest, StaleHandleIsRefusedUnread) {
  MDS_SES_HDL* hdl = OpenSession();
  ASSERT_EQ(Close(hdl), 0);
  // The block is freed: any read of it is a sanitizer report.
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_SesClose(hdl, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(DetailOf(fb), "MDS_SES_HDL");
  EXPECT_EQ(Mds_SesBeginTxn(hdl, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_SesCommitTxn(hdl, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_SesAbortTxn(hdl, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_SesClose(nullptr, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_SesClose(hdl, nullptr, 0), MDS_RET_IVL_EHR);
}

// A session that is not on its instance's chain is not an ordinary
// close's to end: 301, and nothing of it or of the chain changes.
TEST_F(SessionTest, SessionOffTheChainIsLeftAlone) {
  MDS_SES_HDL* other = OpenSession();
  MDS_SES_HDL* hdl = OpenSession();
  SES_DSC* ses = hdl->session;
  ASSERT_TRUE(mds::instance::UnchainSession(ctl(), ses, spi::TickMs()));
  const uint32_t flags = ses->flags;

  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_SesClose(hdl, &fb, 0), MDS_RET_SESNOTACTV);
  EXPECT_EQ(hdl->FMTID, MDS_SES_HDL_FMTID);
  EXPECT_EQ(hdl->session, ses);
  EXPECT_EQ(ses->flags, flags);
  EXPECT_TRUE(IsLiveSessionBlock(ses));
  EXPECT_EQ(ctl()->sesCount, 1u);
  EXPECT_EQ(ctl()->sesHead, other->session);

  uint32_t number = 0;
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, ses->openClock, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::ChainSession(ctl(), ses);
  EXPECT_EQ(Close(hdl), 0);
  EXPECT_EQ(Close(other), 0);
}

// The forced close of termination and the clean-up of a failed open leave
// the caller's record as it was.
TEST_F(SessionTest, ForcedCloseKeepsTheCallersRecord) {
  MDS_SES_HDL* hdl = OpenSession();
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();
  EXPECT_EQ(Mds_SesClose(hdl, &fb, MDS_SES_CLOSE_FORCED), 0);
  EXPECT_EQ(fb.RCode, 99);
  EXPECT_STREQ(fb.MdsTxt, "earlier");
  EXPECT_EQ(ctl()->sesCount, 0u);
}

struct CloseHooks {
  static inline std::vector<std::string> calls;
  static inline uint32_t unitFlagsAtRelease = ~0u;
  static void Stamp(SES_DSC*, uint32_t tick) { calls.push_back(tick != 0 ? "stamp" : "stamp 0"); }
  static void Queries(SES_DSC* ses, MDS_FEEDBACK*) {
    unitFlagsAtRelease = ses->flags & SES_UOW_STATES;
    calls.push_back("queries");
  }
  static void Statements(SES_DSC*, MDS_FEEDBACK*) { calls.push_back("statements"); }
  static void Ties(SES_DSC*, MDS_FEEDBACK*) { calls.push_back("ties"); }
  static void Journal(SES_DSC* ses) {
    calls.push_back(ses->lobIdsNoted != 0 ? "journal with ids" : "journal");
  }
  static void Settle(SES_DSC*, bool commit) {
    calls.push_back(commit ? "settle commit" : "settle abort");
  }
  static void Cursors(SES_DSC*) { calls.push_back("cursors"); }
};

// Close stamps the nodes busy, closes the query cursors that run in the
// unit of work, aborts the units of work and settles their LOBs as an
// abort does, releases queries, statements and ties, and frees the LOB
// journal.
TEST_F(SessionTest, CloseReleasesTheNodesInOrder) {
  const SessionHooks hooks = {&CloseHooks::Stamp,   &CloseHooks::Queries, &CloseHooks::Statements,
                              &CloseHooks::Ties,    &CloseHooks::Journal, &CloseHooks::Cursors,
                              &CloseHooks::Settle,  nullptr};
  SessionHooksGuard guard(hooks);
  MDS_SES_HDL* hdl = OpenSession();
  ASSERT_EQ(Begin(hdl), 0);
  hdl->session->flags |= SES_LOB_CONTROL;
  hdl->session->lobIdsNoted = 2;
  CloseHooks::calls.clear();
  EXPECT_EQ(Close(hdl), 0);
  const std::vector<std::string> expected = {"stamp",      "cursors", "settle abort", "queries",
                                             "statements", "ties",    "journal with ids"};
  EXPECT_EQ(CloseHooks::calls, expected);
  EXPECT_EQ(CloseHooks::unitFlagsAtRelease, 0u);
}

// Close waits for an operation of the session that runs on another
// thread: it cannot return before that operation has ended.
TEST_F(SessionTest, CloseWaitsForTheRunningOperation) {
  MDS_SES_HDL* hdl = OpenSession();
  std::atomic<bool> inCall{false};
  std::atomic<bool> operationDone{false};
  std::atomic<bool> sawOpenSession{false};
  std::thread operation([&] {
    SessionCall call;
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(call.Enter(hdl, &fb), 0);
    inCall.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sawOpenSession.store(hdl->FMTID == MDS_SES_HDL_FMTID && ctl()->sesCount == 1);
    operationDone.store(true);
  });
  while (!inCall.load()) std::this_thread::yield();
  EXPECT_EQ(Close(hdl), 0);
  EXPECT_TRUE(operationDone.load());
  operation.join();
  EXPECT_TRUE(sawOpenSession.load());
}

// Operations that wait while a close runs find the session gone (12),
// never a freed block; the close itself waits for the one that runs.
TEST_F(SessionTest, OperationsQueuedBehindACloseFindItGone) {
  for (int round = 0; round < 20; ++round) {
    MDS_SES_HDL* hdl = OpenSession();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
      SessionCall call;
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(call.Enter(hdl, &fb), 0);
      holding.store(true);
      while (!release.load()) std::this_thread::yield();
    });
    while (!holding.load()) std::this_thread::yield();
    std::vector<std::thread> waiters;
    std::atomic<int> refused{0};
    std::atomic<int> failures{0};
    for (int w = 0; w < 4; ++w) {
      waiters.emplace_back([&, w] {
        MDS_FEEDBACK fb = NewFeedback();
        const int32_t rc = w % 2 == 0 ? Mds_SesBeginTxn(hdl, &fb, 0) : Mds_SesClose(hdl, &fb, 0);
        if (rc == MDS_RET_IVL_HDL) {
          refused.fetch_add(1);
        } else if (rc != 0 && rc != MDS_RET_SESNOTXN) {
          failures.fetch_add(1);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release.store(true);
    holder.join();
    for (std::thread& t : waiters) t.join();
    // Two closes queued: one ended the session, the other found it gone.
    EXPECT_GE(refused.load(), 1);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ctl()->sesCount, 0u);
  }
}

TEST_F(SessionTest, CloseOnAnInstanceWithoutTransactions) {
  Stop();
  Start({.transactional = false});
  MDS_SES_HDL* hdl = OpenSession();
  EXPECT_EQ(hdl->session->flags & (SES_TXN_ACTIVE | SES_CTN_LOCKED), 0u);
  ASSERT_EQ(Begin(hdl), 0);
  EXPECT_EQ(Close(hdl), 0);
  EXPECT_EQ(ctl()->sesCount, 0u);
}

}  // namespace
}  // namespace mds::session
