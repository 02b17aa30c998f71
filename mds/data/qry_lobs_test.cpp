// Updatable queries over tables with a LOB column: a fetched row's LOB in
// the first list, a new one through the second list replacing it at the
// cursor, a delete at the cursor taking it away, and a write that fails
// leaving the row with the LOB it had.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mds/data/lob_journal.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/ses_lob_list.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/store_check.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::Bytes;
using testing::Docs;
using testing::NewFeedback;
using testing::TableSketch;
using testing::IndexSketch;
using testing::KeySketch;

// A 70,000-byte LOB is three data segments and a directory segment, a
// 40,000-byte one two and one.
constexpr std::size_t kLongLob = 70000;
constexpr std::size_t kLongLobSegments = 4;
constexpr std::size_t kShortLob = 40000;
constexpr std::size_t kShortLobSegments = 3;

// The LOB column without a key: its writes need a transaction of their own
// all the same.
TableSketch LooseDocs() { return testing::Table("S", "LOOSEDOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, 0x1}}); }

// A primary key, an index and a LOB column: a write at the cursor changes
// the row, an index entry and LOB segments together.
TableSketch KeyedDocs() {
  TableSketch sketch =
      testing::Table("S", "KEYDOCS", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 20}, {"DOC", "BLOB", 0, 0x1}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"IX_NAME", {2}}};
  return sketch;
}

// A row of KeyedDocs as a query reads it.
struct Stored {
  int32_t id;
  std::string name;
  Bytes lob;
  bool operator==(const Stored&) const = default;
};
void PrintTo(const Stored& s, std::ostream* os) {
  *os << s.id << " " << s.name << ", LOB of " << s.lob.size() << " bytes from "
      << (s.lob.empty() ? 0 : int{s.lob[0]});
}

Bytes LobBytes(std::size_t bytes, uint8_t seed) {
  Bytes lob(bytes);
  for (std::size_t i = 0; i < bytes; ++i) lob[i] = static_cast<uint8_t>(seed + i);
  return lob;
}

class QueryLobs : public testing::StatementTest {
 protected:
  // Inserts row `id` with a LOB of `bytes` through the statement.
  void InsertRow(MDS_STBL_STMT* stmt, int32_t id, std::size_t bytes, uint8_t seed) {
    ClearRow(stmt);
    SetInt(stmt, 0, id);
    WriteLob(stmt->head.columns[1], bytes, seed);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  }
  // Writes a LOB into the column's second list, finished, and names it in
  // the row.
  static void WriteLob(MDS_RRS_COL& col, std::size_t bytes, uint8_t seed) {
    MDS_STBL_LOBL* second = col.pLobUpd;
    ASSERT_NE(second, nullptr);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(second->control(second, MDS_LOB_RESET, &fb, 0), 0) << fb.MdsTxt;
    const Bytes lob = LobBytes(bytes, seed);
    for (std::size_t at = 0; at < bytes;) {
      const std::size_t n = std::min<std::size_t>(second->exchangeCapacity, bytes - at);
      std::memcpy(second->exchange, lob.data() + at, n);
      second->exchangeLength = static_cast<uint16_t>(n);
      ASSERT_EQ(second->write(second, &fb, 0), 0) << fb.MdsTxt;
      at += n;
    }
    ASSERT_EQ(second->control(second, MDS_LOB_FINISH, &fb, 0), 0) << fb.MdsTxt;
    mds::rowtable::PutLobSlot(col.value, second->token);
  }
  // Every byte of the LOB a fetch loaded into the column's first list.
  static Bytes ReadLob(MDS_RRS_COL& col) {
    MDS_STBL_LOBL* first = col.pLobRead;
    Bytes back;
    for (int guard = 0; guard < 100; ++guard) {
      MDS_FEEDBACK fb = NewFeedback();
      if (first->read(first, &fb, 0) != 0) break;
      back.insert(back.end(), first->exchange, first->exchange + first->exchangeLength);
    }
    return back;
  }
  MDS_STBL_QUERY* Query(MDS_SES_HDL* ses, const TableSketch& sketch, uint32_t options) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    auto acquire = reinterpret_cast<decltype(&Mds_QryAcquire)>(MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
    MDS_STBL_QUERY* q = nullptr;
    fb_ = NewFeedback();
    EXPECT_EQ(acquire(ses, &ref, testing::kDsVersion, &q, &fb_, options), 0) << fb_.MdsTxt;
    return q;
  }
  int32_t Call(MDS_STBL_QUERY* q, PFN_MdsQryOp op) {
    fb_ = NewFeedback();
    return op(q, &fb_);
  }
  // Every row's LOB through a read-only query, in row order.
  std::vector<Bytes> StoredLobs(MDS_SES_HDL* ses, const TableSketch& sketch) {
    std::vector<Bytes> lobs;
    MDS_STBL_QUERY* q = Query(ses, sketch, 0);
    EXPECT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
    while (Call(q, q->fetch) == 0) lobs.push_back(ReadLob(q->head.columns[1]));
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD) << fb_.MdsTxt;
    EXPECT_EQ(Call(q, q->close), 0);
    EXPECT_EQ(q->release(q, &fb_, 0), 0);
    return lobs;
  }
  static std::size_t Segments(MDS_STBL_STMT* stmt) {
    return Records(&TieOf(stmt)->lobPart->file).size();
  }
};

// An update at the cursor with a new LOB frees the old one's segments and
// stores the new one, readable by the next query; a delete at the cursor
// frees the row's LOB. With transactions the segments go when the query's
// unit of work ends, without them at once.
TEST_F(QueryLobs, LobsFollowUpdatesAndDeletesAtTheCursor) {
  for (const bool transactional : {true, false}) {
    SCOPED_TRACE(transactional ? "transactional" : "no transactions");
    Restart(mds::testing::ScratchOptions{});
    MakeTable(Docs(), transactional ? 0 : MDS_CTSOPT_NO_AUTOCOMMIT);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, Docs());
    InsertRow(stmt, 1, kLongLob, 1);
    InsertRow(stmt, 2, kLongLob, 2);
    InsertRow(stmt, 3, kShortLob, 3);
    ASSERT_EQ(Segments(stmt), 2 * kLongLobSegments + kShortLobSegments);

    MDS_STBL_QUERY* q = Query(ses, Docs(), MDS_QRY_OPT_UPDATABLE);
    ASSERT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
    ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
    EXPECT_EQ(ReadLob(q->head.columns[1]), LobBytes(kLongLob, 1));
    WriteLob(q->head.columns[1], kShortLob, 4);
    ASSERT_EQ(Call(q, q->update), 0) << fb_.MdsTxt;
    EXPECT_EQ(q->head.columns[1].pLobUpd->state, MDS_LOB_ROW);
    ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
    ASSERT_EQ(Call(q, q->del), 0) << fb_.MdsTxt;
    if (!transactional) {
      EXPECT_EQ(Segments(stmt), 2 * kShortLobSegments);
    }
    ASSERT_EQ(Call(q, q->close), 0) << fb_.MdsTxt;
    EXPECT_EQ(Segments(stmt), 2 * kShortLobSegments);
    EXPECT_EQ(q->release(q, &fb_, 0), 0);

    EXPECT_EQ(StoredLobs(ses, Docs()),
              (std::vector<Bytes>{LobBytes(kShortLob, 4), LobBytes(kShortLob, 3)}));
    ASSERT_EQ(Release(stmt), 0);
  }
}

// A failure injected at each storage step of an update with a new LOB, in
// the caller's unit of work that the caller commits afterwards: the row
// keeps its LOB, whole and readable. The first run that meets no fault
// writes the new LOB. With and without a key.
TEST_F(QueryLobs, AFailedUpdateKeepsTheRowsLob) {
  for (const TableSketch& sketch : {Docs(), LooseDocs()}) {
    SCOPED_TRACE(sketch.table);
    Restart(mds::testing::ScratchOptions{});
    MakeTable(sketch);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, sketch);
    InsertRow(stmt, 1, kLongLob, 5);
    bool written = false;
    for (uint32_t step = 1; step < 30 && !written; ++step) {
      ASSERT_EQ(Begin(ses), 0);
      MDS_STBL_QUERY* q = Query(ses, sketch, MDS_QRY_OPT_UPDATABLE);
      ASSERT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
      ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
      WriteLob(q->head.columns[1], kShortLob, 6);
      int32_t rc;
      uint32_t fired;
      {
        FaultGuard conflict(Fault::kRecordDeadlock, step);
        rc = Call(q, q->update);
        fired = conflict.fired();
      }
      if (fired == 0) {
        EXPECT_EQ(rc, 0) << step << " " << fb_.MdsTxt;
        written = true;
      } else {
        EXPECT_GE(rc, 2) << step;
      }
      EXPECT_EQ(Call(q, q->close), 0) << fb_.MdsTxt;
      EXPECT_EQ(q->release(q, &fb_, 0), 0);
      ASSERT_EQ(Commit(ses), 0) << step;
      EXPECT_EQ(StoredLobs(ses, sketch),
                std::vector<Bytes>{written ? LobBytes(kShortLob, 6) : LobBytes(kLongLob, 5)})
          << "step " << step;
    }
    EXPECT_TRUE(written);
    ASSERT_EQ(Release(stmt), 0);
  }
}

// Every write of an update and of a delete at the cursor fails in turn
// (the k-th record or cursor operation meets a deadlock), with and without
// transactions, on a table whose row, index entry and LOB all change: a
// write that fails answers its code with the warning kept and leaves the
// rows as before, each with the key entries and the LOB segments that
// belong to it. Without transactions the write is done once the row is
// written: the old LOB's purge that fails after it leaves segments no row
// references, and the write stands. The loop ends at the first write that
// gets through.
TEST_F(QueryLobs, AFailedWriteAtTheCursorLeavesRowEntriesAndLobsInStep) {
  constexpr int kName = 1;
  constexpr int kDoc = 2;
  const auto name = [](const MDS_RRS_COL& col) {
    uint16_t n;
    std::memcpy(&n, col.value, 2);
    return std::string(reinterpret_cast<const char*>(col.value) + 2, n);
  };
  const auto setName = [](MDS_RRS_COL& col, const std::string& text) {
    const auto n = static_cast<uint16_t>(text.size());
    std::memcpy(col.value, &n, 2);
    std::memcpy(col.value + 2, text.data(), n);
  };
  const TableSketch sketch = KeyedDocs();
  for (const bool transactional : {true, false}) {
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(transactional ? "transactional" : "no transactions");
      SCOPED_TRACE(remove ? "delete" : "update");
      Restart(mds::testing::ScratchOptions{});
      MakeTable(sketch, transactional ? 0 : MDS_CTSOPT_NO_AUTOCOMMIT);
      MDS_SES_HDL* ses = OpenT1();
      MDS_STBL_STMT* stmt = Stmt(ses, sketch);
      std::vector<Stored> before;
      for (int32_t id = 1; id <= 3; ++id) {
        ClearRow(stmt);
        SetInt(stmt, 0, id);
        setName(stmt->head.columns[kName], "n" + std::to_string(id));
        WriteLob(stmt->head.columns[kDoc], kLongLob, static_cast<uint8_t>(id));
        ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
        before.push_back({id, "n" + std::to_string(id), LobBytes(kLongLob, static_cast<uint8_t>(id))});
      }
      const auto stored = [&]() {
        std::vector<Stored> rows;
        MDS_STBL_QUERY* q = Query(ses, sketch, 0);
        EXPECT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
        while (Call(q, q->fetch) == 0) {
          int32_t id;
          std::memcpy(&id, q->head.columns[0].value, sizeof id);
          rows.push_back({id, name(q->head.columns[kName]), ReadLob(q->head.columns[kDoc])});
        }
        EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD) << fb_.MdsTxt;
        EXPECT_EQ(Call(q, q->close), 0);
        EXPECT_EQ(q->release(q, &fb_, 0), 0);
        return rows;
      };
      bool written = false;
      uint32_t failures = 0;
      for (uint32_t step = 1; step < 40 && !written; ++step) {
        MDS_STBL_QUERY* q = Query(ses, sketch, MDS_QRY_OPT_UPDATABLE);
        ASSERT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
        ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
        ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
        if (!remove) {
          setName(q->head.columns[kName], "changed");
          WriteLob(q->head.columns[kDoc], kShortLob, 9);
        }
        int32_t rc;
        uint32_t fired;
        {
          FaultGuard conflict(Fault::kRecordDeadlock, step);
          rc = Call(q, remove ? q->del : q->update);
          fired = conflict.fired();
        }
        if (rc == 0) {
          written = true;
          if (transactional) EXPECT_EQ(fired, 0u) << step;
        } else {
          ++failures;
          EXPECT_NE(fired, 0u) << step << " " << fb_.MdsTxt;
          EXPECT_GE(rc, 2) << step;
          EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP) << step;
        }
        // A failed query's implicit unit of work is aborted at close.
        EXPECT_EQ(Call(q, q->close), rc != 0 && transactional ? MDS_RET_SSM_TXNABT : 0)
            << fb_.MdsTxt;
        EXPECT_EQ(q->release(q, &fb_, 0), 0);
        const mds::testing::StoreCheck check = mds::testing::CheckInstance(instance());
        EXPECT_TRUE(check.ok()) << "step " << step << ": " << check.Summary();
        std::vector<Stored> want = before;
        if (written && remove) want.erase(want.begin() + 1);
        if (written && !remove) want[1] = {2, "changed", LobBytes(kShortLob, 9)};
        EXPECT_EQ(stored(), want) << "step " << step;
      }
      EXPECT_TRUE(written);
      EXPECT_GT(failures, 0u);
      ASSERT_EQ(Release(stmt), 0);
    }
  }
}

// Two LOB columns and a primary key: a delete notes two LOBs, an update of
// both columns four.
TableSketch TwoDocs() {
  TableSketch sketch = testing::Table(
      "S", "TWODOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, 0x1}, {"DOC2", "BLOB", 0, 0x1}});
  sketch.key = KeySketch{"PK", {1}};
  return sketch;
}

// A statement inside the caller's unit of work that fails after it noted a
// LOB in the session's journal takes its notes back with its transaction:
// the unit's commit purges no LOB that a row still names (mend: the notes
// stayed, and the row read back 0 bytes with success). The failure is the
// journal's own: it is filled so that a later note of the write needs a
// new node, which cannot be allocated (800): a delete's second note, an
// update's third (the first column's old and new LOB noted). Both columns
// of the row keep their LOBs; an update's new LOBs stay their lists',
// finished, not in a row, to purge or to write again.
TEST_F(QueryLobs, AStatementThatFailsAfterItsFirstLobNoteTakesItsNotesBack) {
  const TableSketch sketch = TwoDocs();
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "update");
    Restart(mds::testing::ScratchOptions{});
    MakeTable(sketch);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, sketch);
    ClearRow(stmt);
    SetInt(stmt, 0, 1);
    WriteLob(stmt->head.columns[1], kLongLob, 1);
    WriteLob(stmt->head.columns[2], kShortLob, 2);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    for (int c : {1, 2}) {
      MDS_FEEDBACK fb = NewFeedback();
      MDS_STBL_LOBL* second = stmt->head.columns[c].pLobUpd;
      ASSERT_EQ(second->control(second, MDS_LOB_RESET, &fb, 0), 0) << fb.MdsTxt;
    }

    ASSERT_EQ(Begin(ses), 0);
    // Entries of an empty LOB: settled, they delete nothing.
    SES_LOBL_DSC* empty = SesLobListOf(stmt->head.columns[2].pLobUpd);
    ASSERT_NE(empty, nullptr);
    const std::size_t room = remove ? 1 : 2;  // the notes that still fit
    for (std::size_t n = 0; n + room < SES_LOBRES_ENTRIES; ++n) {
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(Mds_SesLobResNote(empty, &fb, MDS_LOBRES_REPLACE), 0) << fb.MdsTxt;
    }
    ClearRow(stmt);
    SetInt(stmt, 0, 1);
    if (!remove) {
      WriteLob(stmt->head.columns[1], kShortLob, 3);
      WriteLob(stmt->head.columns[2], kShortLob, 4);
    }
    int32_t rc;
    {
      FaultGuard noMemory(Fault::kAlloc, 1, /*sticky=*/true);
      rc = remove ? Delete(stmt) : Update(stmt);
    }
    EXPECT_EQ(rc, MDS_RET_SYS_MALLOC);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("SES_TXN_LOBRES"));
    EXPECT_EQ(Session(ses)->lobIdsNoted, SES_LOBRES_ENTRIES - room);
    if (!remove) {
      // The new LOBs are their lists' still: finished, not in a row.
      for (int c : {1, 2}) {
        MDS_STBL_LOBL* second = stmt->head.columns[c].pLobUpd;
        EXPECT_EQ(second->state, MDS_LOB_EOL);
        MDS_FEEDBACK fb = NewFeedback();
        EXPECT_EQ(second->control(second, MDS_LOB_PURGE, &fb, 0), 0) << fb.MdsTxt;
      }
    }
    ASSERT_EQ(Commit(ses), 0) << fb_.MdsTxt;

    // The row and both its LOBs, whole.
    MDS_STBL_QUERY* q = Query(ses, sketch, 0);
    ASSERT_EQ(Call(q, q->open), 0) << fb_.MdsTxt;
    ASSERT_EQ(Call(q, q->fetch), 0) << fb_.MdsTxt;
    EXPECT_EQ(ReadLob(q->head.columns[1]), LobBytes(kLongLob, 1));
    EXPECT_EQ(ReadLob(q->head.columns[2]), LobBytes(kShortLob, 2));
    EXPECT_EQ(Call(q, q->close), 0);
    EXPECT_EQ(q->release(q, &fb_, 0), 0);
    const mds::testing::StoreCheck check = mds::testing::CheckInstance(instance());
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
    ASSERT_EQ(Release(stmt), 0);
  }
}

// A unit of work whose commit fails has been rolled back: its rows name
// the LOBs they named before it, and it settles nothing as committed. The
// LOB an update in it replaced stays whole; the one the update wrote goes.
TEST_F(QueryLobs, AUnitWhoseCommitFailsKeepsTheLobsItReplaced) {
  MakeTable(Docs());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, Docs());
  InsertRow(stmt, 1, kLongLob, 1);
  ASSERT_EQ(Begin(ses), 0);
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  WriteLob(stmt->head.columns[1], kShortLob, 2);
  ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
  {
    // The commit's log write is the next write.
    FaultGuard full(Fault::kWrite, 1);
    EXPECT_EQ(Commit(ses), MDS_RET_SSM_TXNCMT);
    EXPECT_EQ(full.fired(), 1u);
  }
  EXPECT_EQ(Session(ses)->flags & SES_UOW_STATES, 0u);
  EXPECT_EQ(StoredLobs(ses, Docs()), std::vector<Bytes>{LobBytes(kLongLob, 1)});
  EXPECT_EQ(Segments(stmt), kLongLobSegments);
  const mds::testing::StoreCheck check = mds::testing::CheckInstance(instance());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
  ASSERT_EQ(Release(stmt), 0);
}

// A session closed with its unit of work open aborts it, and the LOBs the
// unit wrote are purged as its abort purges them: no segment is left that
// no row names.
TEST_F(QueryLobs, SessionCloseAbortsTheUnitAndPurgesItsNewLobs) {
  MakeTable(Docs());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, Docs());
  InsertRow(stmt, 1, kShortLob, 1);
  ASSERT_EQ(Begin(ses), 0);
  InsertRow(stmt, 2, kLongLob, 2);
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  WriteLob(stmt->head.columns[1], kLongLob, 3);
  ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Segments(stmt), 2 * kLongLobSegments + kShortLobSegments);
  ASSERT_EQ(Close(ses), 0);

  MDS_SES_HDL* other = OpenT1();
  MDS_STBL_STMT* look = Stmt(other, Docs());
  EXPECT_EQ(RowCount(look), 1u);
  EXPECT_EQ(Segments(look), kShortLobSegments);
  EXPECT_EQ(StoredLobs(other, Docs()), std::vector<Bytes>{LobBytes(kShortLob, 1)});
  const mds::testing::StoreCheck check = mds::testing::CheckInstance(instance());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
  ASSERT_EQ(Release(look), 0);
}

}  // namespace
}  // namespace mds::data
