// Two handles of one thread that want the same page: the one that would
// wait for the other is answered with a lock conflict instead of waiting
// for ever, and the same request goes through once the other has gone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mds/data/qry_test_fixture.h"
#include "mds/data/statement.h"
#include "mds/testing/lock_waits.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using testing::MixedWithoutKeys;
using testing::NewFeedback;

class LockWaits : public testing::QueryTest {
 protected:
  mds::testing::ShortLockWaits shorter_;  // before the fixture's instance opens
  int32_t StoredCount() { return static_cast<int32_t>(ReadAll().size()); }
};

// A delete at one cursor meets the page lock the other handle's cursor
// holds while it stands on the row: without transactions every cursor is
// a locker of its own, and a read-only query's cursor is outside the
// unit of work in either case.
TEST_F(LockWaits, ADeleteBesideAnotherCursorOfTheThreadIsAnswered) {
  struct Case {
    const char* name;
    uint32_t tableSetOptions;
    uint32_t otherOptions;  // the query whose cursor is in the way
  };
  for (const Case& c : {Case{"NOTXN, updatable", 0x8, MDS_QRY_OPT_UPDATABLE},
                        Case{"NOTXN, read-only", 0x8, 0},
                        Case{"TXN, read-only", 0, 0}}) {
    SCOPED_TRACE(c.name);
    Prepare(MixedWithoutKeys(), c.tableSetOptions);
    for (int32_t n = 1; n <= 2; ++n) Store(n);
    MDS_STBL_QUERY* other = AcquireOk(c.otherOptions);
    MDS_STBL_QUERY* deleter = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(other), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(other), 0) << fb_.MdsTxt;
    ASSERT_EQ(Open(deleter), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(deleter), 0) << fb_.MdsTxt;
    EXPECT_EQ(Delete(deleter), MDS_RET_SSM_DBFCSRD);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    // Released open, the failed query aborts its implicit unit of work.
    ASSERT_EQ(Release(deleter), c.tableSetOptions == 0x8 ? 0 : MDS_RET_SSM_TXNABT) << fb_.MdsTxt;
    ASSERT_EQ(Release(other), 0) << fb_.MdsTxt;
    EXPECT_EQ(StoredCount(), 2);
    // With the other cursor gone the same delete goes through.
    deleter = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(deleter), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(deleter), 0) << fb_.MdsTxt;
    EXPECT_EQ(Delete(deleter), 0) << fb_.MdsTxt;
    ASSERT_EQ(Release(deleter), 0) << fb_.MdsTxt;
    EXPECT_EQ(StoredCount(), 1);
    TearDown();
    SetUp();
  }
}

// A statement of the thread inserting beside an open query's cursor on
// the last page: refused as a lock conflict, nothing stored; after the
// query's close the same insert goes through.
TEST_F(LockWaits, AnInsertBesideAQueryOfTheThreadIsAnswered) {
  struct Case {
    const char* name;
    uint32_t tableSetOptions;
    uint32_t queryOptions;
  };
  for (const Case& c : {Case{"NOTXN, updatable", 0x8, MDS_QRY_OPT_UPDATABLE},
                        Case{"TXN, read-only", 0, 0}}) {
    SCOPED_TRACE(c.name);
    Prepare(MixedWithoutKeys(), c.tableSetOptions);
    Store(1);
    MDS_STBL_QUERY* q = AcquireOk(c.queryOptions);
    ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;

    MDS_STBL_STMT* stmt = nullptr;
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch_);
    fb_ = NewFeedback();
    ASSERT_EQ(Mds_StmAcquire(ses_, &ref, testing::kDsVersion, &stmt, &fb_, 0), 0) << fb_.MdsTxt;
    FillRow(stmt->head.columns, stmt->head.table->vcolCnt, stmt->head.rowBuffer,
            stmt->head.table->rowLen, 2);
    fb_ = NewFeedback();
    const int32_t blocked = stmt->insert(stmt, &fb_);
    EXPECT_EQ(blocked, MDS_RET_SSM_DBFPUT) << fb_.MdsTxt;
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(StoredCount(), 1);

    ASSERT_EQ(Release(q), 0) << fb_.MdsTxt;
    fb_ = NewFeedback();
    EXPECT_EQ(stmt->insert(stmt, &fb_), 0) << fb_.MdsTxt;
    ASSERT_EQ(stmt->release(stmt, &fb_, 0), 0);
    EXPECT_EQ(StoredCount(), 2);
    TearDown();
    SetUp();
  }
}

// Read-only queries of a session whose unit of work holds the locks of
// the rows it wrote: each reads inside that unit, sees its rows and never
// waits for the session's own locks; when the unit ends, the query reads
// on from the row after its last one.
class UnitReads : public LockWaits {
 protected:
  void SetUp() override {
    LockWaits::SetUp();
    Prepare(MixedWithoutKeys());
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch_);
    fb_ = NewFeedback();
    ASSERT_EQ(Mds_StmAcquire(ses_, &ref, testing::kDsVersion, &stmt_, &fb_, 0), 0) << fb_.MdsTxt;
  }
  void TearDown() override {
    if (stmt_ != nullptr) {
      fb_ = NewFeedback();
      EXPECT_EQ(stmt_->release(stmt_, &fb_, 0), 0) << fb_.MdsTxt;
      stmt_ = nullptr;
    }
    LockWaits::TearDown();
  }
  // Row `n` through the statement: in the session's unit when one is open.
  void Insert(int32_t n) {
    FillRow(stmt_->head.columns, stmt_->head.table->vcolCnt, stmt_->head.rowBuffer,
            stmt_->head.table->rowLen, n);
    fb_ = NewFeedback();
    ASSERT_EQ(stmt_->insert(stmt_, &fb_), 0) << fb_.MdsTxt;
  }
  static int32_t Id(const MDS_STBL_QUERY* q) {
    int32_t id = 0;
    std::memcpy(&id, q->head.columns[0].value, sizeof id);
    return id;
  }
  // The ids the query fetches up to the end of the data.
  std::vector<int32_t> FetchRest(MDS_STBL_QUERY* q) {
    std::vector<int32_t> ids;
    int32_t rc;
    while ((rc = Fetch(q)) == 0) ids.push_back(Id(q));
    EXPECT_EQ(rc, MDS_RET_WARN) << fb_.MdsTxt;
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD) << fb_.MdsTxt;
    return ids;
  }
  MDS_STBL_STMT* stmt_ = nullptr;
};

TEST_F(UnitReads, AScanOfTheCallersUnitSeesItsRowsAndGoesOnAfterItsEnd) {
  struct Case {
    const char* name;
    bool commit;
    std::vector<int32_t> after;  // the ids fetched after the unit's end
  };
  for (const Case& c : {Case{"commit", true, {3, 4}}, Case{"abort", false, {}}}) {
    SCOPED_TRACE(c.name);
    Insert(1);
    Insert(2);
    ASSERT_EQ(Begin(ses_), 0) << fb_.MdsTxt;
    Insert(3);
    Insert(4);
    MDS_STBL_QUERY* q = AcquireOk(0);
    ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Id(q), 2);
    ASSERT_EQ(c.commit ? Commit(ses_) : Abort(ses_), 0) << fb_.MdsTxt;
    EXPECT_EQ(FetchRest(q), c.after);
    EXPECT_EQ(Update(q), MDS_RET_SESQRYREAD);
    EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(StoredCount(), c.commit ? 4 : 2);
    TearDown();
    SetUp();
  }
}

// A unit whose end comes before the first fetch, and a scan in a unit
// that ends at the end of the data: neither loses nor repeats a row.
TEST_F(UnitReads, AUnitThatEndsBeforeTheFirstFetchOrAfterTheLastLosesNoRow) {
  Insert(1);
  ASSERT_EQ(Begin(ses_), 0) << fb_.MdsTxt;
  Insert(2);
  MDS_STBL_QUERY* q = AcquireOk(0);
  ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
  ASSERT_EQ(Commit(ses_), 0) << fb_.MdsTxt;
  EXPECT_EQ(Open(q), MDS_RET_SESOPENQRY);  // still open to its caller
  EXPECT_EQ(FetchRest(q), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;

  ASSERT_EQ(Begin(ses_), 0) << fb_.MdsTxt;
  ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(FetchRest(q), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(Commit(ses_), 0) << fb_.MdsTxt;
  EXPECT_EQ(FetchRest(q), std::vector<int32_t>{});
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(CloseQuery(q), MDS_RET_SESNOQRY);
  EXPECT_EQ(Release(q), 0) << fb_.MdsTxt;
}

// The implicit unit of an updatable query that rewrote a row: a read-only
// query of the session reads the new row at once, and the updatable
// query's close still ends the unit.
TEST_F(UnitReads, AScanBesideAnUpdatableQuerysUnitReadsItsWrites) {
  Insert(1);
  Insert(2);
  MDS_STBL_QUERY* u = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(u), 0) << fb_.MdsTxt;
  ASSERT_EQ(Fetch(u), 0) << fb_.MdsTxt;
  FillRow(u->head.columns, u->head.table->vcolCnt, u->head.rowBuffer, u->head.table->rowLen, 1,
          5);
  const std::vector<uint8_t> changed(u->head.rowBuffer,
                                     u->head.rowBuffer + u->head.table->rowLen);
  ASSERT_EQ(Update(u), 0) << fb_.MdsTxt;
  MDS_STBL_QUERY* r = AcquireOk(0);
  ASSERT_EQ(Open(r), 0) << fb_.MdsTxt;
  ASSERT_EQ(Fetch(r), 0) << fb_.MdsTxt;
  EXPECT_EQ(std::vector<uint8_t>(r->head.rowBuffer, r->head.rowBuffer + r->head.table->rowLen),
            changed);
  EXPECT_EQ(CloseQuery(u), 0) << fb_.MdsTxt;
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
  EXPECT_EQ(FetchRest(r), std::vector<int32_t>{2});
  EXPECT_EQ(Release(r), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(u), 0) << fb_.MdsTxt;
  EXPECT_EQ(StoredCount(), 2);
}

}  // namespace
}  // namespace mds::data
