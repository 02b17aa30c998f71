// libkyoc1603.so loaded as a bridge loads it, moving the rows of one
// external table (morvane_table.h) between two stand-in databases of one
// server and the real store with the framework's row movers: copy into the
// store with duplicates forgiven, return into an empty table and into one
// holding a duplicate, transfer between the databases and back (two
// sessions, so every call switches the client's current connection),
// positioned work at the stand-in's cursor, and a copy that commits while
// it fetches. Every step is checked by a reader of its own: SQLite's C API
// on the files, the store's own query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/morvane/testing/morvane_table.h"
#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/sqlite_file.h"
#include "spi/feedback_testing.h"

namespace nds::morvane::testing {
namespace {

using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;
using nds::testing::TextSlot;

std::string Select(const std::string& table) {
  return "SELECT " + std::string(kMColumns) + " FROM " + table + " ORDER BY ID";
}
std::string Insert(const std::string& table) {
  return "INSERT INTO " + table + " (" + kMColumns + ") VALUES (" + kMMarkers + ")";
}

enum class Db { kLdb, kXdb };

class MorvaneEndToEnd : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  static constexpr int32_t kRows = 12;
  static constexpr uint32_t kHold = 0x1;  // the caller's prepare option 1

  void SetUp() override {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch_);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1603.so"));
    ldb_ = Connect("ldb@s1");
    xdb_ = Connect("xdb@s1");
    ASSERT_NE(ldb_, nullptr);
    ASSERT_NE(xdb_, nullptr);
    ASSERT_EQ(store_.Create(location_.path()), "");
  }
  void TearDown() override {
    Detach({ldb_, xdb_});
    EXPECT_EQ(store_.Close(), "");
  }

  NDS_CONN_HDL* Connect(const std::string& target) {
    return EndToEndSteps::Connect(target, "UTF-8", "alice", kAlicePassword);
  }
  NDS_CONN_HDL* Con(Db db) const { return db == Db::kLdb ? ldb_ : xdb_; }
  std::string File(Db db) const {
    return scratch_.PathOf(db == Db::kLdb ? "ldb.sqlite" : "xdb.sqlite");
  }
  std::string MakeTable(Db db, const std::string& name, const std::vector<MRow>& rows) {
    EXPECT_EQ(MakeStandinTable(File(db), name, rows), "");
    return name;
  }
  std::vector<MRow> Read(Db db, const std::string& table) {
    std::string error;
    std::vector<MRow> rows = ReadStandinTable(File(db), table, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<MRow> Stored() {
    std::string error;
    std::vector<MRow> rows = store_.ReadAll(&error);
    EXPECT_EQ(error, "");
    return rows;
  }

  // NDS_COPY of `table` on `db` into the store; `prepareFlags` for the query.
  // The cursor holds across the source's commits unless asked otherwise.
  int32_t Copy(Db db, const std::string& table, int32_t n, int32_t m, uint32_t flags,
               uint32_t prepareFlags = kHold) {
    return CopyStep(Con(db), store_, 0, Select(table), n, m, flags, prepareFlags);
  }

  int32_t Return(Db db, const std::string& table, int32_t n, uint32_t flags) {
    return ReturnStep(Con(db), store_, 0, Insert(table), n, flags);
  }

  int32_t Transfer(Db src, const std::string& from, Db tar, const std::string& to, int32_t n,
                   int32_t m, uint32_t flags) {
    return TransferStep(Con(src), Select(from), Con(tar), Insert(to), store_.statementTable(), n,
                        m, flags, kHold);
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  MorvaneStore store_;
  NDS_CONN_HDL* ldb_ = nullptr;
  NDS_CONN_HDL* xdb_ = nullptr;
};

// Two keys are in the store already: the copy forgives and counts them,
// commits the source every 4 rows and the store every 5, and leaves every
// row as the source holds it.
TEST_F(MorvaneEndToEnd, CopyIntoTheStoreForgivesAndCountsDuplicates) {
  CopyForgivingDuplicates<MRow>(
      MRows(kRows),
      {.make = [&](const std::string& stem,
                   const std::vector<MRow>& rows) { return MakeTable(Db::kLdb, "m_" + stem, rows); },
       .copy = [&](const std::string& name, int32_t n, int32_t m,
                   uint32_t flags) { return Copy(Db::kLdb, name, n, m, flags); },
       .stored = [&] { return Stored(); },
       .read = [&](const std::string& name) { return Read(Db::kLdb, name); },
       .differ = [](const std::vector<MRow>& e, const std::vector<MRow>& a) {
         return DescribeDifference(e, a);
       }});
}

// The store's rows into an empty table, committing every 3 rows; then into
// a table holding one of the keys: the client's duplicate answers 1016
// with its SQLCODE, even with the forgive flags, and the move rolls back.
TEST_F(MorvaneEndToEnd, ReturnIntoAnEmptyTableAndFailOnADuplicate) {
  const std::vector<MRow> rows = MRows(kRows);
  const std::string source = MakeTable(Db::kLdb, "m_src", rows);
  ASSERT_EQ(Copy(Db::kLdb, source, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0)
      << fb_.NdsTxt;
  const std::string empty = MakeTable(Db::kLdb, "m_ret", {});
  EXPECT_EQ(Return(Db::kLdb, empty, 3, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, empty)), "");

  const std::string holding = MakeTable(Db::kLdb, "m_dup", {rows[7]});
  EXPECT_EQ(Return(Db::kLdb, holding, 100,
                   NDS_MOVE_COMMIT_N | NDS_MOVE_EDS_PKDUP | NDS_MOVE_EDS_IXDUP),
            NDS_RET_EDS_STMEXEC)
      << fb_.NdsTxt;
  // The client's SQLCODE of a duplicate key.
  EXPECT_EQ(fb_.ICode, nds::standin::mrv::kDuplicateKey) << fb_.NdsTxt << " | " << fb_.IntTxt;
  EXPECT_EQ(DescribeDifference({rows[7]}, Read(Db::kLdb, holding)), "");
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");
}

// From one database to the other and back, two sessions, the source
// committing every 4 rows and the target every 5.
TEST_F(MorvaneEndToEnd, TransferBetweenTwoDatabasesAndBack) {
  const std::vector<MRow> rows = MRows(kRows);
  const std::string from = MakeTable(Db::kLdb, "m_src", rows);
  const std::string to = MakeTable(Db::kXdb, "m_tar", {});
  const uint32_t flags = NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR;
  ASSERT_EQ(Transfer(Db::kLdb, from, Db::kXdb, to, 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kXdb, to)), "");
  const std::string back = MakeTable(Db::kLdb, "m_back", {});
  ASSERT_EQ(Transfer(Db::kXdb, to, Db::kLdb, back, 4, 5, flags), 0)
      << fb_.NdsTxt << " / " << tarFb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, back)), "");
}

// A copy whose driver commits every 2 rows: over a cursor without hold the
// first fetch after the commit fails and the store keeps nothing; with
// prepare option 1 (hold) the same copy completes.
TEST_F(MorvaneEndToEnd, ACommitWhileFetchingNeedsTheHoldOption) {
  const std::vector<MRow> rows = MRows(kRows);
  const std::string source = MakeTable(Db::kLdb, "m_src", rows);
  EXPECT_EQ(Copy(Db::kLdb, source, 2, 100, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, 0),
            NDS_RET_EDS_CSRFETCH)
      << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference({}, Stored()), "");
  EXPECT_EQ(Copy(Db::kLdb, source, 2, 100, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, kHold), 0)
      << fb_.NdsTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");
}

// Positioned work at the stand-in's cursor through the library's query
// slots on the store statement's row table: the row with the 1 MiB LOBs
// updated where the cursor stands (VC NULL, a new INT8, a new 1 MiB TEXT
// and CLOB written into the lists the fetch filled) and the next row
// deleted; an independent read then finds exactly those two rows changed.
TEST_F(MorvaneEndToEnd, PositionedUpdateAndDeleteHitTheRowsAtTheCursor) {
  std::vector<MRow> rows = MRows(kRows);
  const std::string table = MakeTable(Db::kLdb, "m_pos", rows);
  MDS_RRS_TBL* rtbl = store_.statementTable();
  TextSlot select(&rtbl->EdsSrc, "SELECT " + std::string(kMColumns) + " FROM " + table +
                                     " FOR UPDATE");
  TextSlot update(&rtbl->EdsSrcPUPD,
                  "UPDATE " + table +
                      " SET I8 = ?, VC = ?, LV = ?, CH = ?, BO = ?, TX = ?, BY = ?, CL = ?,"
                      " BL = ?, DE = ?, MO = ?, DA = ?, DT = ?, IV = ? WHERE CURRENT OF ",
                  &rtbl->EdsSrcPUPDCursor);
  TextSlot remove(&rtbl->EdsSrcPDEL, "DELETE FROM " + table + " WHERE CURRENT OF ",
                  &rtbl->EdsSrcPDELCursor);
  NDS_CONN_HDL* con = ldb_;
  const NDS_CONN_SLOTS& slots = con->Slots;
  fb_ = nds::testing::DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0)
      << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_EQ(slots.Nds_QryOpen(con, qry, &fb_, 0), 0) << fb_.NdsTxt;
  MDS_RRS_COL& i8 = rtbl->vcolSet[1];
  MDS_RRS_COL& vc = rtbl->vcolSet[2];
  ASSERT_NO_FATAL_FAILURE(FetchTo(con, qry, rtbl, 5));
  // New 1 MiB values for TX and CL, written into the lists the fetch
  // filled, as a caller changing the row does.
  const std::string newText(std::size_t{1} << 20, 'n');
  const std::string newClob(std::size_t{1} << 20, 'k');
  for (const auto& [column, value] : {std::pair{6, &newText}, std::pair{8, &newClob}}) {
    MDS_STBL_LOBL* list = rtbl->vcolSet[column].pLobRead;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    ASSERT_EQ(list->control(list, MDS_LOB_PURGE, &mfb, 0), 0) << mfb.MdsTxt;
    for (std::size_t at = 0; at < value->size(); at += MDS_LOB_SEGMENT) {
      const std::size_t n = std::min<std::size_t>(MDS_LOB_SEGMENT, value->size() - at);
      std::memcpy(list->exchange, value->data() + at, n);
      list->exchangeLength = static_cast<uint16_t>(n);
      mfb = spi::testing::NewFeedback();
      ASSERT_EQ(list->write(list, &mfb, 0), 0) << mfb.MdsTxt;
    }
    mfb = spi::testing::NewFeedback();
    ASSERT_EQ(list->control(list, MDS_LOB_FINISH, &mfb, 0), 0) << mfb.MdsTxt;
  }
  *vc.nullByte |= vc.mapBit;
  const int64_t newI8 = -1234567890123LL;
  std::memcpy(rtbl->pRowBuf + i8.valOff, &newI8, sizeof newI8);
  EXPECT_EQ(slots.Nds_QryUpdate(con, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_NO_FATAL_FAILURE(FetchTo(con, qry, rtbl, 6));
  EXPECT_EQ(slots.Nds_QryDelete(con, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryClose(con, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(con, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(con, qry, &fb_, 0), 0) << fb_.NdsTxt;

  rows[4].vc.reset();
  rows[4].i8 = newI8;
  rows[4].tx = newText;
  rows[4].cl = newClob;
  rows.erase(rows.begin() + 5);
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, table)), "");
}

// The texts the store's verb generator writes for the table's target
// half, run by the library over the stand-in's table of the same name.
class MorvaneGeneratedTexts : public MorvaneEndToEnd {
 protected:
  // The table the generator names, as the stand-in keeps it.
  static constexpr const char* kTarget = "\"M.MTAB\"";

  void Remake(const std::vector<MRow>& rows) {
    ASSERT_EQ(nds::testing::DropSqliteTable(File(Db::kLdb), kTarget), "");
    ASSERT_EQ(MakeStandinTable(File(Db::kLdb), kTarget, rows), "");
  }
  std::string ReturnThrough(uint32_t operWord, int32_t* rc) {
    return EndToEndSteps::ReturnThrough(ldb_, store_, operWord, rc);
  }
};

// Insert, update by key and delete by key on the table with LOB columns,
// each with the generator's text and every value read back from the file:
// the update over rows changed in every column but the key, the delete of
// the store's rows from a table holding two more.
TEST_F(MorvaneGeneratedTexts, InsertUpdateAndDeleteByKeyBindEveryColumnRight) {
  GeneratedTextsByKey<MRow>(
      kRows, {.rows = [](int32_t count) { return MRows(count); },
              .copyIn = [&](const std::vector<MRow>& rows) {
                return Copy(Db::kLdb, MakeTable(Db::kLdb, "m_src", rows), 0, 0,
                            NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
              },
              .remake = [&](const std::vector<MRow>& rows) { Remake(rows); },
              .read = [&] { return Read(Db::kLdb, kTarget); },
              .returnThrough = [&](uint32_t operWord,
                                   int32_t* rc) { return ReturnThrough(operWord, rc); },
              .differ = [](const std::vector<MRow>& e, const std::vector<MRow>& a) {
                return DescribeDifference(e, a);
              }});
}

}  // namespace
}  // namespace nds::morvane::testing
