// Prepared statements and queries on the stand-in: rows inserted in place
// with nulls, varying values and LOBs written through the RETURNING
// locator, and fetched back; what a duplicate key, a failed check and an
// update of no row answer; no execution after a refused value; a LOB list
// failing mid-LOB; a fetch with a cut value; positioned work by ROWID and
// a FOR UPDATE cursor fetched after a commit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/oracle/data_exchange.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/testing/oci_seam.h"
#include "nds/oracle/testing/oracle_fixture.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"
#include "mds/rowtable/lob_slot.h"

namespace nds::oracle::testing {
namespace {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kKey = MDS_COLOPT_KEY;

// NUMBER images: 12.5 and -1.
const std::string kTwelveAndAHalf("\x03\xC1\x0D\x33", 4);
const std::string kMinusOne("\x03\x3E\x64\x66", 4);
// DATE image of 2026-12-15 10:20:30.
const std::string kDate("\x78\x7E\x0C\x0F\x0B\x15\x1F", 7);

class OracleStatements : public OracleTest {
 protected:
  void SetUp() override {
    OracleTest::SetUp();
    scratch_.MakeDatabase(
        "db1.sqlite",
        "create table \"alice.X\" (id integer primary key, name text, c text,"
        " amount number check (amount >= 0), d date, l clob);");
    con_ = Connect();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    row_.col(5).pLobRead = list_.handle();
    MDS_RRS_TBL* t = row_.table();
    keys_ = {&row_.col(0)};
    lobs_ = {&row_.col(5)};
    t->ppKeyCols = keys_.data();
    t->cntPkdCol = 1;
    t->ppLobCols = lobs_.data();
  }
  void TearDown() override {
    if (psm_.Head.FMTID != 0) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Eds_StmFree(&psm_, &fb, 0);
    }
    if (con_ != nullptr) Disconnect(con_);
    OracleTest::TearDown();
  }

  int32_t Prepare(std::string text, uint32_t oper, uint32_t mods, std::string alternate = {}) {
    text_ = std::move(text);
    alternate_ = std::move(alternate);
    MDS_RRS_TBL* t = row_.table();
    t->tarOper = oper;
    t->tarMods = mods;
    t->EdsTar = {static_cast<int32_t>(text_.size()), text_.data()};
    t->EdsTarAINS = alternate_.empty()
                        ? MDS_RRS_TEXT{}
                        : MDS_RRS_TEXT{static_cast<int32_t>(alternate_.size()), alternate_.data()};
    psm_ = SES_PSM_DSC{};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.Head.Flags = NDS_PSM_HAS_LOBS | (alternate_.empty() ? 0 : NDS_PSM_HAS_ALT);
    psm_.pRTbl = t;
    psm_.RtblKind = 3;
    fb_ = PrivateFeedback();
    return Eds_StmPrepare(&psm_, &fb_, 0);
  }
  void Put(int32_t id, const char* name, const std::string& number, std::string lob,
           bool nullLob = false) {
    row_.Clear();
    row_.PutValue(0, id);
    row_.SetNull(1, name == nullptr);
    if (name != nullptr) row_.PutVarying(1, name);
    row_.Put(2, "xy        ");
    row_.Put(3, number);
    row_.Put(4, kDate);
    row_.SetNull(5, nullLob);
    list_.data = std::move(lob);
    list_.handle()->length = static_cast<uint32_t>(list_.data.size());
    list_.handle()->state = list_.data.empty() ? MDS_LOB_ACQ : MDS_LOB_EOL;
  }
  int32_t Execute() {
    fb_ = PrivateFeedback();
    return Eds_StmExecute(&psm_, &fb_, 0);
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }
  void Rollback() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnAbort(con_->pSes, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }
  std::string Read(const std::string& sql) { return scratch_.ReadOne("db1.sqlite", sql); }

  static constexpr const char* kInsert =
      "INSERT INTO X (id, name, c, amount, d, l) VALUES (:1, :2, :3, :4, :5, :6) "
      "returning l into :7";

  NDS_CONN_HDL* con_ = nullptr;
  MemoryLobList list_;
  ExchangeRow row_{{{3, MDS_CAT_INTEGER, 4, kKey},
                    {131, MDS_CAT_VARCHAR, 30, kNull | kVary},
                    {111, MDS_CAT_CHAR, 10},
                    {25, MDS_CAT_DECIMAL, 22},
                    {56, MDS_CAT_DATETIME, 7},
                    {146, MDS_CAT_LOB, 4, kNull | kLob}}};
  std::vector<MDS_RRS_COL*> keys_, lobs_;
  std::string text_, alternate_;
  SES_PSM_DSC psm_{};
};

TEST_F(OracleStatements, RowsGoInWithNullsVaryingValuesAndLobsOfEverySize) {
  ASSERT_EQ(Prepare(kInsert, MDS_RRS_OPER_INSERT, 0), NDS_RET_OK) << fb_.NdsTxt;
  struct Case {
    int32_t id;
    const char* name;
    std::size_t lob;  // bytes; npos: NULL
  };
  constexpr std::size_t kNullLob = std::string::npos;
  const Case kCases[] = {{1, "abc", 0},      {2, nullptr, 32704},  {3, "d", 32705},
                         {4, "e", 1048576},  {5, "f", kNullLob}};
  for (const Case& c : kCases) {
    std::string lob;
    for (std::size_t i = 0; c.lob != kNullLob && i < c.lob; ++i) lob.push_back("abcdefg"[i % 7]);
    Put(c.id, c.name, kTwelveAndAHalf, lob, c.lob == kNullLob);
    ASSERT_EQ(Execute(), NDS_RET_OK) << c.id << " " << fb_.NdsTxt;
  }
  EXPECT_EQ(psm_.Head.RowCount, 5);
  Commit();
  for (const Case& c : kCases) {
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(Read("select coalesce(name, '<null>') from \"alice.X\" where id = " + id),
              c.name != nullptr ? c.name : "<null>");
    EXPECT_EQ(Read("select coalesce(length(l), -1) from \"alice.X\" where id = " + id),
              c.lob == kNullLob ? "-1" : std::to_string(c.lob))
        << id;
  }
  // The pieces join where they should.
  EXPECT_EQ(Read("select substr(l, 32700, 8) from \"alice.X\" where id = 4"), "cdefgabc");
  EXPECT_EQ(Read("select substr(l, 32700, 8) from \"alice.X\" where id = 3"), "cdefga");
  EXPECT_EQ(Read("select amount from \"alice.X\" where id = 1"), "12.5");
}

TEST_F(OracleStatements, DuplicatesFailedChecksAndMissingRowsAnswerWhatHappened) {
  ASSERT_EQ(Prepare(kInsert, MDS_RRS_OPER_INSERT, 0), NDS_RET_OK) << fb_.NdsTxt;
  Put(1, "one", kTwelveAndAHalf, "x");
  ASSERT_EQ(Execute(), NDS_RET_OK) << fb_.NdsTxt;
  // A duplicate key may be forgiven by the movers; a failed check never.
  Put(1, "again", kTwelveAndAHalf, "x");
  EXPECT_EQ(Execute(), NDS_RET_EDS_PKDUP);
  EXPECT_EQ(fb_.ICode, 1);
  Put(2, "negative", kMinusOne, "x");
  EXPECT_EQ(Execute(), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(fb_.ICode, 2290);
  Commit();
  NDS_FEEDBACK fb = PrivateFeedback();
  Eds_StmFree(&psm_, &fb, 0);

  // An update of no row answers 1/1; the alternate insert then adds it.
  ASSERT_EQ(Prepare("UPDATE X SET name = :1, c = :2, amount = :3, d = :4, l = :5 WHERE id = :6 "
                    "returning l into :7",
                    MDS_RRS_OPER_UPDATE_INSERT, MDS_RRS_MOD_PKD, kInsert),
            NDS_RET_OK)
      << fb_.NdsTxt;
  Put(9, "nine", kTwelveAndAHalf, "lob of nine");
  EXPECT_EQ(Execute(), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  fb_ = PrivateFeedback();
  EXPECT_EQ(Eds_StmExecuteAlt(&psm_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(psm_.AltRowCount, 1);
  Put(1, "uno", kTwelveAndAHalf, "lob of one");
  EXPECT_EQ(Execute(), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  EXPECT_EQ(Read("select name || ':' || l from \"alice.X\" where id = 9"), "nine:lob of nine");
  EXPECT_EQ(Read("select name || ':' || l from \"alice.X\" where id = 1"), "uno:lob of one");
}

TEST_F(OracleStatements, ARefusedValueStopsTheExecution) {
  OciSeam seam;
  ASSERT_EQ(Prepare(kInsert, MDS_RRS_OPER_INSERT, 0), NDS_RET_OK) << fb_.NdsTxt;
  Put(1, "one", kTwelveAndAHalf, "x");
  list_.handle()->state = MDS_LOB_PUT;
  const int executions = seam.calls(OciCall::kStmtExecute);
  EXPECT_EQ(Execute(), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=6 ADT=146 LOB.STATE_PUT");
  EXPECT_EQ(seam.calls(OciCall::kStmtExecute), executions);
}

TEST_F(OracleStatements, AListFailingMidLobAnswers302AndLeavesNoCutLob) {
  ASSERT_EQ(Prepare(kInsert, MDS_RRS_OPER_INSERT, 0), NDS_RET_OK) << fb_.NdsTxt;
  struct Case {
    int32_t code;
    int32_t warning;
  };
  // A failing read, and an end of data before the LOB's length.
  for (const Case c : {Case{NDS_RET_WARN, NDS_RET_WARN_EOD}, Case{318, 0}}) {
    Put(1, "one", kTwelveAndAHalf, std::string(100000, 'z'));
    list_.readFailAfter = 1;
    list_.readFailCode = c.code;
    list_.readFailWarning = c.warning;
    EXPECT_EQ(Execute(), NDS_RET_PSMGETLOB) << c.code;
    EXPECT_EQ(fb_.ICode, c.code);
    list_.readFailAfter = -1;
    list_.reads = 0;
    Rollback();
    EXPECT_EQ(Read("select count(*) from \"alice.X\""), "0");
  }
}

class OracleQueries : public OracleStatements {
 protected:
  void TearDown() override {
    if (qry_.Head.FMTID != 0) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Eds_QryFree(&qry_, &fb, 0);
    }
    OracleStatements::TearDown();
  }
  void Insert(int32_t id, const char* name, std::string lob, bool nullLob = false) {
    if (psm_.Head.FMTID == 0) {
      ASSERT_EQ(Prepare(kInsert, MDS_RRS_OPER_INSERT, 0), NDS_RET_OK) << fb_.NdsTxt;
    }
    Put(id, name, kTwelveAndAHalf, std::move(lob), nullLob);
    ASSERT_EQ(Execute(), NDS_RET_OK) << fb_.NdsTxt;
  }
  // `select`: the query's own text; empty: the table's columns in order.
  int32_t Open(bool update, const std::string& select = "") {
    select_ = !select.empty() ? select
              : update        ? "SELECT id, name, c, amount, d, l FROM X FOR UPDATE"
                              : "SELECT id, name, c, amount, d, l FROM X ORDER BY id";
    MDS_RRS_TBL* t = row_.table();
    t->EdsSrc = {static_cast<int32_t>(select_.size()), select_.data()};
    t->EdsSrcPUPD = {static_cast<int32_t>(update_.size()), update_.data()};
    t->EdsSrcPDEL = {static_cast<int32_t>(delete_.size()), delete_.data()};
    t->cntLobCol = 1;
    qry_ = SES_QRY_DSC{};
    qry_.Head.FMTID = SES_QRY_DSC_FMTID;
    qry_.Head.pSes = con_->pSes;
    qry_.Head.Flags = NDS_QRY_HAS_LOBS | (update ? NDS_QRY_UPDATE : 0);
    qry_.pRTbl = t;
    qry_.RtblKind = 3;
    fb_ = PrivateFeedback();
    if (int32_t rc = Eds_QryPrepare(&qry_, &fb_, 0)) return rc;
    return Eds_QryOpen(&qry_, &fb_, 0);
  }
  int32_t Fetch() {
    fb_ = PrivateFeedback();
    return Eds_QryFetch(&qry_, &fb_, 0);
  }

  std::string select_;
  std::string update_ =
      "UPDATE X SET name = :1, c = :2, amount = :3, d = :4, l = :5 WHERE ROWID = :RID "
      "returning l into :R0001";
  std::string delete_ = "DELETE FROM X WHERE ROWID = :RID";
  SES_QRY_DSC qry_{};
};

TEST_F(OracleQueries, RowsComeBackInPlaceWithNullsAndLobsOfEverySize) {
  const std::size_t kSizes[] = {0, 32704, 32705, 1048576};
  std::vector<std::string> lobs;
  for (std::size_t i = 0; i < 4; ++i) {
    std::string lob;
    for (std::size_t k = 0; k < kSizes[i]; ++k) lob.push_back("pqrstuv"[(k + i) % 7]);
    lobs.push_back(lob);
    Insert(static_cast<int32_t>(i + 1), i == 1 ? nullptr : "n", lob);
  }
  Insert(5, "n", "", true);
  Commit();
  ASSERT_EQ(Open(false), NDS_RET_OK) << fb_.NdsTxt;
  for (int32_t id = 1; id <= 5; ++id) {
    ASSERT_EQ(Fetch(), NDS_RET_OK) << id << " " << fb_.NdsTxt;
    EXPECT_EQ(row_.Value<int32_t>(0), id);
    EXPECT_EQ(row_.IsNull(1), id == 2) << id;
    if (id != 2) {
      EXPECT_EQ(row_.Varying(1), "n");
    }
    EXPECT_EQ(row_.Bytes(2, 10), "xy        ");
    EXPECT_EQ(row_.Bytes(3, 4), kTwelveAndAHalf);
    EXPECT_EQ(row_.Bytes(4, 7), kDate);
    EXPECT_EQ(row_.IsNull(5), id == 5) << id;
    if (id == 5) continue;
    EXPECT_EQ(mds::rowtable::LobSlotToken(row_.value(5)), list_.handle()->token);
    EXPECT_EQ(list_.data.size(), lobs[id - 1].size()) << id;
    EXPECT_TRUE(list_.data == lobs[id - 1]) << id;
    EXPECT_EQ(list_.state(), MDS_LOB_EOL) << id;
  }
  EXPECT_EQ(qry_.Head.RowCount, 5);
  // The end, and every later fetch, answers 1 with warning 2.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Fetch(), NDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  }
}

// A value shorter than its fixed-character column (a ROWID's text in the
// store's CHAR(23)) comes back blank-padded, as a fixed CHAR is: never
// padded with the zeros the row buffer was cleared to.
TEST_F(OracleQueries, AShortValueInAFixedCharacterColumnComesBackBlankPadded) {
  Insert(1, "one", "lob");
  Commit();
  ASSERT_EQ(Open(false, "SELECT id, name, RTRIM(c), amount, d, l FROM X ORDER BY id"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  ASSERT_EQ(Fetch(), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(row_.Bytes(2, 10), "xy        ");
}

TEST_F(OracleQueries, AFetchedRowWithACutValueIsKeptWholeAndSaysSo) {
  Insert(1, "short", "lob");
  Commit();
  ASSERT_EQ(RunOnSession(con_, "UPDATE X SET name = '" + std::string(40, 'w') + "' WHERE id = 1"),
            OCI_SUCCESS);
  ASSERT_EQ(Open(false), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Fetch(), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, 3);
  EXPECT_STREQ(fb_.NdsWrn, "COL=2 VARCHAR cut");
  EXPECT_EQ(row_.Varying(1), std::string(30, 'w'));
  EXPECT_EQ(list_.data, "lob");
  EXPECT_EQ(qry_.Head.RowCount, 1);
  EXPECT_FALSE(SessionDiags(con_->pSes).empty());
}

TEST_F(OracleQueries, PositionedWorkActsOnTheRowFetchedLast) {
  Insert(1, "one", "first");
  Insert(2, "two", "second");
  Insert(3, "three", "third");
  Commit();
  ASSERT_EQ(Open(true), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Fetch(), NDS_RET_OK) << fb_.NdsTxt;
  // The current row gets a 1 MiB CLOB through the returned locator.
  row_.PutVarying(1, "uno");
  list_.data = std::string(1048576, 'm');
  list_.handle()->length = 1048576;
  list_.handle()->state = MDS_LOB_EOL;
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryUpdate(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Fetch(), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(row_.Value<int32_t>(0), 2);
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryDelete(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  // The row is gone: deleting it again touches nothing.
  fb_ = PrivateFeedback();
  EXPECT_EQ(Eds_QryDelete(&qry_, &fb_, 0), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  Commit();
  EXPECT_EQ(Read("select name || ':' || length(l) from \"alice.X\" where id = 1"), "uno:1048576");
  EXPECT_EQ(Read("select count(*) from \"alice.X\" where id = 2"), "0");
  EXPECT_EQ(Read("select name || ':' || l from \"alice.X\" where id = 3"), "three:third");
}

// Before each fetch a LOB list is reset only when a stored row took its
// LOB; any other is purged, so its segments go and the fetch can write it
// again. A reset that fails ends the fetch and leaves a stored row's LOB
// as it was.
TEST_F(OracleQueries, AFetchResetsOnlyAListAStoredRowTookAndPurgesTheRest) {
  struct Case {
    const char* label;
    uint16_t state;  // the list's state before the fetch
    int32_t action;  // the first control action the fetch asks
  };
  const Case kCases[] = {
      {"taken by a stored row", MDS_LOB_ROW, MDS_LOB_RESET},
      {"finished, taken by no row", MDS_LOB_EOL, MDS_LOB_PURGE},
      {"finished and read by a target", MDS_LOB_EOD, MDS_LOB_PURGE},
      {"half written", MDS_LOB_PUT, MDS_LOB_PURGE},
  };
  for (int32_t id = 1; id <= 5; ++id) Insert(id, "n", "lob");
  Commit();
  ASSERT_EQ(Open(false), NDS_RET_OK) << fb_.NdsTxt;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    list_.handle()->state = c.state;
    list_.actions.clear();
    ASSERT_EQ(Fetch(), NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_FALSE(list_.actions.empty());
    EXPECT_EQ(list_.actions.front(), c.action);
    EXPECT_EQ(list_.data, "lob");
  }
  list_.handle()->state = MDS_LOB_ROW;
  list_.actions.clear();
  list_.controlFailAction = MDS_LOB_RESET;
  EXPECT_EQ(Fetch(), NDS_RET_QRYRESETLOB);
  EXPECT_EQ(list_.actions, std::vector<int32_t>{MDS_LOB_RESET});
}

// Positioned work stays within one unit of work: after a commit, the next
// fetch of a FOR UPDATE cursor answers the client's ORA-01002 and
// delivers no row, so no later positioned statement can name a row the
// commit released.
TEST_F(OracleQueries, AForUpdateCursorFetchedAfterACommitAnswers1002) {
  Insert(1, "one", "first");
  Insert(2, "two", "second");
  Commit();
  ASSERT_EQ(Open(true), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Fetch(), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(qry_.Head.RowCount, 1);
  Commit();
  EXPECT_EQ(Fetch(), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(fb_.ICode, 1002) << fb_.IntTxt;
  EXPECT_NE(std::string(fb_.IntTxt).find("ORA-01002"), std::string::npos) << fb_.IntTxt;
  EXPECT_EQ(qry_.Head.RowCount, 1);
}

// LONG RAW values streamed in pieces through the callbacks, both ways.
class OracleStreamed : public OracleTest {
 protected:
  void SetUp() override {
    OracleTest::SetUp();
    scratch_.MakeDatabase("db1.sqlite", "create table \"alice.Y\" (id integer primary key, r blob);");
    con_ = Connect();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    row_.col(1).pLobRead = list_.handle();
    lobs_ = {&row_.col(1)};
    MDS_RRS_TBL* t = row_.table();
    t->ppLobCols = lobs_.data();
    t->cntLobCol = 1;
    t->tarOper = MDS_RRS_OPER_INSERT;
    t->EdsTar = {static_cast<int32_t>(insert_.size()), insert_.data()};
    t->EdsSrc = {static_cast<int32_t>(select_.size()), select_.data()};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.pRTbl = t;
    psm_.RtblKind = 1;
    qry_.Head.FMTID = SES_QRY_DSC_FMTID;
    qry_.Head.pSes = con_->pSes;
    qry_.Head.Flags = NDS_QRY_HAS_LOBS;
    qry_.pRTbl = t;
    qry_.RtblKind = 1;
  }
  void TearDown() override {
    NDS_FEEDBACK fb = PrivateFeedback();
    if (psm_.Head.FMTID != 0) Eds_StmFree(&psm_, &fb, 0);
    if (qry_.Head.FMTID != 0) Eds_QryFree(&qry_, &fb, 0);
    if (con_ != nullptr) Disconnect(con_);
    OracleTest::TearDown();
  }
  int32_t Insert(int32_t id, std::string bytes, bool null = false) {
    row_.Clear();
    row_.PutValue(0, id);
    row_.SetNull(1, null);
    list_.data = std::move(bytes);
    list_.handle()->length = static_cast<uint32_t>(list_.data.size());
    list_.handle()->state = list_.data.empty() ? MDS_LOB_ACQ : MDS_LOB_EOL;
    fb_ = PrivateFeedback();
    return Eds_StmExecute(&psm_, &fb_, 0);
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }

  std::string insert_ = "INSERT INTO Y (id, r) VALUES (:1, :2)";
  std::string select_ = "SELECT id, r FROM Y ORDER BY id";
  NDS_CONN_HDL* con_ = nullptr;
  MemoryLobList list_;
  ExchangeRow row_{{{3, MDS_CAT_INTEGER, 4, kKey},
                    {150, MDS_CAT_LOB, 4, kNull | kLob | kColStreamed}}};
  std::vector<MDS_RRS_COL*> lobs_;
  SES_PSM_DSC psm_{};
  SES_QRY_DSC qry_{};
};

TEST_F(OracleStreamed, LongRawValuesOfEverySizeGoAndComeInPieces) {
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_StmPrepare(&psm_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  const std::size_t kSizes[] = {0, 32704, 32705, 1048576};
  std::vector<std::string> values;
  for (std::size_t i = 0; i < 4; ++i) {
    std::string v(kSizes[i], '\0');
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<char>((k * 7 + i) & 0xFF);
    values.push_back(v);
    ASSERT_EQ(Insert(static_cast<int32_t>(i + 1), v), NDS_RET_OK) << i << " " << fb_.NdsTxt;
  }
  ASSERT_EQ(Insert(5, "", true), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select length(r) from \"alice.Y\" where id = 4"),
            "1048576");
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryPrepare(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Eds_QryOpen(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  for (int32_t id = 1; id <= 5; ++id) {
    fb_ = PrivateFeedback();
    ASSERT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_OK) << id << " " << fb_.NdsTxt;
    EXPECT_EQ(row_.IsNull(1), id == 5);
    if (id == 5) continue;
    EXPECT_EQ(list_.data.size(), values[id - 1].size()) << id;
    EXPECT_TRUE(list_.data == values[id - 1]) << id;
  }
}

TEST_F(OracleStreamed, AListFailingMidValueAnswersTheStoresFailure) {
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_StmPrepare(&psm_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  // A parameter whose list fails, or ends, after one piece is not sent cut.
  for (const int32_t warning : {0, int32_t{NDS_RET_WARN_EOD}}) {
    list_.readFailAfter = 1;
    list_.readFailCode = warning == 0 ? 318 : NDS_RET_WARN;
    list_.readFailWarning = warning;
    EXPECT_EQ(Insert(1, std::string(100000, 'r')), NDS_RET_PSMGETLOB) << warning;
    EXPECT_EQ(fb_.ICode, warning == 0 ? 318 : NDS_RET_PSMGETLOB);
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnAbort(con_->pSes, &fb, 0), NDS_RET_OK);
    EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from \"alice.Y\""), "0");
    list_.readFailAfter = -1;
    list_.reads = 0;
  }
  ASSERT_EQ(Insert(1, std::string(100000, 'r')), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  // A fetched piece the list refuses ends the fetch with 405.
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryPrepare(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Eds_QryOpen(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  list_.writeFailAt = 1;
  fb_ = PrivateFeedback();
  EXPECT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_QRYPUTLOB) << fb_.NdsTxt;
}

}  // namespace
}  // namespace nds::oracle::testing
