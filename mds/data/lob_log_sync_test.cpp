// LOB segments are written outside the unit of work's transaction, but
// they owe the disk nothing before the unit does: the unit's commit flushes
// the log up to its own record, and every segment put or delete before it
// with it. So the number of log syncs of a unit of work does not grow with
// the rows it writes, whatever their LOBs (counted through the storage
// layer's fsync seam, armed past any call it could reach).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mds/data/statement_test_fixture.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using mds::testing::Fault;
using testing::Docs;

constexpr uint32_t kNeverFails = std::numeric_limits<uint32_t>::max();

// What one unit of work does to its rows.
enum class Work : uint8_t { kInsert, kUpdate, kDelete };
enum class End : uint8_t { kCommit, kAbort };

struct Case {
  const char* name;
  Work work;
  End end;
  std::size_t lobBytes;
};

// Short LOBs (one data and one directory segment), a LOB of two data
// segments, and the units whose end deletes segments: replaced and
// removed LOBs after a commit, new ones after an abort.
constexpr Case kCases[] = {
    {"inserts of short LOBs, commit", Work::kInsert, End::kCommit, 5},
    {"inserts of two-segment LOBs, commit", Work::kInsert, End::kCommit, 32705},
    {"inserts, abort", Work::kInsert, End::kAbort, 5},
    {"updates with new LOBs, commit", Work::kUpdate, End::kCommit, 5},
    {"deletes, commit", Work::kDelete, End::kCommit, 5},
};

class LobLogSyncs : public testing::StatementTest {
 protected:
  void PutRow(MDS_STBL_STMT* stmt, int32_t id, std::size_t bytes, uint8_t seed) {
    ClearRow(stmt);
    SetInt(stmt, 0, id);
    WriteLob(stmt, 1, bytes, [seed](std::size_t at) { return static_cast<uint8_t>(seed + at); });
  }

  // The log and file syncs of one explicit unit of work that does
  // `c.work` to `rows` rows of a new table, from its begin to its end.
  uint32_t SyncsOfOneUnit(const Case& c, int32_t rows) {
    Restart(mds::testing::ScratchOptions{});
    MakeTable(Docs());
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, Docs());
    if (stmt == nullptr) return kNeverFails;
    if (c.work != Work::kInsert) {
      EXPECT_EQ(Begin(ses), 0);
      for (int32_t id = 1; id <= rows; ++id) {
        PutRow(stmt, id, c.lobBytes, 1);
        EXPECT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
      }
      EXPECT_EQ(Commit(ses), 0);
    }

    FaultGuard syncs(Fault::kFsync, kNeverFails);
    EXPECT_EQ(Begin(ses), 0);
    for (int32_t id = 1; id <= rows; ++id) {
      if (c.work == Work::kDelete) {
        ClearRow(stmt);
        SetInt(stmt, 0, id);
      } else {
        PutRow(stmt, id, c.lobBytes, 2);
      }
      const int32_t rc = c.work == Work::kInsert   ? Insert(stmt)
                         : c.work == Work::kUpdate ? Update(stmt)
                                                   : Delete(stmt);
      EXPECT_EQ(rc, 0) << fb_.MdsTxt;
    }
    EXPECT_EQ(c.end == End::kCommit ? Commit(ses) : Abort(ses), 0);
    const uint32_t calls = syncs.calls();
    EXPECT_EQ(syncs.fired(), 0u);

    // The unit did what it was asked.
    const std::size_t expectRows =
        (c.work == Work::kInsert && c.end == End::kAbort) || c.work == Work::kDelete ? 0 : rows;
    EXPECT_EQ(RowCount(stmt), expectRows);
    const std::size_t segmentsPerLob = c.lobBytes > 32704 ? 3 : 2;
    EXPECT_EQ(Records(&TieOf(stmt)->lobPart->file).size(), expectRows * segmentsPerLob);
    return calls;
  }
};

TEST_F(LobLogSyncs, AUnitOfWorkSyncsAsOftenForEightRowsAsForOne) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t one = SyncsOfOneUnit(c, 1);
    const uint32_t eight = SyncsOfOneUnit(c, 8);
    EXPECT_EQ(eight, one);
    EXPECT_GE(one, c.end == End::kCommit ? 1u : 0u);  // a commit reaches the disk
  }
}

}  // namespace
}  // namespace mds::data
