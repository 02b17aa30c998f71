// Two handles of one thread that want the same page: the one that would
// wait for the other is answered with a lock conflict instead of waiting
// for ever, and the same request goes through once the other has gone.
#include <gtest/gtest.h>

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
    ASSERT_EQ(Release(deleter), 0) << fb_.MdsTxt;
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

}  // namespace
}  // namespace mds::data
