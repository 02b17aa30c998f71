#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mds/data/data_node.h"
#include "mds/data/statement.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/testing/fault_injection.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/rowtable/rrs_format.h"
#include "spi/byte_order.h"
#include "spi/crc32.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using testing::Bytes;
using testing::Docs;
using testing::FileRecords;
using testing::Items;
using testing::NewFeedback;
using testing::Notes;
using testing::StatementTest;
using testing::TableSketch;
using testing::kDsVersion;

using Stm = StatementTest;

// --- Acquire and release --------------------------------------------------------

TEST_F(Stm, AcquireFillsTheHandleAndReleaseEndsIt) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  ASSERT_NE(stmt, nullptr);
  const MDS_STBL_ROWHDL& h = stmt->head;
  EXPECT_EQ(h.FMTID, MDS_STBL_STMT_FMTID);
  auto* node = static_cast<SES_STMT_DSC*>(h.owner);
  EXPECT_EQ(node->head.FMTID, SES_STMT_DSC_FMTID);
  EXPECT_EQ(&node->hdl, stmt);
  EXPECT_EQ(node->head.session, Session(ses));
  EXPECT_EQ(node->head.flags, SES_NODE_TRANSACTIONAL | SES_NODE_DEFLATED);
  EXPECT_EQ(h.table, node->table);
  EXPECT_EQ(h.table->FMTID, MDS_RRS_TBL_TIED_FMTID);
  EXPECT_EQ(h.columns, h.table->vcolSet);
  EXPECT_EQ(h.rowBuffer, h.table->pRowBuf);
  EXPECT_EQ(h.nullVector, h.table->pNullVec);
  EXPECT_EQ(h.format, &TieOf(stmt)->fmt);
  EXPECT_EQ(h.format->table, node->head.tie);
  // The table set's directory key: container number, data source, version,
  // then the table number.
  const uint8_t* key = TieOf(stmt)->tie->rowKey;
  EXPECT_EQ(std::memcmp(&h.tableSetSlot, key, 4), 0);
  EXPECT_EQ(std::memcmp(&h.tableNumber, key + 4, 2), 0);
  EXPECT_EQ(stmt->release, &Mds_StmRelease);
  EXPECT_EQ(stmt->insert, &Mds_StmExecIns);
  EXPECT_EQ(stmt->update, &Mds_StmExecUpd);
  EXPECT_EQ(stmt->remove, &Mds_StmExecDel);
  // The node lies in the block before its row table, columns and row.
  const auto* block = reinterpret_cast<const uint8_t*>(node);
  EXPECT_GT(reinterpret_cast<const uint8_t*>(h.table), block);
  EXPECT_GT(h.rowBuffer, reinterpret_cast<const uint8_t*>(h.columns));
  EXPECT_EQ(Session(ses)->statements.count, 1u);

  ASSERT_EQ(Release(stmt, MDS_STM_RELEASE_TIMING), 0) << fb_.MdsTxt;
  EXPECT_GE(fb_.OprCnt, 1);
  EXPECT_EQ(Session(ses)->statements.count, 0u);
  EXPECT_EQ(Session(ses)->statements.first, nullptr);
  // A released handle is refused without being read.
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_StmRelease(stmt, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_THAT(fb.MdsTxt, ::testing::HasSubstr("MDS_STBL_STMT"));
  EXPECT_EQ(Mds_StmExecIns(stmt, &fb), MDS_RET_IVL_HDL);
}

TEST_F(Stm, AcquireRefusesWhatItCannotUse) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
  MDS_EXT_TBLREF unknown = mds::testing::TableRef(Items("NOSUCH"));
  MDS_STBL_STMT* stmt = reinterpret_cast<MDS_STBL_STMT*>(&fb_);
  struct Case {
    const char* name;
    MDS_SES_HDL* ses;
    const MDS_EXT_TBLREF* ref;
    MDS_STBL_STMT** out;
    bool feedback;
    int32_t code;
    const char* detail;
  };
  MDS_SES_HDL stale{};
  const Case cases[] = {
      {"no feedback record", ses, &ref, &stmt, false, MDS_RET_IVL_EHR, ""},
      {"no reference", ses, nullptr, &stmt, true, MDS_RET_IVL_REF, "MDS_EXT_TBLREF"},
      {"no address", ses, &ref, nullptr, true, MDS_RET_IVL_REF, "MDS_STBL_STMT"},
      {"no session", &stale, &ref, &stmt, true, MDS_RET_IVL_HDL, "MDS_SES_HDL"},
      {"no such table", ses, &unknown, &stmt, true, 235, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_FEEDBACK fb = NewFeedback();
    const int32_t rc = Mds_StmAcquire(c.ses, c.ref, kDsVersion, c.out, c.feedback ? &fb : nullptr, 0);
    EXPECT_EQ(rc, c.code);
    if (c.feedback) {
      EXPECT_EQ(fb.RCode, c.code);
      if (*c.detail != '\0') {
        EXPECT_THAT(fb.MdsTxt, ::testing::HasSubstr(c.detail));
      }
    }
    EXPECT_EQ(Session(ses)->statements.count, 0u);
    EXPECT_EQ(Session(ses)->flags & SES_ACQUIRE_BUSY, 0u);
  }
}

TEST_F(Stm, TheThirtyThirdStatementOfASessionIsRefused) {
  const TableSketch sketch = Notes();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  std::vector<MDS_STBL_STMT*> held;
  for (uint32_t i = 0; i < SES_MAX_STATEMENTS; ++i) held.push_back(Stmt(ses, sketch));
  MDS_STBL_STMT* more = nullptr;
  EXPECT_EQ(AcquireStmt(ses, sketch, &more), MDS_RET_SESMAXSTMT);
  EXPECT_EQ(more, nullptr);
  ASSERT_EQ(Release(held.back()), 0);
  held.pop_back();
  EXPECT_EQ(AcquireStmt(ses, sketch, &more), 0) << fb_.MdsTxt;
}

TEST_F(Stm, SessionCloseReleasesItsStatements) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* a = Stmt(ses, sketch);
  MDS_STBL_STMT* b = Stmt(ses, sketch);
  SetItem(a, 1, "A1", "first", nullptr);
  ASSERT_EQ(Insert(a), 0) << fb_.MdsTxt;
  ASSERT_EQ(Close(ses), 0);
  for (MDS_STBL_STMT* stmt : {a, b}) {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_StmExecIns(stmt, &fb), MDS_RET_IVL_HDL);
    EXPECT_EQ(Mds_StmRelease(stmt, &fb, 0), MDS_RET_IVL_HDL);
  }
}

// --- Insert ------------------------------------------------------------------------

// The row read back from the data file by the handle's row key, and its key
// and index entries naming that row key.
TEST_F(Stm, InsertPutsTheRowAndItsEntries) {
  for (const uint32_t options : {0u, MDS_CTSOPT_ROWS_PLAIN}) {
    SCOPED_TRACE(options);
    Restart(mds::testing::ScratchOptions{});
    const TableSketch sketch = Items();
    MakeTable(sketch, options);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, sketch);
    SetItem(stmt, 7, "C7", "seven", "a note");
    const Bytes row = Row(stmt);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(Row(stmt), row);

    const auto files = Files(stmt);
    ASSERT_EQ(files.at("data").size(), 1u);
    const Bytes rowKey = LastRowKey(stmt);
    EXPECT_EQ(files.at("data").begin()->first, rowKey);
    EXPECT_EQ(rowKey[0], 0);
    for (const char* k : {"key0", "key1", "key2"}) {
      ASSERT_EQ(files.at(k).size(), 1u) << k;
      EXPECT_EQ(files.at(k).begin()->second, rowKey) << k;
    }
    // The primary key's image of INTEGER 7.
    EXPECT_EQ(files.at("key0").begin()->first, (Bytes{0x80, 0, 0, 7}));

    const MDS_STBL_ROWHDL& h = stmt->head;
    EXPECT_EQ(h.rowCount, 1u);
    EXPECT_EQ(h.rowBytes, h.table->rowLen);
    EXPECT_GT(h.lastEncodedLength, 0);
    EXPECT_EQ(h.encodedBytes, h.lastEncodedLength);
    const Bytes& stored = files.at("data").begin()->second;
    if (options == MDS_CTSOPT_ROWS_PLAIN) {
      EXPECT_EQ(h.storedBytes, 0u);
      EXPECT_EQ(stored.size(), h.lastEncodedLength);
    } else {
      EXPECT_EQ(h.lastStoredLength, stored.size());
      EXPECT_EQ(h.storedBytes, stored.size());
    }

    // Read back through the row reader: the same row image.
    ClearRow(stmt);
    SetInt(stmt, 0, 7);
    ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(Row(stmt), row);
    EXPECT_EQ(RowCount(stmt), 0u);
  }
}

TEST_F(Stm, RowKeysGrowWithEachInsert) {
  const TableSketch sketch = Notes();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  Bytes last;
  for (int i = 0; i < 50; ++i) {
    ClearRow(stmt);
    SetInt(stmt, 0, i);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    const Bytes key = LastRowKey(stmt);
    EXPECT_LT(last, key);
    last = key;
  }
  EXPECT_EQ(RowCount(stmt), 50u);
  EXPECT_EQ(stmt->head.rowCount, 50u);
}

// Timestamps for row keys that a test hands out: each a given value once,
// then the process clock's.
std::vector<uint64_t> g_stamps;
std::size_t g_stampCalls = 0;
int32_t GivenStamps(uint8_t* out, MDS_FEEDBACK* fb) {
  if (g_stampCalls < g_stamps.size()) {
    spi::PutBE64(out, g_stamps[g_stampCalls++]);
    return 0;
  }
  ++g_stampCalls;
  return Eos_GetTimestamp(out, fb);
}
struct GivenStampsScope {
  explicit GivenStampsScope(std::vector<uint64_t> stamps) : guard(&GivenStamps) {
    g_stamps = std::move(stamps);
    g_stampCalls = 0;
  }
  ~GivenStampsScope() { g_stamps.clear(); }
  TimestampSourceGuard guard;
};

// A key that another process made in the same microsecond: the put meets
// it and the insert draws a new one.
TEST_F(Stm, ARowKeyThatExistsIsDrawnAgain) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  constexpr uint64_t kStamp = 0x0000123456789ABCull;
  {
    GivenStampsScope stamps({kStamp, kStamp, kStamp, kStamp + 1});
    SetItem(stmt, 1, "A", "a", nullptr);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    Bytes first(8);
    spi::PutBE64(first.data(), kStamp);
    first[0] = 0;
    EXPECT_EQ(LastRowKey(stmt), first);
    SetItem(stmt, 2, "B", "b", nullptr);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(g_stampCalls, 4u);
    Bytes second(8);
    spi::PutBE64(second.data(), kStamp + 1);
    second[0] = 0;
    EXPECT_EQ(LastRowKey(stmt), second);
  }
  EXPECT_EQ(RowCount(stmt), 2u);

  // Keys that keep colliding: 1001 puts, then the insert fails with
  // nothing written.
  const auto before = Files(stmt);
  GivenStampsScope stamps(std::vector<uint64_t>(1001, kStamp));
  SetItem(stmt, 3, "C", "c", nullptr);
  EXPECT_EQ(Insert(stmt), MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(mds::storage::OutcomeOfRecordedCode(fb_.ICode), mds::storage::Outcome::kKeyExists);
  EXPECT_EQ(g_stampCalls, 1001u);
  EXPECT_EQ(Files(stmt), before);
}

// --- Duplicates -----------------------------------------------------------------------

// How a unit of work frames the statement: none of the caller's, an
// explicit one, or no transactions at all.
enum class Frame { kImplicit, kExplicit, kUntransacted };
const char* FrameName(Frame f) {
  switch (f) {
    case Frame::kImplicit: return "implicit unit of work";
    case Frame::kExplicit: return "explicit unit of work";
    default: return "no transactions";
  }
}
uint32_t TableSetOptions(Frame f) { return f == Frame::kUntransacted ? MDS_CTSOPT_NO_AUTOCOMMIT : 0; }

TEST_F(Stm, DuplicateKeysAnswerTheirCodeWithNothingWritten) {
  for (const Frame frame : {Frame::kImplicit, Frame::kExplicit, Frame::kUntransacted}) {
    SCOPED_TRACE(FrameName(frame));
    Restart(mds::testing::ScratchOptions{});
    const TableSketch sketch = Items();
    MakeTable(sketch, TableSetOptions(frame));
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, sketch);
    if (frame == Frame::kExplicit) {
      ASSERT_EQ(Begin(ses), 0);
    }
    SetItem(stmt, 1, "A", "a", nullptr);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    const auto before = Files(stmt, UnitOf(ses));
    struct Case {
      int32_t id;
      const char* code;
      int32_t answer;
    };
    for (const Case& c : {Case{1, "B", MDS_RET_IMGPKDKEYDUP}, Case{2, "A", MDS_RET_IMGIDXKEYDUP}}) {
      SetItem(stmt, c.id, c.code, "x", nullptr);
      EXPECT_EQ(Insert(stmt), c.answer);
      EXPECT_EQ(fb_.RCode, c.answer);
      EXPECT_EQ(Files(stmt, UnitOf(ses)), before);
      EXPECT_EQ(stmt->head.rowCount, 1u);
    }
    if (frame == Frame::kExplicit) {
      // Only the statement's transaction went: the unit of work and the
      // row inserted in it stay.
      EXPECT_NE(Session(ses)->flags & SES_UOW_EXPLICIT, 0u);
      ASSERT_EQ(Commit(ses), 0);
      EXPECT_EQ(RowCount(stmt), 1u);
    }
  }
}


// --- Update --------------------------------------------------------------------------

// The row under the same row key takes the new values; only the entries of
// keys whose images changed are replaced.
TEST_F(Stm, UpdateRewritesTheRowAndTheChangedEntries) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  SetItem(stmt, 3, "C3", "three", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const Bytes rowKey = LastRowKey(stmt);
  const auto before = Files(stmt);

  SetItem(stmt, 3, "C3", "drei", "changed");
  const Bytes row = Row(stmt);
  ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Row(stmt), row);
  EXPECT_EQ(LastRowKey(stmt), rowKey);
  EXPECT_EQ(stmt->head.rowCount, 2u);
  const auto after = Files(stmt);
  EXPECT_NE(after.at("data"), before.at("data"));
  EXPECT_EQ(after.at("data").begin()->first, rowKey);
  EXPECT_EQ(after.at("key0"), before.at("key0"));
  EXPECT_EQ(after.at("key1"), before.at("key1"));
  ASSERT_EQ(after.at("key2").size(), 1u);
  EXPECT_NE(after.at("key2"), before.at("key2"));
  EXPECT_EQ(after.at("key2").begin()->second, rowKey);

  // The stored row is the new one.
  ClearRow(stmt);
  SetInt(stmt, 0, 3);
  ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Row(stmt), row);
}

TEST_F(Stm, AnUpdateThatChangesNothingWritesNothing) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  SetItem(stmt, 4, "C4", "four", "same");
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const auto before = Files(stmt);
  const MDS_STBL_ROWHDL counted = stmt->head;
  ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Files(stmt), before);
  EXPECT_EQ(stmt->head.rowCount, counted.rowCount);
  EXPECT_EQ(stmt->head.rowBytes, counted.rowBytes);
}

// Bytes that a CRC of this variant maps to 0: any bytes followed by their
// own CRC, least significant byte first. XORed into a row they leave its
// CRC as it was.
Bytes CrcNeutral(std::string_view prefix) {
  Bytes bytes(prefix.begin(), prefix.end());
  uint32_t crc = 0;
  Spi_Crc32Calc(static_cast<int32_t>(bytes.size()), &crc, bytes.data());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return bytes;
}

// Two rows with one CRC-32 and different bytes: the second is written.
TEST_F(Stm, ARowWithTheStoredRowsCrcButOtherBytesIsWritten) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  SetItem(stmt, 5, "C5", "five", "0123456789");
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const Bytes stored = Row(stmt);

  const Bytes neutral = CrcNeutral("\x11\x22\x33\x44\x55\x66");
  ASSERT_EQ(neutral.size(), 10u);
  MDS_RRS_COL& note = Col(stmt, 3);
  for (std::size_t i = 0; i < neutral.size(); ++i) note.value[i] ^= neutral[i];
  const Bytes changed = Row(stmt);
  ASSERT_NE(changed, stored);
  uint32_t a = 0, b = 0;
  Spi_Crc32Calc(static_cast<int32_t>(stored.size()), &a, stored.data());
  Spi_Crc32Calc(static_cast<int32_t>(changed.size()), &b, changed.data());
  ASSERT_EQ(a, b);

  ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(stmt->head.rowCount, 2u);
  ClearRow(stmt);
  SetInt(stmt, 0, 5);
  ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Row(stmt), changed);
}

// What update and delete answer when they cannot go on, with nothing
// written.
TEST_F(Stm, UpdateAndDeleteRefusals) {
  const TableSketch items = Items();
  const TableSketch notes = Notes();
  MakeTable(items);
  MakeTable(notes);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, items);
  MDS_STBL_STMT* keyless = Stmt(ses, notes);
  SetItem(stmt, 1, "A", "a", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  SetItem(stmt, 2, "B", "b", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const Bytes second = LastRowKey(stmt);

  struct Case {
    const char* name;
    MDS_STBL_STMT* stmt;
    int32_t id;
    bool update;
    int32_t code;
    int32_t warning;
  };
  const Case cases[] = {
      {"update of a key that is not stored", stmt, 9, true, MDS_RET_WARN, MDS_RET_WARN_NOTFND},
      {"delete of a key that is not stored", stmt, 9, false, MDS_RET_WARN, MDS_RET_WARN_NOTFND},
      {"update without primary key", keyless, 1, true, MDS_RET_SESNOCTSPKD, 0},
      {"delete without primary key", keyless, 1, false, MDS_RET_SESNOCTSPKD, 0},
  };
  const auto before = Files(stmt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stmt == stmt) {
      SetItem(c.stmt, c.id, "Z", "z", nullptr);
    } else {
      ClearRow(c.stmt);
      SetInt(c.stmt, 0, c.id);
    }
    EXPECT_EQ(c.update ? Update(c.stmt) : Delete(c.stmt), c.code);
    EXPECT_EQ(fb_.WCode, c.warning);
    EXPECT_EQ(Files(stmt), before);
    EXPECT_EQ(c.stmt->head.rowCount, c.stmt == stmt ? 2u : 0u);
  }

  // A session of an instance in secured format may not update; it may delete.
  Session(ses)->flags |= SES_SECURED;
  SetItem(stmt, 1, "A", "changed", nullptr);
  EXPECT_EQ(Update(stmt), MDS_RET_IVL_SECFMT);
  EXPECT_EQ(Files(stmt), before);
  EXPECT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
  Session(ses)->flags &= ~SES_SECURED;

  // A primary-key entry that names a row with another key: the update
  // would change the row's primary key.
  SES_STBL_DSC* dsc = TieOf(stmt);
  const Bytes one = {0x80, 0, 0, 1};
  ASSERT_TRUE(mds::storage::RecordPut(&dsc->keys[0].part->file, nullptr, one, second,
                                      mds::storage::PutMode::kOverwrite)
                  .ok());
  const auto damaged = Files(stmt);
  SetItem(stmt, 1, "A", "a", nullptr);
  EXPECT_EQ(Update(stmt), MDS_RET_IMGPKDKEYCHG);
  EXPECT_EQ(Files(stmt), damaged);
}

// --- Delete --------------------------------------------------------------------------

TEST_F(Stm, DeleteRemovesTheRowAndItsEntriesAndHandsBackTheRow) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  SetItem(stmt, 1, "A", "kept", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const auto kept = Files(stmt);
  SetItem(stmt, 2, "B", "gone", "deleted");
  const Bytes row = Row(stmt);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const Bytes rowKey = LastRowKey(stmt);

  ClearRow(stmt);
  SetInt(stmt, 0, 2);
  ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
  EXPECT_EQ(Row(stmt), row);
  EXPECT_EQ(LastRowKey(stmt), rowKey);
  EXPECT_EQ(stmt->head.rowCount, 3u);
  EXPECT_EQ(Files(stmt), kept);
}

// --- LOB columns -------------------------------------------------------------------

class StmLobs : public StatementTest {
 protected:
  // Writes `bytes` into the column's second list, finished, and names it
  // in the row.
  void WriteLob(MDS_STBL_STMT* stmt, std::size_t bytes, uint8_t seed) {
    StatementTest::WriteLob(stmt, 1, bytes,
                            [seed](std::size_t at) { return static_cast<uint8_t>(seed + at); });
  }
  std::size_t Segments(MDS_STBL_STMT* stmt, SPC_TXN* txn = nullptr) {
    return Records(&TieOf(stmt)->lobPart->file, txn).size();
  }
};

// A 70,000-byte LOB is three data segments and a directory segment.
constexpr std::size_t kLongLob = 70000;
constexpr std::size_t kLongLobSegments = 4;
constexpr std::size_t kShortLob = 40000;
constexpr std::size_t kShortLobSegments = 3;

// A LOB column marked as kept outside the store is stored here all the
// same, and its LOBs follow their rows like any other's.
TEST_F(StmLobs, LobsComeAndGoWithTheirRows) {
  struct Case {
    const char* name;
    uint32_t docOptions;
    bool transactional;
  };
  const Case cases[] = {
      {"transactional", 0x1, true},
      {"no transactions", 0x1, false},
      {"kept outside, transactional", 0x1 | MDS_COLOPT_LOB_OUTSIDE, true},
      {"kept outside, no transactions", 0x1 | MDS_COLOPT_LOB_OUTSIDE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool transactional = c.transactional;
    Restart(mds::testing::ScratchOptions{});
    const TableSketch docs = Docs(c.docOptions);
    MakeTable(docs, transactional ? 0 : MDS_CTSOPT_NO_AUTOCOMMIT);
    MDS_SES_HDL* ses = OpenT1();
    MDS_STBL_STMT* stmt = Stmt(ses, docs);
    ASSERT_EQ(stmt->head.owner != nullptr, true);
    EXPECT_NE(static_cast<SES_DATA_NODE*>(stmt->head.owner)->flags & SES_NODE_LOBS, 0u);

    ClearRow(stmt);
    SetInt(stmt, 0, 1);
    WriteLob(stmt, kLongLob, 1);
    ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(Col(stmt, 1).pLobUpd->state, MDS_LOB_ROW);
    EXPECT_EQ(Segments(stmt), kLongLobSegments);

    // A new LOB replaces the old one, whose segments go.
    ClearRow(stmt);
    SetInt(stmt, 0, 1);
    WriteLob(stmt, kShortLob, 2);
    ASSERT_EQ(Update(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(Segments(stmt), kShortLobSegments);

    // The deleted row's LOB stays readable in the first list until the
    // unit of work ends; without transactions it goes at once.
    ClearRow(stmt);
    SetInt(stmt, 0, 1);
    ASSERT_EQ(Delete(stmt), 0) << fb_.MdsTxt;
    EXPECT_EQ(Col(stmt, 1).pLobRead->length, transactional ? kShortLob : 0u);
    EXPECT_EQ(Segments(stmt), 0u);
    EXPECT_EQ(RowCount(stmt), 0u);
  }
}

TEST_F(StmLobs, AnAbortedUnitOfWorkTakesItsLobsBack) {
  MakeTable(Docs());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, Docs());
  ASSERT_EQ(Begin(ses), 0);
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  WriteLob(stmt, kLongLob, 3);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  ASSERT_EQ(Abort(ses), 0);
  EXPECT_EQ(RowCount(stmt), 0u);
  EXPECT_EQ(Segments(stmt), 0u);
}

// Inside an explicit unit of work, an insert into a table without keys
// whose LOB cannot be noted for the unit leaves no row behind: the row
// goes into a statement transaction whenever anything after its put can
// fail, not only when key entries follow.
TEST_F(StmLobs, AnInsertWhoseLobCannotBeNotedLeavesNoRowInTheUnit) {
  const TableSketch scans =
      mds::testing::Table("S", "SCANS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, 0x1}});
  MakeTable(scans);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, scans);
  ASSERT_EQ(Begin(ses), 0);
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  WriteLob(stmt, kShortLob, 5);
  uint32_t failures = 0;
  for (uint32_t n = 1;; ++n) {
    ASSERT_LT(n, 16u) << "the insert never ran through";
    int32_t rc;
    {
      mds::testing::FaultGuard noMemory(mds::testing::Fault::kAlloc, n);
      rc = Insert(stmt);
      if (noMemory.fired() == 0) break;
    }
    ++failures;
    EXPECT_EQ(rc, MDS_RET_SYS_MALLOC) << fb_.MdsTxt;
    EXPECT_EQ(RowCount(stmt, UnitOf(ses)), 0u);
    EXPECT_NE(Session(ses)->flags & SES_UOW_EXPLICIT, 0u);
  }
  EXPECT_GE(failures, 1u);
  EXPECT_EQ(fb_.RCode, 0) << fb_.MdsTxt;
  ASSERT_EQ(Commit(ses), 0);
  EXPECT_EQ(RowCount(stmt), 1u);
  EXPECT_EQ(Segments(stmt), kShortLobSegments);
}

TEST_F(StmLobs, AnUpdatesNewLobMustBeTheFinishedSecondList) {
  MakeTable(Docs());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, Docs());
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  WriteLob(stmt, kShortLob, 4);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  const auto before = Files(stmt);

  // A second list that is still being written.
  MDS_STBL_LOBL* second = Col(stmt, 1).pLobUpd;
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(second->control(second, MDS_LOB_RESET, &fb, 0), 0) << fb.MdsTxt;
  second->exchange[0] = 1;
  second->exchangeLength = 1;
  ASSERT_EQ(second->write(second, &fb, 0), 0) << fb.MdsTxt;
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  mds::rowtable::PutLobSlot(Col(stmt, 1).value, second->token);
  EXPECT_EQ(Update(stmt), MDS_RET_SESLOBREF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("BadFmt LobId=0"));
  // A value that is not null and names no list.
  ClearRow(stmt);
  SetInt(stmt, 0, 1);
  EXPECT_EQ(Update(stmt), MDS_RET_SESLOBREF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("NULL LobId=0"));
  ASSERT_EQ(second->control(second, MDS_LOB_FINISH, &fb, 0), 0) << fb.MdsTxt;
  ASSERT_EQ(second->control(second, MDS_LOB_PURGE, &fb, 0), 0) << fb.MdsTxt;
  EXPECT_EQ(Files(stmt), before);
}

}  // namespace
}  // namespace mds::data
