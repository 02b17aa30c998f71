// libkyoc1303.so loaded as a bridge loads it, moving the rows of two
// external tables (testing/ora_wide.h) between stand-in Oracle databases
// and the real store with the framework's row movers: copy into the store
// with duplicates forgiven, return into an empty table, into one holding
// some keys and into one whose check a row fails, transfer between two
// databases whose sessions speak AL32UTF8 and ISO-8859-1, and positioned
// work by ROWID. Every step is checked by readers of their own: SQLite's
// C API on the database file, the store's query and value conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/oracle/testing/ora_limits.h"
#include "nds/oracle/testing/ora_store.h"
#include "nds/oracle/testing/ora_wide.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/literal_table.h"
#include "spi/feedback_testing.h"

namespace nds::oracle::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;
using nds::testing::TextSlot;

// The databases: db1 on srv1 and db3 on srv2, both as alice.
enum class Db { kFirst, kSecond };

std::string Select(OraTable table, const std::string& name, const std::string& tail = "") {
  return "SELECT " + std::string(OraColumns(table)) + " FROM " + name + tail;
}
// The insert: LOBs go in empty and are written through the returned locators.
std::string Insert(OraTable table, const std::string& name) {
  std::string values;
  for (int i = 1; i <= OraColumnCount(table); ++i) {
    values += (i == 1 ? ":" : ", :") + std::to_string(i);
  }
  std::string text = "INSERT INTO " + name + " (" + OraColumns(table) + ") VALUES (" + values + ")";
  if (table == OraTable::kWide) text += " returning CL, NC, BL into :13, :14, :15";
  return text;
}

class OracleEndToEnd : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  static constexpr int32_t kRows = 12;

  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), OCS_DIRECTORY_VARIABLE);
    uint32_t version = 0;
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1303.so", &version));
    ASSERT_EQ(version, NDS_INTERFACE_VERSION);
    first_ = Connect("srv1", "UTF-8");
    second_ = Connect("db3@srv2", "ISO-8859-1");
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
    ASSERT_EQ(store_.Create(location_.path()), "");
  }
  void TearDown() override {
    Detach({first_, second_, utf8Second_});
    EXPECT_EQ(store_.Close(), "");
  }

  NDS_CONN_HDL* Connect(const std::string& alias, const std::string& charset) {
    return EndToEndSteps::Connect(alias, charset, "alice", kAlicePassword);
  }
  NDS_CONN_HDL* Con(Db db) const { return db == Db::kFirst ? first_ : second_; }
  static const char* File(Db db) { return db == Db::kFirst ? "db1.sqlite" : "db3.sqlite"; }

  // The table made through the client, with its own DDL, then filled.
  std::string MakeTable(Db db, OraTable table, const std::string& name,
                        const std::vector<OraRow>& rows, const std::string& check = "") {
    Exec(Con(db), OraCreateTable(table, name, check));
    EXPECT_EQ(OraWrite(scratch_.PathOf(File(db)), table, name, rows), "");
    return name;
  }
  std::vector<OraRow> Read(Db db, OraTable table, const std::string& name) {
    std::string error;
    std::vector<OraRow> rows = OraRead(scratch_.PathOf(File(db)), table, name, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<OraRow> Stored(OraTable table) {
    std::string error;
    std::vector<OraRow> rows = store_.ReadAll(table, &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  int32_t Copy(Db db, OraTable table, const std::string& name, int32_t n, int32_t m,
               uint32_t flags) {
    return CopyStep(Con(db), store_, static_cast<std::size_t>(table),
                    Select(table, name, " ORDER BY ID"), n, m, flags, 0);
  }
  int32_t Return(Db db, OraTable table, const std::string& name, int32_t n, uint32_t flags) {
    return ReturnStep(Con(db), store_, static_cast<std::size_t>(table), Insert(table, name), n,
                      flags);
  }
  int32_t Transfer(Db src, const std::string& from, Db tar, const std::string& to, int32_t n,
                   int32_t m, uint32_t flags) {
    return TransferStep(Con(src), Select(OraTable::kWide, from, " ORDER BY ID"), Con(tar),
                        Insert(OraTable::kWide, to), store_.statementTable(OraTable::kWide), n, m,
                        flags, 0);
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  OraStore store_;
  NDS_CONN_HDL* first_ = nullptr;
  NDS_CONN_HDL* second_ = nullptr;
  NDS_CONN_HDL* utf8Second_ = nullptr;  // db3 in AL32UTF8, where a test needs it
};

// Two source keys are in the store already: the second copy forgives and
// counts them, commits the source every 4 rows and the store every 5, and
// leaves every row as the database holds it; so does the LONG RAW table.
TEST_F(OracleEndToEnd, CopyIntoTheStoreForgivesAndCountsDuplicates) {
  CopyForgivingDuplicates<OraRow>(
      OraRows(OraTable::kWide, kRows),
      {.make = [&](const std::string& stem,
                   const std::vector<OraRow>& rows) {
         return MakeTable(Db::kFirst, OraTable::kWide, stem == "src" ? "SRC" : "EARLY", rows);
       },
       .copy = [&](const std::string& name, int32_t n, int32_t m,
                   uint32_t flags) { return Copy(Db::kFirst, OraTable::kWide, name, n, m, flags); },
       .stored = [&] { return Stored(OraTable::kWide); },
       .read = [&](const std::string& name) { return Read(Db::kFirst, OraTable::kWide, name); },
       .differ = [](const std::vector<OraRow>& e, const std::vector<OraRow>& a) {
         return DescribeDifference(e, a);
       }});
  if (HasFatalFailure()) return;
  // The LOBs fetched for the forgiven rows went with them.
  const mds::testing::StoreCheck check = mds::testing::CheckInstance(store_.instance());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();

  const std::vector<OraRow> longRows = OraRows(OraTable::kLong, 7);
  MakeTable(Db::kFirst, OraTable::kLong, "LSRC", longRows);
  ASSERT_EQ(Copy(Db::kFirst, OraTable::kLong, "LSRC", 3, 3,
                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS),
            0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(longRows, Stored(OraTable::kLong)), "");
}

// The store's rows into an empty table (LOBs through the returned
// locators, LONG RAW in pieces), then into one holding two of the keys:
// the duplicates are forgiven and counted under flag 0x40. A row failing
// a check fails the move with 1016 even so, and its unit rolls back.
TEST_F(OracleEndToEnd, ReturnForgivesDuplicatesButNeverAFailedCheck) {
  const std::vector<OraRow> rows = OraRows(OraTable::kWide, kRows);
  MakeTable(Db::kFirst, OraTable::kWide, "SRC", rows);
  ASSERT_EQ(Copy(Db::kFirst, OraTable::kWide, "SRC", 0, 0,
                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS),
            0)
      << fb_.NdsTxt;

  MakeTable(Db::kFirst, OraTable::kWide, "RET", {});
  EXPECT_EQ(Return(Db::kFirst, OraTable::kWide, "RET", 3, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kFirst, OraTable::kWide, "RET")), "");

  MakeTable(Db::kFirst, OraTable::kWide, "HOLD", {rows[3], rows[8]});
  EXPECT_EQ(Return(Db::kFirst, OraTable::kWide, "HOLD", 100,
                   NDS_MOVE_COMMIT_N | NDS_MOVE_EDS_PKDUP),
            NDS_RET_WARN)
      << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP);
  EXPECT_NE(std::string(fb_.NdsTxt).find("EDS Duplicates PK=2 IX=0"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kFirst, OraTable::kWide, "HOLD")), "");

  MakeTable(Db::kFirst, OraTable::kWide, "CHK", {rows[3]}, "check (ID <> 9)");
  EXPECT_EQ(Return(Db::kFirst, OraTable::kWide, "CHK", 100,
                   NDS_MOVE_COMMIT_N | NDS_MOVE_EDS_PKDUP | NDS_MOVE_EDS_IXDUP),
            NDS_RET_EDS_STMEXEC)
      << fb_.NdsTxt;
  EXPECT_EQ(fb_.ICode, 2290);
  EXPECT_EQ(DescribeDifference({rows[3]}, Read(Db::kFirst, OraTable::kWide, "CHK")), "");
  EXPECT_EQ(DescribeDifference(rows, Stored(OraTable::kWide)), "");

  const std::vector<OraRow> longRows = OraRows(OraTable::kLong, 7);
  MakeTable(Db::kFirst, OraTable::kLong, "LSRC", longRows);
  ASSERT_EQ(Copy(Db::kFirst, OraTable::kLong, "LSRC", 0, 0,
                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS),
            0)
      << fb_.NdsTxt;
  MakeTable(Db::kFirst, OraTable::kLong, "LRET", {});
  EXPECT_EQ(Return(Db::kFirst, OraTable::kLong, "LRET", 2, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(DescribeDifference(longRows, Read(Db::kFirst, OraTable::kLong, "LRET")), "");
}

// From the AL32UTF8 session's database to the ISO-8859-1 session's and
// back, the source committing every 4 rows and the target every 5.
TEST_F(OracleEndToEnd, TransferBetweenTwoDatabasesAndBack) {
  const std::vector<OraRow> rows = OraRows(OraTable::kWide, kRows);
  MakeTable(Db::kFirst, OraTable::kWide, "SRC", rows);
  MakeTable(Db::kSecond, OraTable::kWide, "TAR", {});
  const uint32_t flags = NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR;
  ASSERT_EQ(Transfer(Db::kFirst, "SRC", Db::kSecond, "TAR", 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kSecond, OraTable::kWide, "TAR")), "");

  MakeTable(Db::kFirst, OraTable::kWide, "BACK", {});
  ASSERT_EQ(Transfer(Db::kSecond, "TAR", Db::kFirst, "BACK", 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kFirst, OraTable::kWide, "BACK")), "");
}

// Positioned work by ROWID within one unit of work, through the library's
// query slots on the store statement's row table: the current row is
// updated, its 1 MiB CLOB written again through the returned locator, the
// next row is deleted; a read of its own finds exactly those two rows
// changed.
TEST_F(OracleEndToEnd, PositionedUpdateAndDeleteHitTheRowsFetchedLast) {
  std::vector<OraRow> rows = OraRows(OraTable::kWide, kRows);
  MakeTable(Db::kFirst, OraTable::kWide, "POS", rows);
  MDS_RRS_TBL* rtbl = store_.statementTable(OraTable::kWide);
  TextSlot select(&rtbl->EdsSrc, Select(OraTable::kWide, "POS", " FOR UPDATE"));
  TextSlot update(&rtbl->EdsSrcPUPD,
                  "UPDATE POS SET AMT = :1, BD = :2, DT = :3, TS = :4, VC = :5, NV = :6, CH = :7,"
                  " RW = :8, CL = :9, NC = :10, BL = :11, BIG = :12 WHERE ROWID = :RID"
                  " returning CL, NC, BL into :R0001, :R0002, :R0003");
  TextSlot remove(&rtbl->EdsSrcPDEL, "DELETE FROM POS WHERE ROWID = :RID");
  NDS_CONN_HDL* con = first_;
  const NDS_CONN_SLOTS& slots = con->Slots;
  fb_ = nds::testing::DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0) << fb_.NdsTxt;
  ASSERT_EQ(slots.Nds_QryOpen(con, qry, &fb_, 0), 0) << fb_.NdsTxt;
  const MDS_RRS_COL& vc = rtbl->vcolSet[5];
  auto fetch = [&] { ASSERT_EQ(slots.Nds_QryFetch(con, qry, &fb_), 0) << fb_.NdsTxt; };
  // Row 5, in the stand-in's row order: its 1 MiB CLOB goes back in through
  // the locator the update returns (the update sets it empty first).
  for (int i = 0; i < 5; ++i) fetch();
  const std::string changed = "changed at ROWID";
  const auto n = static_cast<uint16_t>(changed.size());
  std::memcpy(rtbl->pRowBuf + vc.valOff, &n, 2);
  std::memcpy(rtbl->pRowBuf + vc.valOff + 2, changed.data(), n);
  EXPECT_EQ(slots.Nds_QryUpdate(con, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  fetch();
  EXPECT_EQ(slots.Nds_QryDelete(con, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(slots.Nds_QryClose(con, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(con, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(con, qry, &fb_, 0), 0) << fb_.NdsTxt;

  rows[4][5] = changed;
  rows.erase(rows.begin() + 5);
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kFirst, OraTable::kWide, "POS")), "");
}

// Every type of the type map at its limits, written as the client's own
// literals into tables of its own DDL, crosses every move whole: copied
// into the store and returned into an empty table of another database,
// and transferred there, the table holds the source's cells, each of the
// same SQLite type and value.
TEST_F(OracleEndToEnd, EveryTypeAtItsLimitsCrossesEveryMoveCellForCell) {
  utf8Second_ = Connect("db3@srv2", "UTF-8");
  ASSERT_NE(utf8Second_, nullptr);
  const nds::testing::LiteralRun run{
      .source = first_,
      .target = utf8Second_,
      .sourceFile = scratch_.PathOf("db1.sqlite"),
      .targetFile = scratch_.PathOf("db3.sqlite"),
      .ddlName = [](const std::string& name) { return "\"alice." + name + "\""; },
      .fileName = [](const std::string& name) { return "alice." + name; },
      // The LOBs by locator go in empty and are written through the
      // locators the insert returns.
      .insert =
          [](const std::string& name, std::span<const nds::testing::LiteralColumn> columns) {
            std::string lobs, markers;
            for (std::size_t i = 0; i < columns.size(); ++i) {
              const std::string type = columns[i].store_type;
              if (type == "CLOB" || type == "NCLOB" || type == "BLOB" || type == "XML") {
                lobs += (lobs.empty() ? "" : ", ") + std::string(columns[i].name);
                markers += (markers.empty() ? ":R" : ", :R") + std::to_string(i + 1);
              }
            }
            std::string text = nds::testing::MarkedInsert(
                name, columns, [](std::size_t i) { return ":" + std::to_string(i); });
            if (!lobs.empty()) text += " returning " + lobs + " into " + markers;
            return text;
          }};
  const std::vector<nds::testing::LiteralTable> tables = OraLimitTables();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    ASSERT_NO_FATAL_FAILURE(
        CrossesEveryMoveCellForCell(tables[t], store_, OraStore::kLimits + t, run));
  }
}

}  // namespace
}  // namespace nds::oracle::testing
