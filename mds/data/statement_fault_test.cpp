// Statements under injected failures: a lock conflict or a refused lock at
// each record operation of an insert, an update and a delete, in an
// implicit and an explicit unit of work and without transactions. Every
// failure leaves the row, its key and index entries as they were, and a
// lock conflict is never answered as a success.
#include <gtest/gtest.h>

#include <string>

#include "mds/data/statement_test_fixture.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::Bytes;
using testing::Items;
using testing::StatementTest;
using testing::TableSpec;

enum class Frame { kImplicit, kExplicit, kUntransacted };
enum class Op { kInsert, kUpdate, kDelete };

struct FaultCase {
  const char* name;
  Frame frame;
  Fault fault;
  bool sticky;
};

class StmFaults : public StatementTest {
 protected:
  // Runs `op` with the n-th record operation failing, n = 1, 2, ... until
  // it runs without the fault: each failure leaves the files as before.
  // `undo` puts the table back after the success.
  template <typename Run, typename Undo>
  void EveryStep(const FaultCase& c, MDS_SES_HDL* ses, MDS_STBL_STMT* stmt, Run run, Undo undo) {
    for (uint32_t n = 1; n < 64; ++n) {
      SCOPED_TRACE(n);
      const auto before = Files(stmt, UnitOf(ses));
      int32_t rc;
      uint32_t fired;
      {
        FaultGuard fault(c.fault, n, c.sticky);
        rc = run();
        fired = fault.fired();
      }
      if (fired == 0) {
        ASSERT_EQ(rc, 0) << fb_.MdsTxt;
        undo();
        return;
      }
      ASSERT_GE(rc, 2) << "a conflict answered as success: " << fb_.MdsTxt;
      EXPECT_TRUE(rc == MDS_RET_SSM_DBFGET || rc == MDS_RET_SSM_DBFPUT || rc == MDS_RET_SSM_DBFDEL)
          << rc << " " << fb_.MdsTxt;
      EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
      EXPECT_EQ(Files(stmt, UnitOf(ses)), before);
      if (c.frame == Frame::kExplicit) {
        EXPECT_NE(Session(ses)->flags & SES_UOW_EXPLICIT, 0u);
      } else {
        EXPECT_EQ(Session(ses)->flags & SES_UOW_STATES, 0u);
      }
    }
    FAIL() << "the operation never ran through";
  }
};

constexpr FaultCase kFaults[] = {
    {"deadlocks, implicit unit", Frame::kImplicit, Fault::kRecordDeadlock, true},
    {"refused lock, implicit unit", Frame::kImplicit, Fault::kRecordNotGranted, false},
    {"deadlocks, explicit unit", Frame::kExplicit, Fault::kRecordDeadlock, true},
    {"refused lock, explicit unit", Frame::kExplicit, Fault::kRecordNotGranted, false},
    {"refused lock, no transactions", Frame::kUntransacted, Fault::kRecordNotGranted, false},
};

TEST_F(StmFaults, AFailureAtEachWriteStepLeavesTheTableSetAsItWas) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    Restart(mds::testing::ScratchOptions{});
    const TableSpec spec = Items();
    MakeTable(spec, c.frame == Frame::kUntransacted ? MDS_CTSOPT_NO_AUTOCOMMIT : 0);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, spec);
    SetItem(stmt, 1, "A", "first", nullptr);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    if (c.frame == Frame::kExplicit) {
      ASSERT_EQ(Begin(ses), 0);
    }
    const auto insert = [&] {
      SetItem(stmt, 2, "B", "second", "note");
      return Insert(stmt);
    };
    const auto removeSecond = [&] {
      ClearRow(stmt);
      SetInt(stmt, 0, 2);
      ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
    };
    EveryStep(c, ses, stmt, insert, removeSecond);

    const auto update = [&] {
      SetItem(stmt, 1, "AA", "renamed", "note");
      return Update(stmt);
    };
    const auto restoreFirst = [&] {
      SetItem(stmt, 1, "A", "first", nullptr);
      ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
    };
    EveryStep(c, ses, stmt, update, restoreFirst);

    const auto remove = [&] {
      ClearRow(stmt);
      SetInt(stmt, 0, 1);
      return Delete(stmt);
    };
    const auto insertFirst = [&] {
      SetItem(stmt, 1, "A", "first", nullptr);
      ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    };
    EveryStep(c, ses, stmt, remove, insertFirst);
    if (c.frame == Frame::kExplicit) {
      ASSERT_EQ(Commit(ses), 0);
    }
    EXPECT_EQ(RowCount(stmt), 1u);
  }
}

// The implicit unit of work an operation began cannot commit (its log
// write fails): the operation answers the commit's failure, not the work's
// 0, and nothing of it stays or is counted.
TEST_F(StmFaults, AUnitThatCannotCommitFailsTheOperation) {
  const TableSpec spec = Items();
  MakeTable(spec);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, spec);
  SetItem(stmt, 1, "A", "first", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const auto run = [&](Op op) {
    switch (op) {
      case Op::kInsert:
        SetItem(stmt, 2, "B", "second", nullptr);
        return Insert(stmt);
      case Op::kUpdate:
        SetItem(stmt, 1, "AA", "renamed", "note");
        return Update(stmt);
      default:
        ClearRow(stmt);
        SetInt(stmt, 0, 1);
        return Delete(stmt);
    }
  };
  struct Case {
    const char* name;
    Op op;
  };
  const Case cases[] = {{"insert", Op::kInsert}, {"update", Op::kUpdate}, {"delete", Op::kDelete}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Files(stmt);
    const uint32_t counted = stmt->head.rowCount;
    {
      FaultGuard fault(Fault::kWrite, 1);
      EXPECT_EQ(run(c.op), MDS_RET_SSM_TXNCMT) << fb_.MdsTxt;
      EXPECT_EQ(fault.fired(), 1u);
    }
    EXPECT_EQ(fb_.RCode, MDS_RET_SSM_TXNCMT);
    EXPECT_EQ(stmt->head.rowCount, counted);
    EXPECT_EQ(Session(ses)->flags & SES_UOW_STATES, 0u);
    EXPECT_EQ(Files(stmt), before);
  }
}

// An update writes the entries of the keys whose images changed and no
// other: counted as record operations (each made to fail in turn until
// the update runs through), the key read, the row read and the row put,
// plus a delete and a put for each changed entry.
TEST_F(StmFaults, AnUpdateWritesOnlyTheEntriesThatChanged) {
  const TableSpec spec = Items();
  MakeTable(spec);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, spec);
  SetItem(stmt, 1, "A", "first", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  struct Case {
    const char* name;
    const char* code;
    const char* text;
    uint32_t operations;
  };
  const Case cases[] = {
      {"no key changes", "A", "first", 3},
      {"the non-unique index changes", "A", "renamed", 5},
      {"both indexes change", "B", "again", 7},
  };
  int note = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::to_string(++note);
    uint32_t operations = 0;
    for (uint32_t n = 1; n < 32 && operations == 0; ++n) {
      FaultGuard fault(Fault::kRecordNotGranted, n);
      SetItem(stmt, 1, c.code, c.text, text.c_str());
      const int32_t rc = Update(stmt);
      if (fault.fired() == 0) {
        ASSERT_EQ(rc, 0) << fb_.MdsTxt;
        operations = n - 1;
      }
    }
    EXPECT_EQ(operations, c.operations);
  }
}

// An index entry that is missing already (a file damaged elsewhere) does
// not stop a delete half way: the row and its other entries go, and the
// answer is a plain success, not a warning that would commit a row still
// there with part of its entries gone.
TEST_F(StmFaults, ADeleteGoesOnPastAnEntryThatIsMissing) {
  const TableSpec spec = Items();
  MakeTable(spec);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, spec);
  SetItem(stmt, 1, "A", "first", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  SES_STBL_DSC* dsc = TieOf(stmt);
  const auto names = Records(&dsc->keys[2].part->file);
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(mds::storage::RecordDelete(&dsc->keys[2].part->file, nullptr,
                                         names.begin()->first)
                  .ok());
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  EXPECT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(fb_.WCode, 0);
  for (const auto& [name, records] : Files(stmt)) {
    EXPECT_TRUE(records.empty()) << name;
  }
}

}  // namespace
}  // namespace mds::data
