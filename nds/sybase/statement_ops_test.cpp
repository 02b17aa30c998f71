// Prepared statements on the Open Client stand-in through the back end's
// operations, over texts as the generator writes them: which columns are
// parameters and by which names, NULL and varying values, no row, a
// rejected row and the alternate insert; each read back with sqlite3.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mds/convert/img_cvtdesc.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/standin/ct/ct_profile.h"
#include "nds/sybase/sybase_fixture.h"
#include "nds/testing/exchange_row.h"
#include "spi/ds_records.h"

namespace nds::sybase::testing {
namespace {

// The store's INT: signed.
constexpr uint32_t kSigned = MDS_NDT_SIGNED;

using nds::testing::ExchangeRow;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kKey = MDS_COLOPT_KEY;

// id INT key, ident INT (identity), name VARCHAR(10) NULL, m MONEY NULL.
ExchangeRow* MakeRow() {
  return new ExchangeRow({{3, MDS_CAT_INTEGER, 4, kKey | kSigned},
                          {3, MDS_CAT_INTEGER, 4, MDS_COLOPT_IDENTITY | kSigned},
                          {131, MDS_CAT_VARCHAR, 10, kVary | kNull},
                          {27, MDS_CAT_DECIMAL, 8, kNull}});
}

class SybaseStatements : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    con_ = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    Command("create table s (id int primary key, ident int, name varchar(10), m money)");
    Command("insert into s values (1, 10, 'one', 1.5)");
    row_.reset(MakeRow());
    key_ = &row_->col(0);
    row_->col(0).keyPos = 1;
    row_->table()->ppKeyCols = &key_;
    row_->table()->cntPkdCol = 1;
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    SybaseTest::TearDown();
    seam_.reset();
  }
  void Command(const std::string& sql) {
    NDS_TOKEN tok{};
    fb_ = PrivateFeedback();
    ASSERT_EQ(Nds_CmdExecute(con_, static_cast<int32_t>(sql.size()), sql.c_str(), &tok, &fb_, 0),
              NDS_RET_OK)
        << sql << ": " << fb_.NdsTxt;
    NDS_FEEDBACK fb = PrivateFeedback();
    Nds_CmdFree(con_, tok, &fb, 0);
    Commit();
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK);
  }
  // A prepared statement of `text` (and `alternate`) for the row.
  int32_t Prepare(uint32_t oper, uint32_t state, const std::string& text,
                  const std::string& alternate = "") {
    text_ = text;
    alternate_ = alternate;
    MDS_RRS_TBL* table = row_->table();
    table->tarOper = oper;
    table->prepState = state;
    table->EdsTar = {static_cast<int32_t>(text_.size()), text_.data()};
    table->EdsTarAINS = {static_cast<int32_t>(alternate_.size()),
                         alternate_.empty() ? nullptr : alternate_.data()};
    psm_ = SES_PSM_DSC{};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.pRTbl = table;
    if (!alternate.empty()) psm_.Head.Flags |= NDS_PSM_HAS_ALT;
    return Op(Eds_StmPrepare);
  }
  int32_t Op(int32_t (*op)(SES_PSM_DSC*, NDS_FEEDBACK*, uint32_t)) {
    fb_ = PrivateFeedback();
    return op(&psm_, &fb_, 0);
  }
  void Values(int32_t id, int32_t ident, const char* name, int64_t money) {
    row_->Clear();
    row_->PutValue<int32_t>(0, id);
    row_->PutValue<int32_t>(1, ident);
    if (name == nullptr) {
      row_->SetNull(2, true);
    } else {
      row_->PutVarying(2, name);
    }
    const int32_t money_words[2] = {static_cast<int32_t>(money >> 32),
                                    static_cast<int32_t>(money & 0xFFFFFFFF)};
    std::memcpy(row_->value(3), money_words, 8);
  }
  std::string Rows() {
    // Each row's text made inside the subquery: a reader without the
    // client's collation does not select its MONEY column through one.
    return scratch_.ReadOne("db1.sqlite",
                            "select group_concat(r, ',') from (select id || ':' || "
                            "ifnull(ident, '-') || ':' || ifnull(name, '-') || ':' || "
                            "ifnull(m, '-') as r from s order by id)");
  }

  CtSeam& seam() { return *seam_; }

  NDS_CONN_HDL* con_ = nullptr;
  std::unique_ptr<ExchangeRow> row_;
  MDS_RRS_COL* key_ = nullptr;
  std::string text_, alternate_;
  SES_PSM_DSC psm_{};
};

TEST_F(SybaseStatements, AnInsertLeavingOutTheIdentityBindsTheColumnsItNames) {
  ASSERT_EQ(Prepare(MDS_RRS_OPER_INSERT, MDS_RRS_STATE_IDENTITY,
                    "insert into s (id, name, m) values (?, ?, ?)"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  Values(2, 99, "two", 25000);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(psm_.Head.RowCount, 1);
  Values(3, 99, nullptr, -10001);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  EXPECT_EQ(Rows(), "1:10:one:1.5,2:-:two:2.5,3:-:-:-1.0001");
}

// Statement names carry the connection's counter whole, to its last
// value: two statements prepared there never share a name.
TEST_F(SybaseStatements, NamesHoldTheCountersWholeRange) {
  ConnectionOf(con_->pSes)->nameCounter = UINT32_MAX - 2;
  const std::string insert = "insert into s (id, name, m) values (?, ?, ?)";
  ASSERT_EQ(Prepare(MDS_RRS_OPER_INSERT, MDS_RRS_STATE_IDENTITY, insert), NDS_RET_OK);
  EXPECT_STREQ(BlockOf(&psm_)->name, "S4294967294");
  SES_PSM_DSC first = psm_;
  ASSERT_EQ(Prepare(MDS_RRS_OPER_INSERT, MDS_RRS_STATE_IDENTITY, insert), NDS_RET_OK)
      << fb_.NdsTxt;
  EXPECT_STREQ(BlockOf(&psm_)->name, "S4294967295");
  Values(2, 0, "two", 0);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  psm_ = first;
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
}

TEST_F(SybaseStatements, UpdatesAndDeletesByKeyBindTheKeyLast) {
  ASSERT_EQ(Prepare(MDS_RRS_OPER_UPDATE, MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE,
                    "update s set ident = ?, name = ?, m = ? where id = ?"),
            NDS_RET_OK);
  Values(1, 11, "uno", 30000);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  // An update of no row says so, as the movers expect.
  Values(7, 11, "none", 0);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(psm_.Head.RowCount, 0);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  Commit();
  EXPECT_EQ(Rows(), "1:11:uno:3");

  // A delete binds the key alone.
  ASSERT_EQ(Prepare(MDS_RRS_OPER_DELETE, MDS_RRS_STATE_KEY_WHERE, "delete from s where id = ?"),
            NDS_RET_OK);
  Values(1, 0, "ignored", 0);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  Commit();
  EXPECT_EQ(Rows(), "<null>");  // no row left
}

TEST_F(SybaseStatements, TheAlternateInsertRunsItsOwnText) {
  ASSERT_EQ(Prepare(MDS_RRS_OPER_UPDATE, MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE,
                    "update s set ident = ?, name = ?, m = ? where id = ?",
                    "insert into s (id, ident, name, m) values (?, ?, ?, ?)"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  Values(5, 50, "five", 50000);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_WARN);
  EXPECT_EQ(Op(Eds_StmExecuteAlt), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(psm_.AltRowCount, 1);
  // Now the update finds it.
  Values(5, 51, "cinq", 50000);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  Commit();
  EXPECT_EQ(Rows(), "1:10:one:1.5,5:51:cinq:5");
}

TEST_F(SybaseStatements, NamedMarkersCarryTheGeneratorsOrdinals) {
  // A table with a LOB column the text leaves out: the generator names
  // its markers by each column's ordinal among all columns.
  Command("create table n (id int primary key, name varchar(10))");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey | kSigned},
                   {146, MDS_CAT_LOB, 4, MDS_COLOPT_LOB | MDS_COLOPT_NO_TEXT | kNull},
                   {131, MDS_CAT_VARCHAR, 10, kVary | kNull}});
  row_.reset();
  MDS_RRS_TBL* table = row.table();
  text_ = "insert into n (name, id) values (@H0003, @H0001)";
  table->tarOper = MDS_RRS_OPER_INSERT;
  table->EdsTar = {static_cast<int32_t>(text_.size()), text_.data()};
  psm_ = SES_PSM_DSC{};
  psm_.Head.FMTID = SES_PSM_DSC_FMTID;
  psm_.Head.pSes = con_->pSes;
  psm_.pRTbl = table;
  ASSERT_EQ(Op(Eds_StmPrepare), NDS_RET_OK) << fb_.NdsTxt;
  row.PutValue<int32_t>(0, 4);
  row.PutVarying(2, "four");
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  Commit();
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select id || ':' || name from n"), "4:four");
}

TEST_F(SybaseStatements, RejectedRowsAndBadValuesAnswerTheirCodes) {
  ASSERT_EQ(
      Prepare(MDS_RRS_OPER_INSERT, 0, "insert into s (id, ident, name, m) values (?, ?, ?, ?)"),
      NDS_RET_OK);
  Values(1, 0, "dup", 0);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(fb_.ICode, nds::standin::ct::kDuplicateKey) << fb_.NdsTxt;
  // A length prefix above the column's length is no value to send.
  Values(8, 0, "x", 0);
  const uint16_t too_long = 11;
  std::memcpy(row_->value(2), &too_long, 2);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=3 ADT=131 LENGTH");
  // A type the map refuses.
  row_->col(3).mdsAdt = 4;  // BIGINT
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  ASSERT_EQ(
      Prepare(MDS_RRS_OPER_INSERT, 0, "insert into s (id, ident, name, m) values (?, ?, ?, ?)"),
      NDS_RET_OK);
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=4 ADT=4 UNKNOWN");
  const int commands = seam().commands();
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  EXPECT_EQ(seam().commands(), commands - 1);
  Commit();
  EXPECT_EQ(Rows(), "1:10:one:1.5");
}

}  // namespace
}  // namespace nds::sybase::testing
