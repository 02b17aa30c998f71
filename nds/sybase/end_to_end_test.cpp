// libkyoc1403.so loaded as a bridge loads it, moving the rows of one
// Sybase table (testing/sybase_store.h), made with the client's own DDL,
// between two stand-in databases and the real store with the framework's
// row movers: copy into the store with keys there already forgiven and
// counted, return into an empty table, a return onto a duplicate,
// transfer between the two databases and back. Every value keeps every
// digit and field: NUMERIC(31,10), MONEY, SMALLMONEY and TIME at their
// limits included.
// Every step is checked by a reader of its own: sqlite3 for the files,
// the store's query for the store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/rowtable/rrs_ops.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"
#include "nds/sybase/testing/sybase_store.h"
#include "nds/testing/end_to_end_steps.h"
#include "spi/feedback_testing.h"

namespace nds::sybase::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;
using nds::testing::TextSlot;

constexpr int kRows = 12;
constexpr char kTable[] = "dbo.T";

class SybaseEndToEnd : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(TwinDirectory(), CTS_DIRECTORY_VARIABLE);
    scratch_.MakeDatabase("db2.sqlite", "");
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1403.so"));
    one_ = Connect("srv1@db1");
    two_ = Connect("srv1@db2");
    ASSERT_NE(one_, nullptr);
    ASSERT_NE(two_, nullptr);
    // The source table as the client makes and fills it.
    Exec(one_, TwinTable());
    Exec(one_, TwinRows(kRows));
    ASSERT_EQ(store_.Create(location_.path()), "");
    std::string error;
    source_ = FileRows(scratch_.PathOf("db1.sqlite"), kTable, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(source_.size(), static_cast<std::size_t>(kRows));
  }
  void TearDown() override {
    Detach({one_, two_});
    EXPECT_EQ(store_.Close(), "");
  }
  NDS_CONN_HDL* Connect(const std::string& cstr) {
    return EndToEndSteps::Connect(cstr, "UTF-8", "alice", kAlicePassword);
  }
  std::vector<std::string> File(const char* file) {
    std::string error;
    std::vector<std::string> rows = FileRows(scratch_.PathOf(file), kTable, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<std::string> Stored() {
    std::string error;
    std::vector<std::string> rows = store_.Rows(&error);
    EXPECT_EQ(error, "");
    return rows;
  }
  static std::string Select(const std::string& where = "") {
    return std::string("select ") + kStoreColumns + " from dbo.T" + where + " order by ID";
  }
  static std::string Insert() {
    return std::string("insert into dbo.T (") + kStoreColumns +
           ") values (@H0001, @H0002, @H0003, @H0004, @H0005, @H0006, @H0007, @H0008, @H0009,"
           " @H0010, @H0011, @H0012, @H0013, @H0014)";
  }

  int32_t Copy(NDS_CONN_HDL* con, int32_t n, int32_t m, uint32_t flags,
               const std::string& where = "") {
    return CopyStep(con, store_, 0, Select(where), n, m, flags, 0);
  }
  int32_t Return(NDS_CONN_HDL* con, int32_t n, uint32_t flags) {
    return ReturnStep(con, store_, 0, Insert(), n, flags);
  }
  int32_t Transfer(NDS_CONN_HDL* src, NDS_CONN_HDL* tar, int32_t n, int32_t m, uint32_t flags) {
    return TransferStep(src, Select(), tar, Insert(), store_.statementTable(), n, m, flags, 0);
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  SybaseStore store_;
  NDS_CONN_HDL* one_ = nullptr;
  NDS_CONN_HDL* two_ = nullptr;
  std::vector<std::string> source_;
};

// Two keys are in the store already: the copy forgives and counts them,
// committing both sides every few rows; then the store's rows return into
// an empty table of the other database, column for column.
TEST_F(SybaseEndToEnd, CopyIntoTheStoreAndReturnIntoAnEmptyTable) {
  ASSERT_EQ(Copy(one_, 0, 0, NDS_MOVE_COMMIT_MDS, " where ID in (3, 7)"), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(Copy(one_, 4, 5, NDS_MOVE_COMMIT_MDS | NDS_MOVE_MDS_PKDUP),
            NDS_RET_WARN)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP);
  EXPECT_EQ(Stored(), ThroughTheStore(source_));
  EXPECT_EQ(File("db1.sqlite"), source_);

  Exec(two_, TwinTable());
  EXPECT_EQ(Return(two_, 3, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(File("db2.sqlite"), ThroughTheStore(source_));
}

// A return onto a row that is there already: the driver's duplicate
// answers 1016 with the server's message number, the move fails and its
// unit rolls back, even with the forgive flags.
TEST_F(SybaseEndToEnd, ADuplicateOnReturnFailsTheMoveAndRollsBack) {
  ASSERT_EQ(Copy(one_, 0, 0, NDS_MOVE_COMMIT_MDS), 0) << fb_.NdsTxt;
  Exec(two_, TwinTable());
  Exec(two_, "insert into dbo.T (ID, BT) values (8, 0)");
  const std::vector<std::string> before = File("db2.sqlite");
  EXPECT_EQ(Return(two_, 100, NDS_MOVE_COMMIT_N | NDS_MOVE_EDS_PKDUP | NDS_MOVE_EDS_IXDUP),
            NDS_RET_EDS_STMEXEC)
      << fb_.NdsTxt;
  EXPECT_EQ(fb_.ICode, 2601) << fb_.NdsTxt;
  EXPECT_EQ(File("db2.sqlite"), before);
  EXPECT_EQ(Stored(), ThroughTheStore(source_));
}

// From one database to the other and back, the target committing every 5
// rows.
TEST_F(SybaseEndToEnd, TransferBetweenTwoDatabasesAndBack) {
  Exec(two_, TwinTable());
  const uint32_t flags = NDS_MOVE_COMMIT_TAR;
  ASSERT_EQ(Transfer(one_, two_, 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(File("db2.sqlite"), ThroughTheStore(source_));
  Exec(one_, "delete from dbo.T");
  ASSERT_EQ(Transfer(two_, one_, 4, 5, flags), 0) << fb_.NdsTxt << " / " << tarFb_.NdsTxt;
  EXPECT_EQ(File("db1.sqlite"), ThroughTheStore(source_));
}

// Positioned work at the cursor of an update-mode query on the store
// statement's row table: the row with the 1 MiB TEXT is updated where the
// cursor stands (its LOBs sent again from the lists the fetch filled) and
// the next row deleted; a read of its own finds exactly those changes.
TEST_F(SybaseEndToEnd, PositionedUpdateAndDeleteHitTheRowsAtTheCursor) {
  MDS_RRS_TBL* rtbl = store_.statementTable();
  TextSlot select(&rtbl->EdsSrc, Select());
  TextSlot update(&rtbl->EdsSrcPUPD,
                  "update dbo.T set VC = @H0002, UV = @H0003, CH = @H0004, AMT = @H0005,"
                  " MNY = @H0006, BT = @H0007, DT = @H0008, SDT = @H0009, NUM = @H0010,"
                  " SMN = @H0011, TM = @H0012, TX = @H0013, IM = @H0014 where current of ",
                  &rtbl->EdsSrcPUPDCursor);
  TextSlot remove(&rtbl->EdsSrcPDEL, "delete from dbo.T where current of ",
                  &rtbl->EdsSrcPDELCursor);
  const NDS_CONN_SLOTS& slots = one_->Slots;
  fb_ = nds::testing::DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(one_, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0)
      << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_EQ(slots.Nds_QryOpen(one_, qry, &fb_, 0), 0) << fb_.NdsTxt;
  const MDS_RRS_COL& vc = rtbl->vcolSet[1];
  ASSERT_NO_FATAL_FAILURE(FetchTo(one_, qry, rtbl, 5));
  const std::string changed = "changed at the cursor";
  const auto n = static_cast<uint16_t>(changed.size());
  std::memcpy(rtbl->pRowBuf + vc.valOff, &n, 2);
  std::memcpy(rtbl->pRowBuf + vc.valOff + 2, changed.data(), n);
  EXPECT_EQ(slots.Nds_QryUpdate(one_, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  ASSERT_NO_FATAL_FAILURE(FetchTo(one_, qry, rtbl, 6));
  EXPECT_EQ(slots.Nds_QryDelete(one_, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(slots.Nds_QryClose(one_, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(one_, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(one_, qry, &fb_, 0), 0) << fb_.NdsTxt;

  std::vector<std::string> expected = source_;
  expected[4].replace(2, std::string("row 5").size(), changed);
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(File("db1.sqlite"), expected);
}

// Cursors outlive the commits of a move: a copy committing the source
// after every row, and a transfer committing the source every 4 rows and
// the target every 5, move every row.
TEST_F(SybaseEndToEnd, MovesCommittingTheSourceEveryNRowsMoveEveryRow) {
  ASSERT_EQ(Copy(one_, 0, 5, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(Stored(), ThroughTheStore(source_));
  EXPECT_EQ(File("db1.sqlite"), source_);

  Exec(two_, TwinTable());
  ASSERT_EQ(Transfer(one_, two_, 4, 5, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(File("db2.sqlite"), ThroughTheStore(source_));
}

// The texts the store's verb generator writes for the table, run by the
// back end: the markers it names ("H" and the column's ordinal, "P" and
// the key's) must meet the values of the right columns, the key last.
class GeneratedTexts : public SybaseEndToEnd {
 protected:
  // NDS_RETURN of the store's rows into db2 through the generator's
  // target text for `operWord`; "" or what failed.
  std::string ReturnThrough(uint32_t operWord, int32_t* rc) {
    return EndToEndSteps::ReturnThrough(two_, store_, operWord, rc);
  }
  mds::testing::ScratchLocation other_;  // a second store's place
};

// Insert, update and delete by key, each with the generator's text, for
// the table with and without its LOB columns, every value read back from
// the file: the update after the file's rows were changed in every column,
// the delete of the rows the store holds from a table holding more.
TEST_F(GeneratedTexts, InsertUpdateAndDeleteByKeyBindEveryColumnRight) {
  constexpr char kShortColumns[] = "ID, VC, UV, CH, AMT, MNY, BT, DT, SDT, NUM, SMN, TM";
  for (const bool lobs : {true, false}) {
    SCOPED_TRACE(lobs ? "with LOB columns" : "without LOB columns");
    mds::testing::ScratchLocation full, part;
    auto fill = [&](mds::testing::ScratchLocation& at, const std::string& where) {
      ASSERT_EQ(store_.Close(), "");
      ASSERT_EQ(store_.Create(at.path(), {.lobs = lobs}), "");
      MDS_RRS_TBL* rtbl = store_.statementTable();
      TextSlot select(&rtbl->EdsSrc, std::string("select ") +
                                         (lobs ? kStoreColumns : kShortColumns) +
                                         " from dbo.T" + where + " order by ID");
      fb_ = nds::testing::DriverFeedback();
      NDS_TOKEN qry = 0;
      ASSERT_EQ(one_->Slots.Nds_QryPrepare(one_, rtbl, &qry, &fb_, 0), 0) << fb_.NdsTxt;
      mfb_ = spi::testing::NewFeedback();
      EXPECT_EQ(hdl_->Slots.NDS_COPY(one_, qry, &fb_, 0, store_.session(), store_.statement(), 0,
                                     &mfb_, NDS_MOVE_COMMIT_MDS),
                0)
          << fb_.NdsTxt << " " << mfb_.MdsTxt;
      NDS_FEEDBACK fb = nds::testing::DriverFeedback();
      EXPECT_EQ(one_->Slots.Nds_QryFree(one_, qry, &fb, 0), 0) << fb.NdsTxt;
    };
    std::vector<std::string> stored = ThroughTheStore(source_);
    if (!lobs) {
      for (std::string& row : stored) {
        std::size_t at = row.size();
        for (int bar = 0; bar < 2; ++bar) at = row.rfind('|', at - 1);
        row.replace(at, std::string::npos, "|NULL|NULL");
      }
    }
    fill(full, "");
    Exec(two_, "drop table if exists dbo.T");
    Exec(two_, TwinTable());
    int32_t rc = -1;

    ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_INSERT, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt;
    EXPECT_EQ(File("db2.sqlite"), stored) << text_;

    Exec(two_,
         "update dbo.T set VC = 'x', UV = 'y', CH = 'z', AMT = 1, MNY = 2, BT = 1 - BT,"
         " DT = '2001-01-01 00:00:00.000', SDT = '2001-01-01 00:00:00.000'" +
             std::string(lobs ? ", TX = 'old', IM = 'old'" : ""));
    ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_UPDATE | MDS_RRS_MOD_PKD, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt;
    EXPECT_EQ(File("db2.sqlite"), stored) << text_;

    fill(part, " where ID in (3, 7)");
    ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_DELETE | MDS_RRS_MOD_PKD, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt;
    std::vector<std::string> left = stored;
    left.erase(left.begin() + 6);
    left.erase(left.begin() + 2);
    EXPECT_EQ(File("db2.sqlite"), left) << text_;
    ASSERT_EQ(store_.Close(), "");
  }
}

// A positioned update through the generator's texts of an update-mode
// query: the row at the cursor takes the new value and keeps its LOBs,
// sent again from the lists the fetch filled; no other row changes.
TEST_F(GeneratedTexts, APositionedUpdateBindsTheRowAtTheCursor) {
  MDS_RRS_TBL* rtbl = store_.statementTable();
  ASSERT_EQ(PrepareHalf(store_.instance(), rtbl, MDS_RRS_OPT_SOURCE, 10 | MDS_RRS_MOD_POSITIONED),
            "");
  ASSERT_NE(rtbl->EdsSrcPUPDCursor, nullptr);
  const NDS_CONN_SLOTS& slots = one_->Slots;
  fb_ = nds::testing::DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(one_, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0)
      << std::string(rtbl->EdsSrcPUPD.text, rtbl->EdsSrcPUPD.len) << ": " << fb_.NdsTxt;
  ASSERT_EQ(slots.Nds_QryOpen(one_, qry, &fb_, 0), 0) << fb_.NdsTxt;
  const MDS_RRS_COL& id = rtbl->vcolSet[0];
  const MDS_RRS_COL& vc = rtbl->vcolSet[1];
  for (int32_t at = 0; at != 5;) {
    ASSERT_EQ(slots.Nds_QryFetch(one_, qry, &fb_), 0) << fb_.NdsTxt;
    std::memcpy(&at, rtbl->pRowBuf + id.valOff, sizeof at);
  }
  const std::string changed = "changed at the cursor";
  const auto n = static_cast<uint16_t>(changed.size());
  std::memcpy(rtbl->pRowBuf + vc.valOff, &n, 2);
  std::memcpy(rtbl->pRowBuf + vc.valOff + 2, changed.data(), n);
  EXPECT_EQ(slots.Nds_QryUpdate(one_, qry, &fb_), 0)
      << std::string(rtbl->EdsSrcPUPD.text, rtbl->EdsSrcPUPD.len) << ": " << fb_.NdsTxt << " "
      << fb_.IntTxt;
  EXPECT_EQ(slots.Nds_QryClose(one_, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(one_, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(one_, qry, &fb_, 0), 0) << fb_.NdsTxt;

  std::vector<std::string> expected = source_;
  expected[4].replace(2, std::string("row 5").size(), changed);
  EXPECT_EQ(File("db1.sqlite"), expected);
}

// An insert that leaves the identity out: the text names no ID, the
// server numbers the rows, and each row's LOBs land in the row the
// identity read back names.
TEST_F(GeneratedTexts, AnInsertLeavingOutTheIdentityLetsTheServerNumberTheRows) {
  ASSERT_EQ(store_.Close(), "");
  ASSERT_EQ(store_.Create(other_.path(), {.identityKey = true}), "");
  ASSERT_EQ(Copy(one_, 0, 0, NDS_MOVE_COMMIT_MDS), 0) << fb_.NdsTxt << " " << mfb_.MdsTxt;
  const std::vector<std::string> stored = ThroughTheStore(source_);
  ASSERT_EQ(Stored(), stored);
  std::string numbered = TwinTable();
  const std::string key = "ID int primary key";
  numbered.replace(numbered.find(key), key.size(), "ID integer primary key");
  Exec(two_, numbered);

  int32_t rc = -1;
  ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_INSERT | MDS_RRS_MOD_SKIP_IDENTITY, &rc), "");
  EXPECT_EQ(text_.find("\"ID\""), std::string::npos) << text_;
  EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(File("db2.sqlite"), stored) << text_;
}

}  // namespace
}  // namespace nds::sybase::testing
