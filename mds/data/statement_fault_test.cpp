// Statements under injected failures: a lock conflict or a refused lock at
// each record operation of an insert, an update and a delete, in an
// implicit and an explicit unit of work and without transactions. Every
// failure leaves the row, its key and index entries as they were, and a
// lock conflict is never answered as a success.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/session/session_streams.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::Bytes;
using testing::Items;
using testing::NewFeedback;
using testing::Notes;
using testing::StatementTest;
using testing::TableSketch;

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
    const TableSketch sketch = Items();
    MakeTable(sketch, c.frame == Frame::kUntransacted ? MDS_CTSOPT_NO_AUTOCOMMIT : 0);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, sketch);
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
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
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
// plus for each changed entry the cursor get and delete of the old one
// and the put of the new one.
TEST_F(StmFaults, AnUpdateWritesOnlyTheEntriesThatChanged) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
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
      {"the non-unique index changes", "A", "renamed", 6},
      {"both indexes change", "B", "again", 9},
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
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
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

// --- The allocations of a statement or query --------------------------------

// An allocation count that no operation reaches: armed, the seam counts.
constexpr uint32_t kNever = 1u << 30;

class StmAlloc : public StatementTest {
 protected:
  enum class Node { kStatement, kQuery, kReadOnlyQuery };
  struct Held {
    MDS_STBL_STMT* stmt = nullptr;
    MDS_STBL_QUERY* query = nullptr;
  };

  int32_t AcquireNode(MDS_SES_HDL* ses, const TableSketch& sketch, Node node, Held* out) {
    if (node == Node::kStatement) return AcquireStmt(ses, sketch, &out->stmt);
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    fb_ = NewFeedback();
    return Mds_QryAcquire(ses, &ref, testing::kDsVersion, &out->query, &fb_,
                          node == Node::kQuery ? MDS_QRY_OPT_UPDATABLE : 0);
  }
  void ReleaseNode(const Held& held) {
    fb_ = NewFeedback();
    if (held.stmt != nullptr) {
      EXPECT_EQ(held.stmt->release(held.stmt, &fb_, 0), 0) << fb_.MdsTxt;
    } else if (held.query != nullptr) {
      EXPECT_EQ(held.query->release(held.query, &fb_, 0), 0) << fb_.MdsTxt;
    }
  }
  int32_t QueryOp(MDS_STBL_QUERY* q, PFN_MdsQryOp op) {
    fb_ = NewFeedback();
    return op(q, &fb_);
  }

  // What zlib takes from the store's heap to start one deflate and one
  // inflate stream: a row record's streams.
  static uint32_t StreamAllocations() {
    z_stream deflater;
    z_stream inflater;
    mds::session::UseStoreHeap(deflater);
    mds::session::UseStoreHeap(inflater);
    uint32_t calls = 0;
    {
      FaultGuard count(Fault::kAlloc, kNever);
      EXPECT_EQ(deflateInit(&deflater, Z_DEFAULT_COMPRESSION), Z_OK);
      EXPECT_EQ(inflateInit(&inflater), Z_OK);
      calls = count.calls();
    }
    deflateEnd(&deflater);
    inflateEnd(&inflater);
    return calls;
  }
};

struct AllocTable {
  const char* name;
  TableSketch sketch;
  uint32_t tableSetOptions;
};

std::vector<AllocTable> AllocTables() {
  return {
      {"keys, deflated rows", Items("ITEMS"), 0},
      {"keys, plain rows", Items("PLAIN_ITEMS"), MDS_CTSOPT_ROWS_PLAIN},
      {"no keys", Notes(), 0},
      {"a LOB column", testing::Docs(), 0},
  };
}

// Each allocation an acquire makes fails in turn, on a session that has
// to tie the table (statements) and on one that has it tied: the acquire answers the
// failure, holds nothing and leaves nothing tied or noted (the leak check
// sees the blocks).
TEST_F(StmAlloc, EachAllocationOfAnAcquireFailingInTurnLeavesNothing) {
  const std::vector<AllocTable> tables = AllocTables();
  for (const AllocTable& t : tables) MakeTable(t.sketch, t.tableSetOptions);
  MDS_SES_HDL* ses = OpenT1();
  const std::size_t liveTables = mds::rowtable::LiveCount(ctl());
  for (const AllocTable& t : tables) {
    SCOPED_TRACE(t.name);
    for (Node node : {Node::kStatement, Node::kQuery, Node::kReadOnlyQuery}) {
      SCOPED_TRACE(static_cast<int>(node));
      // The tie's own steps are the same for every kind of node.
      const std::vector<bool> cases =
          node == Node::kStatement ? std::vector<bool>{false, true} : std::vector<bool>{true};
      for (bool tied : cases) {
        SCOPED_TRACE(tied ? "tied" : "to tie");
        Held holder;
        if (tied) ASSERT_EQ(AcquireNode(ses, t.sketch, Node::kStatement, &holder), 0) << fb_.MdsTxt;
        const uint32_t ties = Session(ses)->ties.count;
        const uint32_t nodes = Session(ses)->statements.count + Session(ses)->queries.count;
        uint32_t failures = 0;
        for (uint32_t n = 1;; ++n) {
          ASSERT_LT(n, 64u) << "the acquire never ran through";
          SCOPED_TRACE(n);
          Held held;
          int32_t rc;
          {
            FaultGuard noMemory(Fault::kAlloc, n);
            rc = AcquireNode(ses, t.sketch, node, &held);
            if (noMemory.fired() == 0) {
              ASSERT_EQ(rc, 0) << fb_.MdsTxt;
              ReleaseNode(held);
              break;
            }
          }
          ++failures;
          EXPECT_TRUE(rc == MDS_RET_SYS_MALLOC || rc == MDS_RET_SESZLIBDINI ||
                      rc == MDS_RET_SESZLIBIINI)
              << rc << " " << fb_.MdsTxt;
          EXPECT_EQ(held.stmt, nullptr);
          EXPECT_EQ(held.query, nullptr);
          EXPECT_EQ(Session(ses)->ties.count, ties);
          EXPECT_EQ(Session(ses)->statements.count + Session(ses)->queries.count, nodes);
          EXPECT_EQ(mds::rowtable::LiveCount(ctl()), liveTables + (tied ? 1 : 0));
          EXPECT_EQ(Session(ses)->flags & SES_ACQUIRE_BUSY, 0u);
        }
        EXPECT_GE(failures, 1u);
        ReleaseNode(holder);
        EXPECT_EQ(Session(ses)->ties.count, 0u);
      }
    }
  }
}

// A statement or query takes one block from the store's heap for its node
// and every buffer, besides what zlib takes for its streams and the LOB
// area for a LOB column's two lists; inserts, updates, deletes and
// fetches take none.
TEST_F(StmAlloc, AcquireTakesOneBlockAndRowsTakeNone) {
  const uint32_t streams = StreamAllocations();
  for (const AllocTable& t : AllocTables()) {
    SCOPED_TRACE(t.name);
    Restart(mds::testing::ScratchOptions{});
    MakeTable(t.sketch, t.tableSetOptions);
    MDS_SES_HDL* ses = OpenT1();
    Held holder;  // holds the table's tie, which is not the node's
    ASSERT_EQ(AcquireNode(ses, t.sketch, Node::kStatement, &holder), 0) << fb_.MdsTxt;
    const uint32_t zlib = (t.tableSetOptions & MDS_CTSOPT_ROWS_PLAIN) != 0 ? 0 : streams;
    const uint32_t lobLists = 2 * TieOf(holder.stmt)->definition->fields.cntLobCol;
    const uint32_t expected = 1 + zlib + lobLists;
    for (Node node : {Node::kStatement, Node::kQuery, Node::kReadOnlyQuery}) {
      Held held;
      FaultGuard count(Fault::kAlloc, kNever);
      ASSERT_EQ(AcquireNode(ses, t.sketch, node, &held), 0) << fb_.MdsTxt;
      EXPECT_EQ(count.calls(), expected) << static_cast<int>(node);
      count.Clear();
      ReleaseNode(held);
    }
    if (t.sketch.key == std::nullopt || lobLists != 0) continue;

    MDS_STBL_STMT* stmt = holder.stmt;
    const auto counted = [&](auto run) {
      FaultGuard count(Fault::kAlloc, kNever);
      EXPECT_EQ(run(), 0) << fb_.MdsTxt;
      return count.calls();
    };
    for (int32_t id : {1, 2, 3}) {
      SetItem(stmt, id, "C" + std::to_string(id), "name", nullptr);
      EXPECT_EQ(counted([&] { return Insert(stmt); }), 0u) << "insert";
    }
    SetItem(stmt, 2, "C2", "renamed", "note");
    EXPECT_EQ(counted([&] { return Update(stmt); }), 0u) << "update";
    ClearRow(stmt);
    SetInt(stmt, 0, 3);
    EXPECT_EQ(counted([&] { return Delete(stmt); }), 0u) << "delete";

    for (Node node : {Node::kQuery, Node::kReadOnlyQuery}) {
      Held held;
      ASSERT_EQ(AcquireNode(ses, t.sketch, node, &held), 0) << fb_.MdsTxt;
      MDS_STBL_QUERY* q = held.query;
      ASSERT_EQ(QueryOp(q, q->open), 0) << fb_.MdsTxt;
      EXPECT_EQ(counted([&] { return QueryOp(q, q->fetch); }), 0u) << "fetch";
      EXPECT_EQ(counted([&] { return QueryOp(q, q->fetch); }), 0u) << "fetch";
      EXPECT_EQ(QueryOp(q, q->close), 0) << fb_.MdsTxt;
      ReleaseNode(held);
    }
    ReleaseNode(holder);
  }
}

}  // namespace
}  // namespace mds::data
