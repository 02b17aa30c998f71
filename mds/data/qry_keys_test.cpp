// Updatable queries over tables with a primary key and indexes: the key
// entries follow every write of the current row, and a write that fails
// anywhere leaves row and entries as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "mds/data/qry_test_fixture.h"
#include "mds/data/statement.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/lock_waits.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::Mixed;
using testing::NewFeedback;
using Rows = std::vector<std::vector<uint8_t>>;

class KeyedQuery : public testing::QueryTest {
 protected:
  static std::vector<uint8_t> Buffer(const MDS_STBL_QUERY* q) {
    return {q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen};
  }
  // New values for every column of the current row but the first.
  static void Change(MDS_STBL_QUERY* q, int salt) {
    int32_t id;
    std::memcpy(&id, q->head.columns[0].value, sizeof id);
    FillRow(q->head.columns, q->head.table->vcolCnt, q->head.rowBuffer, q->head.table->rowLen, id,
            salt);
  }
  // The table as stored: its rows and the entries of its key files.
  struct Snapshot {
    Rows rows;
    Entries entries;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    Snapshot s;
    const auto all = ReadAll();
    for (const auto& [image, key] : all) s.rows.push_back(image);
    s.entries = KeyFiles();
    EXPECT_EQ(s.entries, ExpectedEntries(all)) << "key files out of step with the rows";
    return s;
  }
  // An open updatable query on row `n` (fetched).
  MDS_STBL_QUERY* OnRow(int n) {
    MDS_STBL_QUERY* q = AcquireOk(MDS_QRY_OPT_UPDATABLE);
    EXPECT_EQ(Open(q), 0) << fb_.MdsTxt;
    for (int i = 0; i < n; ++i) EXPECT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    return q;
  }
  // Closes and releases `q`; the close answers `closed`.
  void Finish(MDS_STBL_QUERY* q, int32_t closed = 0) {
    EXPECT_EQ(CloseQuery(q), closed) << fb_.MdsTxt;
    EXPECT_EQ(Release(q), 0) << fb_.MdsTxt;
  }
};

struct TableSetCase {
  const char* name;
  uint32_t options;
  // The close of a query that failed in an implicit unit of work of its
  // own, which it aborts: 1018, with nothing to abort without transactions.
  int32_t RolledBack() const { return (options & 0x8) != 0 ? 0 : MDS_RET_SSM_TXNABT; }
};
constexpr TableSetCase kTableSets[] = {
    {"DEFLATED", 0}, {"PLAIN", MDS_CTSOPT_ROWS_PLAIN}, {"NOTXN", 0x8}};

// Updates that change indexed and unindexed columns and a delete: the key
// files hold exactly the entries of the rows as stored afterwards.
TEST_F(KeyedQuery, KeyEntriesFollowTheWrites) {
  for (const TableSetCase& c : kTableSets) {
    SCOPED_TRACE(c.name);
    Prepare(Mixed(c.name), c.options);
    for (int32_t n = 1; n <= 5; ++n) Store(n);
    const Snapshot before = Take();
    MDS_STBL_QUERY* q = OnRow(2);
    Change(q, 3);
    const std::vector<uint8_t> second = Buffer(q);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(q), 0);
    const std::vector<uint8_t> third = Buffer(q);
    // The caller's changes do not pick the entries a delete removes.
    Change(q, 5);
    ASSERT_EQ(Delete(q), 0) << fb_.MdsTxt;
    EXPECT_EQ(Buffer(q), third);
    ASSERT_EQ(Fetch(q), 0);
    Change(q, 3);
    const std::vector<uint8_t> fourth = Buffer(q);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    // Updated again with the same values: nothing to write.
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    Finish(q);
    const Snapshot after = Take();
    Rows want = before.rows;
    want[1] = second;
    want[3] = fourth;
    want.erase(want.begin() + 2);
    EXPECT_EQ(after.rows, want);
    TearDown();
    SetUp();
  }
}

// Refused updates write nothing: a changed primary key (453) and a value a
// unique index holds for another row (452).
TEST_F(KeyedQuery, RefusedUpdatesWriteNothing) {
  for (const TableSetCase& c : kTableSets) {
    SCOPED_TRACE(c.name);
    Prepare(Mixed(c.name), c.options);
    const std::vector<uint8_t> first = Store(1);
    Store(2);
    const Snapshot before = Take();
    MDS_STBL_QUERY* q = OnRow(2);
    const int32_t other = 7;
    std::memcpy(q->head.columns[0].value, &other, sizeof other);
    EXPECT_EQ(Update(q), MDS_RET_IMGPKDKEYCHG) << fb_.MdsTxt;
    ASSERT_EQ(Fetch(q), MDS_RET_WARN);
    MDS_STBL_QUERY* r = OnRow(2);
    // QTY (column 2, unique) takes row 1's value.
    MDS_RRS_COL& qty = r->head.columns[1];
    std::memcpy(qty.value, first.data() + qty.valOff, qty.valLen);
    EXPECT_EQ(Update(r), MDS_RET_IMGIDXKEYDUP) << fb_.MdsTxt;
    EXPECT_NE(Node(r)->queryFlags & SES_QRY_FAILED, 0);
    // q's cursor still runs in the unit: q's close ends it.
    EXPECT_EQ(CloseQuery(r), 0) << fb_.MdsTxt;
    EXPECT_EQ(Release(r), 0);
    Finish(q, c.RolledBack());
    EXPECT_EQ(Take(), before);
    TearDown();
    SetUp();
  }
}

// A failure injected at each storage step of an update and of a delete
// (the stored row's read, each key entry's delete and put, the row's
// write): the write fails with the step's code and the warning kept, and
// the table holds row and entries as before. The first run that meets no
// fault writes. In the caller's own unit of work, which the caller commits
// after the failure, nothing of the failed write may be in what commits.
TEST_F(KeyedQuery, AFailureAtAnyStepLeavesRowAndEntriesAsTheyWere) {
  for (const TableSetCase& c : kTableSets) {
    SCOPED_TRACE(c.name);
    Prepare(Mixed(c.name), c.options);
    for (int32_t n = 1; n <= 4; ++n) Store(n);
    for (const auto& [remove, callersUnit] :
         {std::pair{false, false}, std::pair{false, true}, std::pair{true, false},
          std::pair{true, true}}) {
      SCOPED_TRACE(remove ? "delete" : "update");
      SCOPED_TRACE(callersUnit ? "in the caller's unit of work" : "implicit unit of work");
      const Snapshot before = Take();
      bool written = false;
      for (uint32_t step = 1; step < 40 && !written; ++step) {
        if (callersUnit) {
          ASSERT_EQ(Begin(ses_), 0);
        }
        MDS_STBL_QUERY* q = OnRow(2);
        Change(q, static_cast<int>(step));
        int32_t rc;
        uint32_t fired;
        {
          FaultGuard conflict(Fault::kRecordDeadlock, step);
          rc = remove ? Delete(q) : Update(q);
          fired = conflict.fired();
        }
        if (fired == 0) {
          EXPECT_EQ(rc, 0) << step << " " << fb_.MdsTxt;
          written = true;
        } else {
          EXPECT_GE(rc, 2) << step;
          EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP) << step;
        }
        Finish(q, fired == 0 || callersUnit ? 0 : c.RolledBack());
        if (callersUnit) {
          ASSERT_EQ(Commit(ses_), 0) << step;
        }
        if (!written) {
          EXPECT_EQ(Take(), before) << "step " << step;
        }
      }
      EXPECT_TRUE(written);
      const Snapshot after = Take();
      EXPECT_EQ(after.rows.size(), before.rows.size() - (remove ? 1 : 0));
    }
    TearDown();
    SetUp();
  }
}

// The current row written twice and then deleted by the same query: the
// second write reads the stored row again, which must not wait for the
// lock the query's own cursor took with the first.
TEST_F(KeyedQuery, TheCurrentRowCanBeWrittenTwiceAndDeleted) {
  for (const TableSetCase& c : kTableSets) {
    SCOPED_TRACE(c.name);
    mds::testing::ShortLockWaits shorter;
    Prepare(Mixed(c.name), c.options);
    for (int32_t n = 1; n <= 3; ++n) Store(n);
    Snapshot expected = Take();
    MDS_STBL_QUERY* q = OnRow(2);
    Change(q, 3);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    Change(q, 4);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    const std::vector<uint8_t> second = Buffer(q);
    ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
    Change(q, 5);
    ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
    ASSERT_EQ(Delete(q), 0) << fb_.MdsTxt;
    Finish(q);
    EXPECT_EQ(Take().rows, (Rows{expected.rows[0], second}));
    TearDown();
    SetUp();
  }
}

// A statement of the same session inserts while an updatable query is
// open in its implicit unit of work: the statement does not end that unit,
// so the query's updates before and after it are kept at the query's close.
TEST_F(KeyedQuery, AStatementOfTheSessionKeepsTheQuerysUpdates) {
  Prepare(Mixed());
  for (int32_t n = 1; n <= 2; ++n) Store(n);
  MDS_STBL_QUERY* q = OnRow(1);
  Change(q, 3);
  const std::vector<uint8_t> first = Buffer(q);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;

  MDS_STBL_STMT* stmt = nullptr;
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch_);
  fb_ = NewFeedback();
  ASSERT_EQ(Mds_StmAcquire(ses_, &ref, testing::kDsVersion, &stmt, &fb_, 0), 0) << fb_.MdsTxt;
  FillRow(stmt->head.columns, stmt->head.table->vcolCnt, stmt->head.rowBuffer,
          stmt->head.table->rowLen, 9);
  const std::vector<uint8_t> inserted(stmt->head.rowBuffer,
                                      stmt->head.rowBuffer + stmt->head.table->rowLen);
  ASSERT_EQ(stmt->insert(stmt, &fb_), 0) << fb_.MdsTxt;
  EXPECT_NE(Session(ses_)->flags & SES_UOW_IMPLICIT, 0u);

  ASSERT_EQ(Fetch(q), 0) << fb_.MdsTxt;
  Change(q, 4);
  const std::vector<uint8_t> second = Buffer(q);
  ASSERT_EQ(Update(q), 0) << fb_.MdsTxt;
  Finish(q);
  ASSERT_EQ(stmt->release(stmt, &fb_, 0), 0);
  const Snapshot after = Take();
  EXPECT_EQ(after.rows, (Rows{first, second, inserted}));
}

}  // namespace
}  // namespace mds::data
