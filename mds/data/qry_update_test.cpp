// Updatable queries: writes of the current row, the units of work they run
// in, and the hold option across the end of a unit of work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/data/lob_list_testing.h"
#include "mds/data/qry_test_fixture.h"
#include "mds/rowtable/lob_slot.h"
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
  EXPECT_EQ(CloseQuery(q), MDS_RET_SSM_TXNABT) << fb_.MdsTxt;
  EXPECT_EQ(Release(q), 0);
  EXPECT_EQ(Stored(), rows);
}

// The implicit unit of work an updatable open began ends with the close:
// committed after success, aborted after a failure, so an earlier update
// of the query, which answered 0, is undone with it, and the close says so
// (1018, with its text); so does a release of the query while it is open.
// A caller's own unit of work is left to the caller.
TEST_F(UpdateQuery, CloseEndsOnlyTheQuerysOwnUnitOfWork) {
  Prepare(MixedWithoutKeys());
  const Rows rows = StoreRows(2);
  struct Case {
    const char* name;
    bool explicitUnit;
    bool fail;
    bool releasedOpen;  // released without a close
    bool commitAfter;
    bool kept;
    int32_t closed;  // the answer of the close, or of the release without one
  };
  const Case cases[] = {
      {"implicit, success", false, false, false, false, true, MDS_RET_OK},
      {"implicit, failure", false, true, false, false, false, MDS_RET_SSM_TXNABT},
      {"implicit, success, released open", false, false, true, false, true, MDS_RET_OK},
      {"implicit, failure, released open", false, true, true, false, false, MDS_RET_SSM_TXNABT},
      {"explicit, committed", true, false, false, true, true, MDS_RET_OK},
      {"explicit, aborted", true, false, false, false, false, MDS_RET_OK},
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
    EXPECT_EQ(c.releasedOpen ? Release(q) : CloseQuery(q), c.closed) << fb_.MdsTxt;
    if (c.closed != MDS_RET_OK) {
      EXPECT_STREQ(fb_.MdsTxt,
                   "MDS_RET_SSM_TXNABT(1018)  ENV txn_ABT (query failed, its unit of work "
                   "rolled back)");
    }
    if (!c.releasedOpen) {
      EXPECT_EQ(Release(q), 0);
    }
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

// Two updatable queries open in one implicit unit of work: the first to
// leave it, by close or by a release while still open, leaves the unit to
// the other, whose cursor still runs in it; the last one ends it, and the
// updates of both are kept.
TEST_F(UpdateQuery, TheLastQueryInAnImplicitUnitEndsIt) {
  Prepare(MixedWithoutKeys());
  Rows rows = StoreRows(2);
  for (bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "close, then release" : "released while open");
    auto leave = [&](MDS_STBL_QUERY* q) {
      if (closeFirst) {
        EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
      }
      EXPECT_EQ(Release(q), 0) << fb_.MdsTxt;
    };
    MDS_STBL_QUERY* one = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    MDS_STBL_QUERY* two = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(one), 0);
    ASSERT_EQ(Open(two), 0);
    ASSERT_EQ(Fetch(one), 0);
    rows[0] = Change(one, closeFirst ? 25 : 27);
    ASSERT_EQ(Update(one), 0) << fb_.MdsTxt;
    leave(one);
    EXPECT_NE(Session(ses_)->flags & SES_UOW_IMPLICIT, 0u);
    ASSERT_EQ(Fetch(two), 0);
    ASSERT_EQ(Fetch(two), 0);
    rows[1] = Change(two, closeFirst ? 25 : 27);
    ASSERT_EQ(Update(two), 0) << fb_.MdsTxt;
    leave(two);
    EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
    EXPECT_EQ(Stored(), rows);
  }
}

// Two queries of one session on the same row in the caller's unit of
// work: one deletes it, and the other's update of it is refused and brings
// nothing back.
TEST_F(UpdateQuery, AnUpdateDoesNotBringBackARowAnotherQueryDeleted) {
  Prepare(MixedWithoutKeys());
  Rows rows = StoreRows(2);
  ASSERT_EQ(Begin(ses_), 0);
  MDS_STBL_QUERY* one = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  MDS_STBL_QUERY* two = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(one), 0) << fb_.MdsTxt;
  ASSERT_EQ(Open(two), 0) << fb_.MdsTxt;
  ASSERT_EQ(Fetch(one), 0) << fb_.MdsTxt;
  ASSERT_EQ(Fetch(two), 0) << fb_.MdsTxt;
  ASSERT_EQ(Delete(two), 0) << fb_.MdsTxt;
  Change(one, 9);
  EXPECT_EQ(Update(one), MDS_RET_SSM_DBFCSRP);
  EXPECT_EQ(Release(two), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(one), 0) << fb_.MdsTxt;
  ASSERT_EQ(Commit(ses_), 0) << fb_.MdsTxt;
  rows.erase(rows.begin());
  EXPECT_EQ(Stored(), rows);
}

// A row written by an update is the one a later update compares with: the
// same values again make no storage call.
TEST_F(UpdateQuery, AnUpdatedRowIsNotWrittenTwice) {
  Prepare(MixedWithoutKeys());
  StoreRows(1);
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(q), 0);
  ASSERT_EQ(Fetch(q), 0);
  const std::vector<uint8_t> changed = Change(q, 29);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1, true);
    EXPECT_EQ(Update(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(conflict.fired(), 0u);
  }
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(q), 0);
  EXPECT_EQ(Stored(), Rows{changed});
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

// A held query's row that another session changed after the query's unit
// of work committed is not written back: the update or delete through the
// query is refused ("Changed"), nothing written, and the other session's
// change stays (it was lost: the whole fetched row went back). The walk
// goes on with the next row. Deflated and plain rows.
TEST_F(UpdateQuery, AHeldQueryDoesNotWriteOverAnotherSessionsChange) {
  for (const uint32_t options : {0u, uint32_t{MDS_CTSOPT_ROWS_PLAIN}}) {
    SCOPED_TRACE(options == 0 ? "DEFLATED" : "PLAIN");
    Prepare(MixedWithoutKeys(options == 0 ? "DEFLATED" : "PLAIN"), options);
    Rows rows = StoreRows(3);
    ASSERT_EQ(Begin(ses_), 0);
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    ASSERT_EQ(Fetch(q), 0);
    const std::vector<uint8_t> fetched = Buffer(q);
    ASSERT_EQ(Commit(ses_), 0);

    // Another session changes row 2 and commits.
    MDS_SES_HDL* other = OpenT1();
    MDS_STBL_QUERY* theirs = AcquireOk(MDS_QRY_OPT_UPDATABLE, other);
    ASSERT_EQ(Open(theirs), 0);
    ASSERT_EQ(Fetch(theirs), 0);
    ASSERT_EQ(Fetch(theirs), 0);
    rows[1] = Change(theirs, 23);
    ASSERT_EQ(Update(theirs), 0) << fb_.MdsTxt;
    ASSERT_EQ(CloseQuery(theirs), 0) << fb_.MdsTxt;
    ASSERT_EQ(Release(theirs), 0);

    // The held query's update and delete of its current row are refused.
    Change(q, 29);
    EXPECT_EQ(Update(q), MDS_RET_SSM_DBFCSRP);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Changed"));
    EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Changed"));
    std::copy(fetched.begin(), fetched.end(), q->head.rowBuffer);
    EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Buffer(q), rows[2]);
    // The next row is the query's to write.
    rows[2] = Change(q, 31);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);
    EXPECT_EQ(Stored(), rows);
    EXPECT_EQ(Close(other), 0);
    TearDown();
    SetUp();
  }
}

// After a held query reopened itself in an implicit unit of work (the
// caller's unit had ended), the caller's begin succeeds: no explicit unit
// is active, and the running unit becomes the
// caller's, the query's cursor going on in it; the caller's commit ends it
// (it answered 122 and then 316). The query is held across that commit too.
TEST_F(UpdateQuery, ACallersBeginAfterAHeldQueryReopenedTakesItsUnit) {
  Prepare(MixedWithoutKeys());
  Rows rows = StoreRows(4);
  ASSERT_EQ(Begin(ses_), 0);
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
  ASSERT_EQ(Open(q), 0);
  ASSERT_EQ(Fetch(q), 0);
  ASSERT_EQ(Commit(ses_), 0);
  ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, SES_UOW_IMPLICIT);

  EXPECT_EQ(Begin(ses_), 0);
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, SES_UOW_EXPLICIT);
  rows[1] = Change(q, 37);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Commit(ses_), 0);
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
  EXPECT_EQ(Node(q)->queryFlags, SES_QRY_REPOSITION | SES_QRY_CURRENT);
  EXPECT_EQ(Stored(), rows);

  // Again, and the caller's abort takes back what the query wrote in it.
  ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Buffer(q), rows[2]);
  EXPECT_EQ(Begin(ses_), 0);
  Change(q, 41);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Abort(ses_), 0);
  EXPECT_EQ(Stored(), rows);
  // The query's close ends no unit of the caller's.
  ASSERT_EQ(Begin(ses_), 0);
  ASSERT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, SES_UOW_EXPLICIT);
  EXPECT_EQ(Commit(ses_), 0);
  EXPECT_EQ(Release(q), 0);
}

// A held query whose reopen fails (its cursor meets a deadlock on the
// current row) aborts the implicit unit of work the reopen began: no unit
// is left that nobody would end, and the caller's next begin and commit
// work.
TEST_F(UpdateQuery, AFailedReopenAbortsTheUnitItBegan) {
  Prepare(MixedWithoutKeys());
  Rows rows = StoreRows(3);
  ASSERT_EQ(Begin(ses_), 0);
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
  ASSERT_EQ(Open(q), 0);
  ASSERT_EQ(Fetch(q), 0);
  ASSERT_EQ(Commit(ses_), 0);
  ASSERT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1);
    EXPECT_EQ(Fetch(q), MDS_RET_SSM_DBFCSRG);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(conflict.fired(), 1u);
  }
  EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, 0u);
  EXPECT_EQ(Session(ses_)->unitOfWork.owner, nullptr);
  EXPECT_EQ(Node(q)->queryFlags, 0);
  EXPECT_EQ(Fetch(q), MDS_RET_SESNOQRY);
  ASSERT_EQ(Begin(ses_), 0);
  ASSERT_EQ(Commit(ses_), 0);
  EXPECT_EQ(Release(q), 0);
  EXPECT_EQ(Stored(), rows);
}

// A held query whose current row was deleted before the commit goes on
// with the row after it (the first row when it was the first, end of data
// when it was the last); the deleted row stays deleted for the writes.
TEST_F(UpdateQuery, TheHoldOptionGoesOnAfterADeletedCurrentRow) {
  struct Case {
    const char* name;
    int deleted;  // 1-based, of 4 rows
  };
  for (const Case& c : {Case{"FIRST", 1}, Case{"MIDDLE", 2}, Case{"LAST", 4}}) {
    SCOPED_TRACE(c.name);
    Prepare(MixedWithoutKeys(c.name));
    Rows rows = StoreRows(4);
    ASSERT_EQ(Begin(ses_), 0);
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
    ASSERT_EQ(Open(q), 0);
    for (int n = 1; n <= c.deleted; ++n) ASSERT_EQ(Fetch(q), 0) << n;
    ASSERT_EQ(Delete(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Commit(ses_), 0);
    ASSERT_EQ(Node(q)->queryFlags, SES_QRY_REPOSITION | SES_QRY_CURRENT);
    // The delete right after the commit reopens and finds its row gone.
    EXPECT_EQ(Delete(q), MDS_RET_SSM_DBFCSRD);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Deleted"));
    EXPECT_NE(Node(q)->queryFlags & SES_QRY_OPEN, 0);
    if (c.deleted < 4) {
      ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
      EXPECT_EQ(Buffer(q), rows[c.deleted]);
    } else {
      EXPECT_EQ(Fetch(q), MDS_RET_WARN) << fb_.MdsTxt;
      EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    }
    EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);
    rows.erase(rows.begin() + (c.deleted - 1));
    EXPECT_EQ(Stored(), rows);
    TearDown();
    SetUp();
  }
}

// An instance in secured format refuses an update at the cursor before
// anything else: the query's state stays as it was, nothing is reopened
// and no unit of work begins.
TEST_F(UpdateQuery, ASecuredSessionRefusesUpdates) {
  Prepare(MixedWithoutKeys());
  const Rows rows = StoreRows(2);
  struct Case {
    const char* name;
    bool open;
    bool held;  // closed for repositioning by a commit
  };
  for (const Case& c : {Case{"never opened", false, false}, Case{"on a row", true, false},
                        Case{"closed for repositioning", true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.held) {
      ASSERT_EQ(Begin(ses_), 0);
    }
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
    if (c.open) {
      ASSERT_EQ(Open(q), 0);
      ASSERT_EQ(Fetch(q), 0);
    }
    if (c.held) {
      ASSERT_EQ(Commit(ses_), 0);
    }
    Change(q, 23);
    const uint16_t flags = Node(q)->queryFlags;
    const uint32_t units = Session(ses_)->flags & SES_UOW_STATES;
    Session(ses_)->flags |= SES_SECURED;
    EXPECT_EQ(Update(q), MDS_RET_IVL_SECFMT);
    Session(ses_)->flags &= ~SES_SECURED;
    EXPECT_EQ(Node(q)->queryFlags, flags);
    EXPECT_EQ(Session(ses_)->flags & SES_UOW_STATES, units);
    if (c.open) {
      EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
    }
    EXPECT_EQ(Release(q), 0);
    EXPECT_EQ(Stored(), rows);
  }
}

// Without transactions the current row is written through the cursor: a
// fetch that moved the cursor on and then failed (the next record cannot be
// inflated) leaves the write going to the current row, not to the record
// the cursor reached.
TEST_F(UpdateQuery, AFetchThatFailsAfterTheCursorMovedLeavesTheCurrentRow) {
  Prepare(MixedWithoutKeys(), MDS_CTSOPT_NO_AUTOCOMMIT);
  Rows rows = StoreRows(1);
  // A record that does not inflate, then a good one.
  ++lastKey_;
  uint8_t rowKey[8] = {};
  for (int i = 0; i < 7; ++i) rowKey[7 - i] = static_cast<uint8_t>(lastKey_ >> (8 * i));
  const uint8_t broken[] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(storage::RecordPut(rec_->file, nullptr, rowKey, broken, storage::PutMode::kNoOverwrite)
                  .ok());
  rows.push_back(Store(3));
  MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
  ASSERT_EQ(Open(q), 0);
  ASSERT_EQ(Fetch(q), 0);
  EXPECT_GE(Fetch(q), 2);
  rows[0] = Change(q, 31);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
  // The walk goes on from the current row: the broken record again, then
  // the row after it.
  EXPECT_GE(Fetch(q), 2);
  ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Buffer(q), rows[1]);
  EXPECT_EQ(CloseQuery(q), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(q), 0);
  // The first row carries the update; the broken record is as it was.
  MDS_STBL_QUERY* check = AcquireOk(0);
  ASSERT_EQ(Open(check), 0);
  ASSERT_EQ(Fetch(check), 0);
  EXPECT_EQ(Buffer(check), rows[0]);
  EXPECT_GE(Fetch(check), 2);
  ASSERT_EQ(Fetch(check), 0);
  EXPECT_EQ(Buffer(check), rows[1]);
  EXPECT_EQ(Release(check), 0);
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

// A fetched row that keeps its LOB through an update at the cursor: the
// caller finishes the LOB's first list, which gives the fetched reference
// back to the row. The update reads the stored row again, loading that
// list anew; it must still write the row with the same LOB, readable
// afterwards. A list left unfinished is refused as the row encoder
// refuses any list that is not finished.
TEST_F(UpdateQuery, AnUpdateKeepsAFetchedLobThatWasFinished) {
  const mds::testing::TableSketch docs = mds::testing::Table(
      "S", "DOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, 0x1}, {"QTY", "SMALLINT"}});
  Prepare(docs);
  FillRow(columns_.data(), static_cast<uint16_t>(columns_.size()), image_.data(),
          static_cast<uint16_t>(image_.size()), 1);
  const std::vector<uint8_t> lob = testing::LobBytes(40000);
  testing::LobCalls second{columns_[1].pLobUpd};
  ASSERT_EQ(second.Control(MDS_LOB_RESET), 0);
  ASSERT_EQ(second.Write(lob), 0) << second.fb.MdsTxt;
  ASSERT_EQ(second.Control(MDS_LOB_FINISH), 0) << second.fb.MdsTxt;
  mds::rowtable::PutLobSlot(columns_[1].value, second.h->token);
  StoreImage();

  struct Case {
    const char* name;
    bool finish;
    int32_t rc;
    int32_t closed;  // the close's answer: the failed query's unit is aborted
    int16_t qty;     // stored afterwards
  };
  int16_t stored = 0;
  std::memcpy(&stored, image_.data() + columns_[2].valOff, sizeof stored);
  for (const Case& c :
       {Case{"unfinished", false, MDS_RET_SESLOBSTATE, MDS_RET_SSM_TXNABT, stored},
        Case{"finished", true, MDS_RET_OK, MDS_RET_OK, 777}}) {
    SCOPED_TRACE(c.name);
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Open(q), 0);
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    testing::LobCalls first{q->head.columns[1].pLobRead};
    std::vector<uint8_t> back;
    ASSERT_TRUE(first.ReadAll(30000, &back));
    EXPECT_EQ(back, lob);
    if (c.finish) {
      ASSERT_EQ(first.Control(MDS_LOB_REWIND), 0) << first.fb.MdsTxt;
      ASSERT_EQ(first.Control(MDS_LOB_FINISH), 0) << first.fb.MdsTxt;
    }
    const int16_t qty = 777;
    std::memcpy(q->head.columns[2].value, &qty, sizeof qty);
    EXPECT_EQ(Update(q), c.rc) << fb_.MdsTxt;
    EXPECT_EQ(CloseQuery(q), c.closed) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0);

    MDS_STBL_QUERY* read = AcquireOk(0);
    ASSERT_EQ(Open(read), 0);
    ASSERT_EQ(Fetch(read), 0) << fb_.MdsTxt;
    int16_t now = 0;
    std::memcpy(&now, read->head.columns[2].value, sizeof now);
    EXPECT_EQ(now, c.qty);
    testing::LobCalls kept{read->head.columns[1].pLobRead};
    ASSERT_TRUE(kept.ReadAll(30000, &back));
    EXPECT_EQ(back, lob);
    EXPECT_EQ(CloseQuery(read), 0);
    EXPECT_EQ(Release(read), 0);
  }
}

}  // namespace
}  // namespace mds::data
