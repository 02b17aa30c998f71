// Prepared statements on the stand-in: rows inserted in place with nulls,
// varying values and LOBs written through the RETURNING locator; what a
// duplicate key, a failed check and an update of no row answer; no
// execution after a refused value; a LOB list failing mid-LOB.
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

}  // namespace
}  // namespace nds::oracle::testing
