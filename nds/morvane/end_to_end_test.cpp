// libkyoc1603.so loaded as a bridge loads it, moving the rows of one
// external table (morvane_table.h) between two stand-in databases of one
// server and the real store with the framework's row movers: copy into the
// store with duplicates forgiven, return into an empty table and into one
// holding a duplicate, transfer between the databases and back (two
// sessions, so every call switches the client's current connection),
// positioned work at the stand-in's cursor, and a copy that commits while
// it fetches. Every step is checked by a reader of its own: SQLite's C API
// on the files, the store's own query.
#include <dlfcn.h>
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
#include "nds/testing/sqlite_file.h"
#include "spi/feedback_testing.h"

namespace nds::morvane::testing {
namespace {

using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);
using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;

NDS_FEEDBACK Feedback() {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  return fb;
}

// A verb text the test owns, put into a row table's slot for one step and
// taken out again, so the store never frees what it did not allocate.
class TextSlot {
 public:
  TextSlot(MDS_RRS_TEXT* slot, const std::string& text, char** cursor = nullptr)
      : slot_(slot), cursor_(cursor), buffer_(text.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0') {
    std::memcpy(buffer_.data(), text.data(), text.size());
    *slot_ = {static_cast<int32_t>(text.size()), buffer_.data()};
    if (cursor_ != nullptr) *cursor_ = buffer_.data() + text.size();
  }
  ~TextSlot() {
    *slot_ = {};
    if (cursor_ != nullptr) *cursor_ = nullptr;
  }
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

 private:
  MDS_RRS_TEXT* slot_;
  char** cursor_;
  std::vector<char> buffer_;
};

std::string Select(const std::string& table) {
  return "SELECT " + std::string(kMColumns) + " FROM " + table + " ORDER BY ID";
}
std::string Insert(const std::string& table) {
  return "INSERT INTO " + table + " (" + kMColumns + ") VALUES (" + kMMarkers + ")";
}

enum class Db { kLdb, kXdb };

class MorvaneEndToEnd : public ::testing::Test {
 protected:
  static constexpr int32_t kRows = 12;
  static constexpr uint32_t kHold = 0x1;  // the caller's prepare option 1

  void SetUp() override {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch_);
    const std::string path = std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1603.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto initialize = reinterpret_cast<InitializeFn>(dlsym(lib, "NDS_Initialize"));
    ASSERT_NE(initialize, nullptr);
    NDS_FEEDBACK fb = Feedback();
    ASSERT_EQ(initialize(&hdl_, &fb, 0), 0) << fb.NdsTxt;
    ldb_ = Connect("ldb@s1");
    xdb_ = Connect("xdb@s1");
    ASSERT_NE(ldb_, nullptr);
    ASSERT_NE(xdb_, nullptr);
    ASSERT_EQ(store_.Create(location_.path()), "");
  }
  void TearDown() override {
    NDS_FEEDBACK fb = Feedback();
    for (NDS_CONN_HDL* con : {ldb_, xdb_}) {
      if (con != nullptr) EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
    }
    if (hdl_ != nullptr) EXPECT_EQ(hdl_->Slots.Nds_Terminate(hdl_, &fb, 0), 0) << fb.NdsTxt;
    EXPECT_EQ(store_.Close(), "");
  }

  NDS_CONN_HDL* Connect(const std::string& target) {
    NDS_FEEDBACK fb = Feedback();
    NDS_CONN_HDL* con = nullptr;
    EXPECT_EQ(hdl_->Slots.Nds_Connect(hdl_, static_cast<int32_t>(target.size()), target.c_str(),
                                      5, "UTF-8", 5, "alice",
                                      static_cast<int32_t>(kAlicePassword.size()),
                                      kAlicePassword.data(), &con, &fb, NDS_SES_PLAINTEXT),
              0)
        << fb.NdsTxt << " " << fb.IntTxt;
    return con;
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
    MDS_RRS_TBL* rtbl = store_.statementTable();
    TextSlot select(&rtbl->EdsSrc, Select(table));
    NDS_CONN_HDL* con = Con(db);
    fb_ = Feedback();
    NDS_TOKEN qry = 0;
    EXPECT_EQ(con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, prepareFlags), 0) << fb_.NdsTxt;
    mfb_ = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_COPY(con, qry, &fb_, n, store_.session(),
                                            store_.statement(), m, &mfb_, flags);
    NDS_FEEDBACK fb = Feedback();
    EXPECT_EQ(con->Slots.Nds_QryFree(con, qry, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }

  int32_t Return(Db db, const std::string& table, int32_t n, uint32_t flags) {
    MDS_STBL_QUERY* q = store_.Query();
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot insert(&rtbl->EdsTar, Insert(table));
    NDS_CONN_HDL* con = Con(db);
    fb_ = Feedback();
    NDS_TOKEN stm = 0;
    EXPECT_EQ(con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb_, 0), 0) << fb_.NdsTxt;
    mfb_ = spi::testing::NewFeedback();
    const int32_t rc =
        hdl_->Slots.NDS_RETURN(con, stm, &fb_, n, store_.session(), q, n, &mfb_, flags);
    NDS_FEEDBACK fb = Feedback();
    EXPECT_EQ(con->Slots.Nds_StmFree(con, stm, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }

  int32_t Transfer(Db src, const std::string& from, Db tar, const std::string& to, int32_t n,
                   int32_t m, uint32_t flags) {
    MDS_RRS_TBL* rtbl = store_.statementTable();
    TextSlot select(&rtbl->EdsSrc, Select(from));
    TextSlot insert(&rtbl->EdsTar, Insert(to));
    NDS_CONN_HDL* srcCon = Con(src);
    NDS_CONN_HDL* tarCon = Con(tar);
    fb_ = Feedback();
    tarFb_ = Feedback();
    NDS_TOKEN qry = 0, stm = 0;
    EXPECT_EQ(srcCon->Slots.Nds_QryPrepare(srcCon, rtbl, &qry, &fb_, kHold), 0) << fb_.NdsTxt;
    EXPECT_EQ(tarCon->Slots.Nds_StmPrepare(tarCon, rtbl, &stm, &tarFb_, 0), 0) << tarFb_.NdsTxt;
    const int32_t rc =
        hdl_->Slots.NDS_TRANSFER(srcCon, qry, &fb_, n, tarCon, stm, &tarFb_, m, rtbl, flags);
    NDS_FEEDBACK fb = Feedback();
    EXPECT_EQ(srcCon->Slots.Nds_QryFree(srcCon, qry, &fb, 0), 0) << fb.NdsTxt;
    EXPECT_EQ(tarCon->Slots.Nds_StmFree(tarCon, stm, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  MorvaneStore store_;
  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_CONN_HDL* ldb_ = nullptr;
  NDS_CONN_HDL* xdb_ = nullptr;
  NDS_FEEDBACK fb_{}, tarFb_{};
  MDS_FEEDBACK mfb_{};
};

// Two keys are in the store already: the copy forgives and counts them,
// commits the source every 4 rows and the store every 5, and leaves every
// row as the source holds it.
TEST_F(MorvaneEndToEnd, CopyIntoTheStoreForgivesAndCountsDuplicates) {
  const std::vector<MRow> rows = MRows(kRows);
  const std::string early = MakeTable(Db::kLdb, "m_early", {rows[2], rows[6]});
  const std::string source = MakeTable(Db::kLdb, "m_src", rows);
  ASSERT_EQ(Copy(Db::kLdb, early, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0)
      << fb_.NdsTxt << " " << fb_.NdsWrn << " " << fb_.ICode << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference({rows[2], rows[6]}, Stored()), "");
  EXPECT_EQ(Copy(Db::kLdb, source, 4, 5,
                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS | NDS_MOVE_MDS_PKDUP),
            NDS_RET_WARN)
      << fb_.NdsTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP);
  EXPECT_NE(std::string(fb_.NdsTxt).find("MDS Duplicates PK=2 IX=0"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, source)), "");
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
  fb_ = Feedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0)
      << fb_.NdsTxt << " " << fb_.NdsWrn;
  ASSERT_EQ(slots.Nds_QryOpen(con, qry, &fb_, 0), 0) << fb_.NdsTxt;
  const MDS_RRS_COL& id = rtbl->vcolSet[0];
  MDS_RRS_COL& i8 = rtbl->vcolSet[1];
  MDS_RRS_COL& vc = rtbl->vcolSet[2];
  auto fetchTo = [&](int32_t wanted) {
    for (;;) {
      ASSERT_EQ(slots.Nds_QryFetch(con, qry, &fb_), 0)
          << fb_.NdsTxt << " | " << fb_.NdsWrn << " | " << fb_.ICode << " | " << fb_.IntTxt;
      int32_t at = 0;
      std::memcpy(&at, rtbl->pRowBuf + id.valOff, sizeof at);
      if (at == wanted) return;
    }
  };
  fetchTo(5);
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
  fetchTo(6);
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
  // Prepares `rtbl`'s target half for `operWord` as the store does it,
  // the generator writing the text: "" or what failed.
  std::string PrepareTarget(MDS_RRS_TBL* rtbl, uint32_t operWord) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_RRS_PDEF* pdef = nullptr;
    if (Mds_RrsPdefAcquire(store_.instance(), rtbl, 0, 0, &pdef, &fb, MDS_RRS_OPT_TARGET) != 0) {
      return std::string("pdef: ") + fb.MdsTxt;
    }
    pdef->flags = MDS_PDEF_EXT_TARGET;
    pdef->tarOperWord = operWord;
    fb = spi::testing::NewFeedback();
    if (Mds_RrsPrepare(store_.instance(), rtbl, &fb, MDS_RRS_OPT_TARGET) != 0) {
      return std::string("prepare: ") + fb.MdsTxt;
    }
    return "";
  }
  // NDS_RETURN of the store's rows through the generator's target text
  // for `operWord`; "" or what failed before the move.
  std::string ReturnThrough(uint32_t operWord, int32_t* rc) {
    MDS_STBL_QUERY* q = store_.Query();
    if (q == nullptr) return "no query";
    MDS_RRS_TBL* rtbl = q->head.table;
    if (std::string e = PrepareTarget(rtbl, operWord); !e.empty()) return e;
    text_ = std::string(rtbl->EdsTar.text, rtbl->EdsTar.len);
    fb_ = Feedback();
    NDS_TOKEN stm = 0;
    if (ldb_->Slots.Nds_StmPrepare(ldb_, rtbl, &stm, &fb_, 0) != 0) {
      return "prepare " + text_ + ": " + fb_.NdsTxt;
    }
    mfb_ = spi::testing::NewFeedback();
    *rc = hdl_->Slots.NDS_RETURN(ldb_, stm, &fb_, 100, store_.session(), q, 100, &mfb_,
                                 NDS_MOVE_COMMIT_N);
    NDS_FEEDBACK fb = Feedback();
    ldb_->Slots.Nds_StmFree(ldb_, stm, &fb, 0);
    return "";
  }
  std::string text_;
};

// Insert, update by key and delete by key on the table with LOB columns,
// each with the generator's text and every value read back from the file:
// the update over rows changed in every column but the key, the delete of
// the store's rows from a table holding two more.
TEST_F(MorvaneGeneratedTexts, InsertUpdateAndDeleteByKeyBindEveryColumnRight) {
  const std::vector<MRow> rows = MRows(kRows);
  ASSERT_EQ(Copy(Db::kLdb, MakeTable(Db::kLdb, "m_src", rows), 0, 0,
                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS),
            0)
      << fb_.NdsTxt << " " << mfb_.MdsTxt;
  int32_t rc = -1;

  Remake({});
  ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_INSERT, &rc), "");
  EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, kTarget)), "") << text_;

  std::vector<MRow> changed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    MRow other = rows[(i + 1) % rows.size()];
    other.id = rows[i].id;
    changed.push_back(other);
  }
  Remake(changed);
  ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_UPDATE | MDS_RRS_MOD_PKD, &rc), "");
  EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kLdb, kTarget)), "") << text_;

  const std::vector<MRow> more = MRows(kRows + 2);
  Remake(more);
  ASSERT_EQ(ReturnThrough(MDS_RRS_OPER_DELETE | MDS_RRS_MOD_PKD, &rc), "");
  EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference({more.end() - 2, more.end()}, Read(Db::kLdb, kTarget)), "")
      << text_;
}

}  // namespace
}  // namespace nds::morvane::testing
