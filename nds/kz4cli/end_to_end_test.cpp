// libkyoc1103.so and libkyoc1203.so loaded as a bridge loads them, moving
// the rows of one external table (kz4_table.h), made with the client's own
// DDL, between a stand-in database and the real store with the
// framework's row movers, every type at its limits (DECIMAL(31,10) with
// every digit, VARGRAPHIC at its length): copy into the store
// with duplicates forgiven, return into an empty table and into one
// holding some of the keys, transfer between a UTF-8 and a Shift_JIS
// session, and positioned update and delete at the client's cursor. Every step is checked by a reader of its own:
// SQLite's C API on the file, the store's own query.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/kz4cli/testing/kz4_limits.h"
#include "nds/kz4cli/testing/kz4_table.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/literal_table.h"
#include "nds/testing/sqlite_file.h"
#include "spi/feedback_testing.h"

namespace nds::kz4cli::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;
using nds::testing::TextSlot;

std::string Select(const std::string& table) {
  return "SELECT " + std::string(kKColumns) + " FROM " + table + " ORDER BY ID";
}
std::string Insert(const std::string& table) {
  return "INSERT INTO " + table + " (" + kKColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

struct Edition {
  const char* library;
  uint8_t kind;
  uint32_t versionAndRelease;
};

void PrintTo(const Edition& edition, std::ostream* out) { *out << edition.library; }

class Kz4EndToEnd : public ::testing::TestWithParam<Edition>, protected nds::testing::EndToEndSteps {
 protected:
  static constexpr int32_t kRows = 12;
  static constexpr uint32_t kHold = 0x1;  // the caller's prepare option 1

  void SetUp() override {
    unsetenv(KZS_CODEPAGE_VARIABLE);
    scratch_.MakeStandardDatabases();
    std::string directory = StandinScratch::StandardDirectory();
    const std::string older = "setting version 09.07.0002\n";
    directory.replace(directory.find(older), older.size(), "setting version 09.07.0003\n");
    scratch_.WriteDirectory(directory, KZS_DIRECTORY_VARIABLE);

    uint32_t versionAndRelease = 0;
    ASSERT_NO_FATAL_FAILURE(
        Attach(std::string(KYO_NDS_DRIVER_DIR) + "/" + GetParam().library, &versionAndRelease));
    EXPECT_EQ(versionAndRelease, GetParam().versionAndRelease);
    con_ = Connect("UTF-8");
    ASSERT_NE(con_, nullptr);
    ASSERT_EQ(store_.Create(location_.path(), GetParam().kind), "");
  }
  void TearDown() override {
    Detach({con_, shiftJis_, other_});
    EXPECT_EQ(store_.Close(), "");
    unsetenv(KZS_CODEPAGE_VARIABLE);
  }

  NDS_CONN_HDL* Connect(const std::string& charset) {
    return EndToEndSteps::Connect("srv1", charset, "alice", kAlicePassword);
  }
  std::string File() const { return scratch_.PathOf("db1.sqlite"); }
  // The table made through the client, with its own DDL, then filled.
  std::string MakeTable(const std::string& name, const std::vector<KRow>& rows) {
    Exec(StandinTableDdl(name));
    EXPECT_EQ(FillStandinTable(File(), name, rows), "");
    return name;
  }
  void Exec(const std::string& sql) { EndToEndSteps::Exec(con_, sql); }
  std::vector<KRow> Read(const std::string& table) {
    std::string error;
    std::vector<KRow> rows = ReadStandinTable(File(), table, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<KRow> Stored() {
    std::string error;
    std::vector<KRow> rows = store_.ReadAll(&error);
    EXPECT_EQ(error, "");
    return rows;
  }

  // NDS_COPY of `table` into the store, the cursor held across commits.
  int32_t Copy(const std::string& table, int32_t n, int32_t m, uint32_t flags) {
    return CopyStep(con_, store_, 0, Select(table), n, m, flags, kHold);
  }

  // NDS_RETURN of the store's rows into `table`.
  int32_t Return(const std::string& table, int32_t n, uint32_t flags) {
    return ReturnStep(con_, store_, 0, Insert(table), n, flags);
  }

  // NDS_TRANSFER from `from` on `src` to `to` on `tar`, one row table.
  int32_t Transfer(NDS_CONN_HDL* src, const std::string& from, NDS_CONN_HDL* tar,
                   const std::string& to, int32_t n, int32_t m, uint32_t flags) {
    return TransferStep(src, Select(from), tar, Insert(to), store_.statementTable(), n, m, flags,
                        kHold);
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  Kz4Store store_;
  NDS_CONN_HDL* con_ = nullptr;
  NDS_CONN_HDL* shiftJis_ = nullptr;
  NDS_CONN_HDL* other_ = nullptr;  // db2, where a test needs a second database
};

// Two keys are in the store already: the copy forgives and counts them,
// commits the source every 4 rows and the store every 5, and leaves every
// row as the source holds it.
TEST_P(Kz4EndToEnd, CopyIntoTheStoreForgivesAndCountsDuplicates) {
  CopyForgivingDuplicates<KRow>(
      KRows(kRows),
      {.make = [&](const std::string& stem,
                   const std::vector<KRow>& rows) { return MakeTable("k_" + stem, rows); },
       .copy = [&](const std::string& name, int32_t n, int32_t m,
                   uint32_t flags) { return Copy(name, n, m, flags); },
       .stored = [&] { return Stored(); },
       .read = [&](const std::string& name) { return Read(name); },
       .differ = [](const std::vector<KRow>& e, const std::vector<KRow>& a) {
         return DescribeDifference(e, a);
       }});
}

// The store's rows into an empty table, committing every 3 rows; then into
// a table holding two of the keys: the client's -803 is forgiven under the
// flag and counted (a warning with its code), and every other row lands.
TEST_P(Kz4EndToEnd, ReturnIntoAnEmptyTableAndForgiveDuplicates) {
  const std::vector<KRow> rows = KRows(kRows);
  const std::string source = MakeTable("k_src", rows);
  ASSERT_EQ(Copy(source, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0) << fb_.NdsTxt;
  const std::string empty = MakeTable("k_ret", {});
  EXPECT_EQ(Return(empty, 3, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(empty)), "");
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");

  const std::string holding = MakeTable("k_dup", {rows[4], rows[7]});
  EXPECT_EQ(Return(holding, 100, NDS_MOVE_COMMIT_N | NDS_MOVE_EDS_PKDUP), NDS_RET_WARN)
      << fb_.NdsTxt << " | " << fb_.IntTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP) << fb_.NdsTxt;
  EXPECT_NE(std::string(fb_.NdsTxt).find("EDS Duplicates PK=2"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(holding)), "");
}

// From a UTF-8 session to a Shift_JIS one against the database of code
// page 943 and back, the source committing every 4 rows and the target
// every 5. The texts are ASCII: the row table carries a value in the
// source session's character set, which the target takes as its own.
TEST_P(Kz4EndToEnd, TransferBetweenAUtf8AndAShiftJisSessionAndBack) {
  const std::vector<KRow> rows = KRows(kRows);
  shiftJis_ = Connect("Shift_JIS");
  ASSERT_NE(shiftJis_, nullptr);
  const std::string from = MakeTable("k_src", rows);
  const std::string to = MakeTable("k_tar", {});
  const uint32_t flags = NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR;
  ASSERT_EQ(Transfer(con_, from, shiftJis_, to, 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(to)), "");
  const std::string back = MakeTable("k_back", {});
  ASSERT_EQ(Transfer(shiftJis_, to, con_, back, 4, 5, flags), 0)
      << fb_.NdsTxt << " / " << tarFb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(back)), "");
}

// Positioned work at the stand-in's cursor through the library's query
// slots on the store statement's row table: the row with the 1 MiB LOBs
// updated where the cursor stands (VC NULL, a new BIGINT, a new 1 MiB
// CLOB written into the list the fetch filled) and the next row deleted;
// an independent read then finds exactly those two rows changed.
TEST_P(Kz4EndToEnd, PositionedUpdateAndDeleteHitTheRowsAtTheCursor) {
  std::vector<KRow> rows = KRows(kRows);
  const std::string table = MakeTable("k_pos", rows);
  MDS_RRS_TBL* rtbl = store_.statementTable();
  TextSlot select(&rtbl->EdsSrc, Select(table) + " FOR UPDATE");
  TextSlot update(&rtbl->EdsSrcPUPD,
                  "UPDATE " + table +
                      " SET SI = ?, BI = ?, DB = ?, DE = ?, DA = ?, TI = ?, TS = ?, CH = ?, FB = ?,"
                      " VC = ?, VG = ?, CL = ?, DC = ?, BL = ? WHERE CURRENT OF ",
                  &rtbl->EdsSrcPUPDCursor);
  TextSlot remove(&rtbl->EdsSrcPDEL, "DELETE FROM " + table + " WHERE CURRENT OF ",
                  &rtbl->EdsSrcPDELCursor);
  const NDS_CONN_SLOTS& slots = con_->Slots;
  fb_ = nds::testing::DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(con_, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0)
      << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_EQ(slots.Nds_QryOpen(con_, qry, &fb_, 0), 0) << fb_.NdsTxt;
  MDS_RRS_COL& bi = rtbl->vcolSet[2];
  MDS_RRS_COL& vc = rtbl->vcolSet[10];
  ASSERT_NO_FATAL_FAILURE(FetchTo(con_, qry, rtbl, 5));
  const std::string newClob(std::size_t{1} << 20, 'k');
  MDS_STBL_LOBL* list = rtbl->vcolSet[12].pLobRead;
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  ASSERT_EQ(list->control(list, MDS_LOB_PURGE, &mfb, 0), 0) << mfb.MdsTxt;
  for (std::size_t at = 0; at < newClob.size(); at += MDS_LOB_SEGMENT) {
    const std::size_t n = std::min<std::size_t>(MDS_LOB_SEGMENT, newClob.size() - at);
    std::memcpy(list->exchange, newClob.data() + at, n);
    list->exchangeLength = static_cast<uint16_t>(n);
    mfb = spi::testing::NewFeedback();
    ASSERT_EQ(list->write(list, &mfb, 0), 0) << mfb.MdsTxt;
  }
  mfb = spi::testing::NewFeedback();
  ASSERT_EQ(list->control(list, MDS_LOB_FINISH, &mfb, 0), 0) << mfb.MdsTxt;
  *vc.nullByte |= vc.mapBit;
  const int64_t newBi = -1234567890123LL;
  std::memcpy(rtbl->pRowBuf + bi.valOff, &newBi, sizeof newBi);
  EXPECT_EQ(slots.Nds_QryUpdate(con_, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_NO_FATAL_FAILURE(FetchTo(con_, qry, rtbl, 6));
  EXPECT_EQ(slots.Nds_QryDelete(con_, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.NdsWrn;
  EXPECT_EQ(slots.Nds_QryClose(con_, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(con_, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(con_, qry, &fb_, 0), 0) << fb_.NdsTxt;

  rows[4].vc.reset();
  rows[4].bi = newBi;
  rows[4].cl = newClob;
  rows.erase(rows.begin() + 5);
  EXPECT_EQ(DescribeDifference(rows, Read(table)), "");
}

// Every type of the type map at its limits, written as the client's own
// literals into tables of its own DDL, crosses every move whole: copied
// into the store and returned into an empty table of another database,
// and transferred there, the table holds the source's cells, each of the
// same SQLite type and value.
TEST_P(Kz4EndToEnd, EveryTypeAtItsLimitsCrossesEveryMoveCellForCell) {
  other_ = EndToEndSteps::Connect("db2@srv1", "UTF-8", "alice", kAlicePassword);
  ASSERT_NE(other_, nullptr);
  const nds::testing::LiteralRun run{
      .source = con_,
      .target = other_,
      .sourceFile = File(),
      .targetFile = scratch_.PathOf("db2.sqlite"),
      .insert =
          [](const std::string& name, std::span<const nds::testing::LiteralColumn> columns) {
            return nds::testing::MarkedInsert(name, columns, [](std::size_t) { return "?"; });
          },
      .prepareFlags = kHold};
  const std::vector<nds::testing::LiteralTable> tables = Kz4LimitTables();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // After the run's own table.
    ASSERT_NO_FATAL_FAILURE(CrossesEveryMoveCellForCell(tables[t], store_, t + 1, run));
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, Kz4EndToEnd,
                         ::testing::Values(Edition{"libkyoc1103.so", 1, 0x00020002u},
                                           Edition{"libkyoc1203.so", 2, 0x00020002u}),
                         [](const auto& info) { return std::string(info.param.kind == 1 ? "Hvm" : "Mainframe"); });

// The texts the store's verb generator writes for the table's target
// half, run by the library over the stand-in's table of the same name.
class Kz4GeneratedTexts : public Kz4EndToEnd {
 protected:
  // The table the generator names, as the stand-in keeps it.
  static constexpr const char* kTarget = "\"K.KTAB\"";

  void Remake(const std::vector<KRow>& rows) {
    ASSERT_EQ(nds::testing::DropSqliteTable(File(), kTarget), "");
    MakeTable(kTarget, rows);
  }
  std::string ReturnThrough(uint32_t operWord, int32_t* rc) {
    return EndToEndSteps::ReturnThrough(con_, store_, operWord, rc);
  }
};

// Insert, update by key and delete by key on the table with LOB columns,
// each with the generator's text and every value read back from the file:
// the update over rows changed in every column but the key, the delete of
// the store's rows from a table holding two more.
TEST_P(Kz4GeneratedTexts, InsertUpdateAndDeleteByKeyBindEveryColumnRight) {
  GeneratedTextsByKey<KRow>(
      kRows, {.rows = [](int32_t count) { return KRows(count); },
              .copyIn = [&](const std::vector<KRow>& rows) {
                return Copy(MakeTable("k_src", rows), 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
              },
              .remake = [&](const std::vector<KRow>& rows) { Remake(rows); },
              .read = [&] { return Read(kTarget); },
              .returnThrough = [&](uint32_t operWord,
                                   int32_t* rc) { return ReturnThrough(operWord, rc); },
              .differ = [](const std::vector<KRow>& e, const std::vector<KRow>& a) {
                return DescribeDifference(e, a);
              }});
}

INSTANTIATE_TEST_SUITE_P(Editions, Kz4GeneratedTexts,
                         ::testing::Values(Edition{"libkyoc1103.so", 1, 0x00020002u},
                                           Edition{"libkyoc1203.so", 2, 0x00020002u}),
                         [](const auto& info) { return std::string(info.param.kind == 1 ? "Hvm" : "Mainframe"); });

}  // namespace
}  // namespace nds::kz4cli::testing
