// Read-only queries, acquire and release, and what every query shares:
// the states, the busy stamp and the session's hooks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "mds/data/live_nodes.h"
#include "mds/data/qry_test_fixture.h"
#include "mds/session/session_call.h"
#include "mds/testing/fault_injection.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::kDsVersion;
using testing::Mixed;
using testing::NewFeedback;
using testing::TableSketch;

class ReadQuery : public testing::QueryTest {
 protected:
  // A read-only query open on one stored row, and what a sight of its
  // live node sees.
  MDS_STBL_QUERY* OpenOnOneRow(LiveSight* sight) {
    Prepare(Mixed());
    Store(1);
    MDS_STBL_QUERY* q = AcquireOk(0);
    EXPECT_EQ(Open(q), 0);
    EXPECT_TRUE(SightLiveNode(q, sight));
    return q;
  }
};

// Rows come back in the order they were stored, byte for byte, with the
// handle's figures; the end of data answers again and again. The same
// through both sets of operations.
TEST_F(ReadQuery, DeliversEveryRowAsStoredInRowKeyOrder) {
  struct Case {
    const char* name;
    uint32_t tableSetOptions;
    uint32_t queryOptions;
  };
  for (const Case& c : {Case{"DEFLATED", 0, 0}, Case{"PLAIN", MDS_CTSOPT_ROWS_PLAIN, 0},
                        Case{"UPDATABLE", 0, MDS_QRY_OPT_UPDATABLE}}) {
    SCOPED_TRACE(c.name);
    Prepare(Mixed(c.name), c.tableSetOptions);
    std::vector<std::vector<uint8_t>> stored;
    for (int32_t n = 1; n <= 7; ++n) stored.push_back(Store(n));

    MDS_STBL_QUERY* q = AcquireOk(c.queryOptions);
    ASSERT_NE(q, nullptr);
    const bool updatable = c.queryOptions != 0;
    EXPECT_EQ(q->head.FMTID, MDS_STBL_QUERY_FMTID);
    EXPECT_EQ(q->open, updatable ? &Mds_QryOpen : &Mds_QryOpenRO);
    EXPECT_EQ(q->update, updatable ? &Mds_QryUpdate : &Mds_QryUpdateRO);
    ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
    uint64_t encoded = 0, deflated = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
      EXPECT_EQ(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), stored[i]) << i;
      EXPECT_EQ(q->head.lastRowKey[6], static_cast<uint8_t>(0x01 + i));
      encoded += q->head.lastEncodedLength;
      deflated += q->head.lastStoredLength;
      EXPECT_GT(q->head.lastEncodedLength, 0);
      EXPECT_EQ(q->head.lastStoredLength == 0, c.tableSetOptions != 0);
    }
    EXPECT_EQ(q->head.rowCount, stored.size());
    EXPECT_EQ(q->head.rowBytes, stored.size() * q->head.table->rowLen);
    EXPECT_EQ(q->head.encodedBytes, encoded);
    EXPECT_EQ(q->head.storedBytes, deflated);
    const std::vector<uint8_t> last(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen);
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(Fetch(q), MDS_RET_WARN);
      EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
      EXPECT_EQ(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), last);
    }
    EXPECT_EQ(q->head.rowCount, stored.size());
    EXPECT_EQ(CloseQuery(q), 0);
    // Opened again, the walk and the figures start over.
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    EXPECT_EQ(q->head.rowCount, 1u);
    EXPECT_EQ(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), stored[0]);
    EXPECT_EQ(Release(q), 0) << fb_.MdsTxt;
    TearDown();
    SetUp();
  }
}

TEST_F(ReadQuery, AnEmptyTableEndsAtOnce) {
  Prepare(Mixed());
  for (uint32_t options : {0u, MDS_QRY_OPT_UPDATABLE}) {
    MDS_STBL_QUERY* q = AcquireOk(options);
    ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Fetch(q), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    EXPECT_EQ(q->head.rowCount, 0u);
    EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);
  }
}

// The operations a query's state refuses, in both sets.
TEST_F(ReadQuery, StatesRefuseWhatTheyDoNotAllow) {
  Prepare(Mixed());
  Store(1);
  MDS_STBL_QUERY* ro = AcquireOk(0);
  MDS_STBL_QUERY* up = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  struct Step {
    MDS_STBL_QUERY* q;
    int32_t (ReadQuery::*op)(MDS_STBL_QUERY*);
    int32_t want;
  };
  const Step steps[] = {
      {ro, &ReadQuery::Fetch, MDS_RET_SESNOQRY},  {ro, &ReadQuery::Update, MDS_RET_SESNOQRY},
      {ro, &ReadQuery::Delete, MDS_RET_SESNOQRY}, {ro, &ReadQuery::CloseQuery, MDS_RET_SESNOQRY},
      {ro, &ReadQuery::Open, 0},                  {ro, &ReadQuery::Open, MDS_RET_SESOPENQRY},
      {ro, &ReadQuery::Update, MDS_RET_SESQRYREAD}, {ro, &ReadQuery::Delete, MDS_RET_SESQRYREAD},
      {ro, &ReadQuery::CloseQuery, 0},
      {up, &ReadQuery::Fetch, MDS_RET_SESNOQRY},  {up, &ReadQuery::Update, MDS_RET_SESNOQRY},
      {up, &ReadQuery::Delete, MDS_RET_SESNOQRY}, {up, &ReadQuery::CloseQuery, MDS_RET_SESNOQRY},
      {up, &ReadQuery::Open, 0},                  {up, &ReadQuery::Open, MDS_RET_SESOPENQRY},
      {up, &ReadQuery::CloseQuery, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ((this->*s.op)(s.q), s.want) << "step " << i << " " << fb_.MdsTxt;
    EXPECT_EQ(fb_.RCode, s.want) << "step " << i;
    ++i;
  }
  EXPECT_EQ(Release(ro), 0);
  EXPECT_EQ(Release(up), 0);
}

TEST_F(ReadQuery, AcquireChecksItsArguments) {
  Prepare(Mixed());
  MDS_STBL_QUERY* q = nullptr;
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch_);
  fb_ = NewFeedback();
  EXPECT_EQ(Mds_QryAcquire(ses_, nullptr, kDsVersion, &q, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("MDS_EXT_TBLREF"));
  EXPECT_EQ(Mds_QryAcquire(ses_, &ref, kDsVersion, nullptr, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("MDS_STBL_QUERY"));
  EXPECT_EQ(Mds_QryAcquire(ses_, &ref, kDsVersion, &q, nullptr, 0), MDS_RET_IVL_EHR);
  MDS_SES_HDL copy = *ses_;
  EXPECT_EQ(Mds_QryAcquire(&copy, &ref, kDsVersion, &q, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(q, nullptr);

  // 32 queries a session; the 33rd is refused, and one released makes room.
  std::vector<MDS_STBL_QUERY*> held;
  for (uint32_t i = 0; i < SES_MAX_QUERIES; ++i) held.push_back(AcquireOk(i % 2 ? 0 : 2));
  EXPECT_EQ(Acquire(&q, 0), MDS_RET_SESMAXQUERY);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(Release(held.back()), 0);
  held.pop_back();
  held.push_back(AcquireOk(0));
  for (MDS_STBL_QUERY* h : held) EXPECT_EQ(Release(h), 0);
  EXPECT_EQ(Session(ses_)->queries.count, 0u);
  EXPECT_EQ(Session(ses_)->queries.first, nullptr);
}

TEST_F(ReadQuery, AReleasedHandleIsRefused) {
  Prepare(Mixed());
  MDS_STBL_QUERY* q = AcquireOk(0);
  ASSERT_EQ(Release(q, MDS_QRY_RELEASE_TIMING), 0);
  EXPECT_GT(fb_.OprCnt, 0);
  // The stale handle is refused without being read.
  fb_ = NewFeedback();
  EXPECT_EQ(Mds_QryOpenRO(q, &fb_), MDS_RET_IVL_HDL);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("MDS_STBL_QUERY"));
  EXPECT_EQ(Mds_QryRelease(q, &fb_, 0), MDS_RET_IVL_HDL);
}

// A lock conflict on a fetch is a failure with the warning kept: a caller
// that counts 1 as success would take the row buffer's old row for a new
// one. The query is marked failed; the next fetch reads the row.
TEST_F(ReadQuery, ALockConflictOnAFetchIsAFailureKeepingItsWarning) {
  Prepare(Mixed());
  const std::vector<uint8_t> first = Store(1);
  const std::vector<uint8_t> second = Store(2);
  for (uint32_t options : {0u, MDS_QRY_OPT_UPDATABLE}) {
    SCOPED_TRACE(options);
    MDS_STBL_QUERY* q = AcquireOk(options);
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    {
      FaultGuard conflict(Fault::kRecordDeadlock, 1);
      EXPECT_EQ(Fetch(q), MDS_RET_SSM_DBFCSRG);
      EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
      EXPECT_NE(fb_.ICode, 0);
      EXPECT_EQ(conflict.fired(), 1u);
    }
    EXPECT_NE(Node(q)->queryFlags & SES_QRY_FAILED, 0);
    // The library's code is noted for a read-only query's fetch only.
    EXPECT_EQ(Node(q)->queryFlags & SES_QRY_STORAGE_FAILED,
              options == 0 ? SES_QRY_STORAGE_FAILED : 0);
    EXPECT_EQ(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), first);
    EXPECT_EQ(q->head.rowCount, 1u);
    ASSERT_EQ(Fetch(q), 0);
    EXPECT_EQ(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), second);
    // The updatable one aborts its failed implicit unit of work at close.
    EXPECT_EQ(CloseQuery(q), options == 0 ? 0 : MDS_RET_SSM_TXNABT) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);
  }
}

// A second thread on a query that is in use is refused at once, never let
// in beside the first.
TEST_F(ReadQuery, AQueryInUseRefusesASecondThread) {
  Prepare(Mixed());
  Store(1);
  Store(2);
  MDS_STBL_QUERY* q = AcquireOk(0);
  ASSERT_EQ(Open(q), 0);
  std::atomic<int32_t> first{-1};
  {
    // The test holds the session's call, so the first thread's fetch
    // stays in the query, waiting for it.
    std::optional<mds::session::SessionCall> hold(std::in_place);
    ASSERT_EQ(hold->Enter(ses_, &fb_), 0);
    std::thread t([&] {
      MDS_FEEDBACK fb = NewFeedback();
      first = Mds_QryFetchRO(q, &fb);
    });
    while (!IsNodeClaimed(q)) std::this_thread::yield();
    for (PFN_MdsQryOp op : {q->fetch, q->open, q->close, q->update}) {
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(op(q, &fb), MDS_RET_SESBUSY);
    }
    hold.reset();
    t.join();
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(q->head.rowCount, 1u);
  EXPECT_EQ(Release(q), 0);
}

// An operation that finds its session's call free, but its query claimed
// by one that waits for that call, is refused at once: the waiting one
// came first. (The claim is made here as a waiting operation makes it.)
TEST_F(ReadQuery, AnOperationThatFindsItsQueryClaimedIsRefusedThoughTheCallIsFree) {
  LiveSight sight{};
  MDS_STBL_QUERY* q = OpenOnOneRow(&sight);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(ClaimNode(sight), Claim::kClaimed);
  for (PFN_MdsQryOp op : {q->fetch, q->open, q->close, q->update}) {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(op(q, &fb), MDS_RET_SESBUSY);
  }
  DropClaim(sight);
  EXPECT_EQ(Fetch(q), 0);
  EXPECT_EQ(q->head.rowCount, 1u);
}

// An operation that finds its session's call held for its own query (by
// an operation that entered without waiting, so without a claim) is
// refused at once instead of waiting for its turn.
TEST_F(ReadQuery, AnOperationWhoseQueryHoldsTheCallIsRefusedAtOnce) {
  LiveSight sight{};
  MDS_STBL_QUERY* q = OpenOnOneRow(&sight);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(sight.gate->TryEnter(sight.entry->tag));
  std::atomic<int32_t> second{-1};
  std::thread t([&] {
    MDS_FEEDBACK fb = NewFeedback();
    second = Mds_QryFetchRO(q, &fb);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (second == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(second, MDS_RET_SESBUSY);
  sight.gate->unlock();
  t.join();
  EXPECT_EQ(Fetch(q), 0);
}

// A query released while an operation on it waited for the session's call
// (here as session close releases it, inside the call the test holds): the
// waiting operation is refused with 12 and reads nothing of the freed node.
TEST_F(ReadQuery, AnOperationThatWaitedForAReleasedQueryIsRefusedUnread) {
  Prepare(Mixed());
  Store(1);
  MDS_STBL_QUERY* q = AcquireOk(0);
  ASSERT_EQ(Open(q), 0);
  std::atomic<int32_t> waited{-1};
  MDS_FEEDBACK waitedFb = NewFeedback();
  {
    std::optional<mds::session::SessionCall> hold(std::in_place);
    ASSERT_EQ(hold->Enter(ses_, &fb_), 0);
    std::thread t([&] { waited = Mds_QryFetchRO(q, &waitedFb); });
    while (!IsNodeClaimed(q)) std::this_thread::yield();
    MDS_FEEDBACK fb = NewFeedback();
    ReleaseQueries(Session(ses_), &fb);
    EXPECT_EQ(Session(ses_)->queries.count, 0u);
    hold.reset();
    t.join();
  }
  EXPECT_EQ(waited, MDS_RET_IVL_HDL);
  EXPECT_EQ(spi::testing::DetailOf(waitedFb), "MDS_STBL_QUERY");
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_QryFetchRO(q, &fb), MDS_RET_IVL_HDL);
}

// Session close releases its queries, open ones too, and a thread that
// waited for the session's call with a query's stamp leaves the node alone.
TEST_F(ReadQuery, SessionCloseReleasesOpenQueries) {
  Prepare(Mixed());
  Store(1);
  MDS_SES_HDL* other = OpenT1();
  MDS_STBL_QUERY* ro = AcquireOk(0, other);
  MDS_STBL_QUERY* up = AcquireOk(MDS_QRY_OPT_UPDATABLE, other);
  ASSERT_EQ(Open(ro), 0);
  ASSERT_EQ(Open(up), 0);
  ASSERT_EQ(Fetch(up), 0);
  EXPECT_EQ(Session(other)->queries.count, 2u);
  EXPECT_EQ(Close(other), 0);
  EXPECT_EQ(ReadAll().size(), 1u);
}

}  // namespace
}  // namespace mds::data
