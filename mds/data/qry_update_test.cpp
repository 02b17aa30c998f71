// Updatable queries: writes of the current row, the units of work they run
// in, and the hold option across the end of a unit of work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/data/qry_test_fixture.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::MixedWithoutKeys;
using testing::NewFeedback;
using Rows = std::vector<std::vector<uint8_t>>;

class UpdateQuery : public testing::QueryTest {
 protected:
  // Stores rows 1 to `count`.
  Rows StoreRows(int32_t count) {
    Rows rows;
    for (int32_t n = 1; n <= count; ++n) rows.push_back(Store(n));
    return rows;
  }
  static std::vector<uint8_t> Buffer(const MDS_STBL_QUERY* q) {
    return {q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen};
  }
  // Gives the current row of `q` other values (those of row `n` with
  // another pattern), keeping its first column; answers the new image.
  static std::vector<uint8_t> Change(MDS_STBL_QUERY* q, int salt) {
    int32_t id;
    std::memcpy(&id, q->head.columns[0].value, sizeof id);
    FillRow(q->head.columns, q->head.table->vcolCnt, q->head.rowBuffer, q->head.table->rowLen, id, salt);
    return Buffer(q);
  }
  Rows Stored() {
    Rows rows;
    for (auto& [image, key] : ReadAll()) rows.push_back(image);
    return rows;
  }
};

// Update and delete at the cursor, with and without transactions, deflated
// and plain: the walk goes on past them and the table holds the result.
TEST_F(UpdateQuery, UpdateAndDeleteTheCurrentRow) {
  struct Case {
    const char* name;
    uint32_t tableSetOptions;
  };
  for (const Case& c : {Case{"DEFLATED", 0}, Case{"PLAIN", MDS_CTSOPT_ROWS_PLAIN},
                        Case{"NOTXN", 0x8}}) {
    SCOPED_TRACE(c.name);
    Prepare(MixedWithoutKeys(c.name), c.tableSetOptions);
    Rows rows = StoreRows(5);
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    EXPECT_EQ(q->update, &Mds_QryUpdate);
    ASSERT_EQ(Open(q), 0) << fb_.MdsTxt;
    for (int n = 1; n <= 5; ++n) {
      ASSERT_EQ(Fetch(q), 0) << n << fb_.MdsTxt;
      EXPECT_EQ(Buffer(q), rows[n - 1]);
      if (n == 2 || n == 4) {
        rows[n - 1] = Change(q, 3);
        ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
      }
      if (n == 3) {
        ASSERT_EQ(Delete(q), 0) << fb_.MdsTxt;
      }
    }
    EXPECT_EQ(Fetch(q), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    // The figures count fetched rows only.
    EXPECT_EQ(q->head.rowCount, 5u);
    ASSERT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
    EXPECT_EQ(Release(q), 0);
    rows.erase(rows.begin() + 2);
    EXPECT_EQ(Stored(), rows);
    TearDown();
    SetUp();
  }
}

// A fetched row written back as it was is not written: no storage call is
// made. A changed row, or a delete, that meets a lock conflict answers the
// write's code with the warning kept, and the row stays as stored.
TEST_F(UpdateQuery, WritesThatMeetALockConflictFailKeepingTheWarning) {
  Prepare(MixedWithoutKeys());
  const Rows rows = StoreRows(2);
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(q), 0);
  ASSERT_EQ(Fetch(q), 0);
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1, true);
    EXPECT_EQ(Update(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(conflict.fired(), 0u);
    Change(q, 5);
    EXPECT_EQ(Update(q), MDS_RET_SSM_DBFCSRP);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_GE(conflict.fired(), 2u);
  }
  EXPECT_NE(Node(q)->queryFlags & SES_QRY_FAILED, 0);
  // A failed query's implicit unit of work is aborted at close.
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(q), 0);
  EXPECT_EQ(Stored(), rows);
}

// The implicit unit of work an updatable open began ends with the close:
// committed after success, aborted after a failure, so an earlier update
// of the query is undone with it. A caller's own unit of work is left to
// the caller.
TEST_F(UpdateQuery, CloseEndsOnlyTheQuerysOwnUnitOfWork) {
  Prepare(MixedWithoutKeys());
  const Rows rows = StoreRows(2);
  struct Case {
    const char* name;
    bool explicitUnit;
    bool fail;
    bool commitAfter;
    bool kept;
  };
  const Case cases[] = {
      {"implicit, success", false, false, false, true},
      {"implicit, failure", false, true, false, false},
      {"explicit, committed", true, false, true, true},
      {"explicit, aborted", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.explicitUnit) {
      ASSERT_EQ(Begin(ses_), 0);
    }
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    const std::vector<uint8_t> changed = Change(q, 9);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    if (c.fail) {
      ASSERT_EQ(Fetch(q), 0);
      Change(q, 11);
      FaultGuard conflict(Fault::kRecordDeadlock, 1);
      EXPECT_EQ(Update(q), MDS_RET_SSM_DBFCSRP);
    }
    EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);
    EXPECT_EQ((Session(ses_)->flags & SES_UOW_EXPLICIT) != 0, c.explicitUnit);
    if (c.explicitUnit) {
      ASSERT_EQ(c.commitAfter ? Commit(ses_) : Abort(ses_), 0);
    }
    EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
    const Rows now = Stored();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0] == changed, c.kept);
    EXPECT_EQ(now[1], rows[1]);
    // Back to the stored rows for the next case.
    MDS_STBL_QUERY* back = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(back), 0);
    ASSERT_EQ(Fetch(back), 0);
    std::memcpy(back->head.rowBuffer, rows[0].data(), rows[0].size());
    ASSERT_EQ(Update(back), 0);
    ASSERT_EQ(CloseQuery(back), 0);
    ASSERT_EQ(Release(back), 0);
  }
}

// A query acquired with the hold option, open in a unit of work that the
// caller commits, goes on with the row after its current one; its figures
// go on counting. Without the option the query is closed by the commit.
TEST_F(UpdateQuery, TheHoldOptionKeepsTheQueryAcrossACommit) {
  Prepare(MixedWithoutKeys());
  Rows rows = StoreRows(4);
  for (bool hold : {true, false}) {
    SCOPED_TRACE(hold);
    ASSERT_EQ(Begin(ses_), 0);
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | (hold ? MDS_QRY_OPT_HOLD : 0));
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    rows[1] = Change(q, hold ? 13 : 17);
    ASSERT_EQ(Update(q), 0);
    ASSERT_EQ(Commit(ses_), 0);
    if (!hold) {
      EXPECT_EQ(Node(q)->queryFlags, 0);
      for (PFN_MdsQryOp op : {q->fetch, q->update, q->del, q->close}) {
        EXPECT_EQ(Call(q, op), MDS_RET_SESNOQRY);
      }
      EXPECT_EQ(Release(q), 0);
      continue;
    }
    EXPECT_EQ(Node(q)->queryFlags, SES_QRY_REPOSITION | SES_QRY_CURRENT);
    // The update right after the commit reopens at the current row and
    // writes it; the fetch after it delivers the next row.
    rows[1] = Change(q, 19);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    EXPECT_NE(Session(ses_)->flags & SES_UOW_IMPLICIT, 0u);
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Buffer(q), rows[2]);
    EXPECT_EQ(q->head.rowCount, 3u);
    ASSERT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
    EXPECT_EQ(Release(q), 0);
    EXPECT_EQ(Stored(), rows);
  }
}

// Nothing to write without a fetched row, and a deleted one is not
// written back.
TEST_F(UpdateQuery, WritesNeedACurrentRow) {
  Prepare(MixedWithoutKeys());
  const Rows rows = StoreRows(1);
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(q), 0);
  EXPECT_EQ(Update(q), MDS_RET_SSM_DBFCSRP);
  EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
  ASSERT_EQ(Fetch(q), 0);
  ASSERT_EQ(Delete(q), 0);
  Change(q, 21);
  EXPECT_EQ(Update(q), MDS_RET_SSM_DBFCSRP);
  EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(q), 0);
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace mds::data
