// The Oracle back end's binding and defines: what OCI is handed, through a
// recording import table on a connected session (positions across groups,
// types and sizes, refusals, the values set before each execution), then
// rows that go in and come back through the stand-in client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/oracle/data_exchange.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/testing/oracle_fixture.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"

namespace nds::oracle::testing {
namespace {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

// Shorthands for the column options used in the row specs below.
constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kKey = MDS_COLOPT_KEY;

// One recorded OCIBindByPos or OCIDefineByPos call: the statement, position, value address, size,
// external type and mode OCI was handed.
struct Bound {
  OCIStmt* statement;
  ub4 position;
  void* value;
  sb4 size;
  ub2 type;
  ub4 mode;
};
// These are shared by the recording imports and cleared in SetUp before each test.
std::vector<Bound> binds;
std::vector<Bound> defines;
int dynamicBinds = 0;
int dynamicDefines = 0;

// Records the bind and returns a non-null placeholder bind handle; the indicator, length and
// iteration arguments are ignored.
sword RecordBind(OCIStmt* s, OCIBind** b, OCIError*, ub4 pos, void* v, sb4 size, ub2 type, void*,
                 ub2*, ub2*, ub4, ub4*, ub4 mode) {
  *b = reinterpret_cast<OCIBind*>(0x1);
  binds.push_back({s, pos, v, size, type, mode});
  return OCI_SUCCESS;
}
sword RecordDefine(OCIStmt* s, OCIDefine** d, OCIError*, ub4 pos, void* v, sb4 size, ub2 type,
                   void*, ub2*, ub2*, ub4 mode) {
  *d = reinterpret_cast<OCIDefine*>(0x1);
  defines.push_back({s, pos, v, size, type, mode});
  return OCI_SUCCESS;
}
// Accepts every attribute set, so no binding or define fails on an attribute.
sword AcceptAttr(void*, ub4, void*, ub4, ub4, OCIError*) { return OCI_SUCCESS; }
// Only counts the call; the callbacks handed over are not kept.
sword RecordBindDynamic(OCIBind*, OCIError*, void*, OCICallbackInBind, void*, OCICallbackOutBind) {
  ++dynamicBinds;
  return OCI_SUCCESS;
}
sword RecordDefineDynamic(OCIDefine*, OCIError*, void*, OCICallbackDefine) {
  ++dynamicDefines;
  return OCI_SUCCESS;
}

// Two distinct statement pointers show whether a recorded bind went to the statement or query, or
// to the query's update statement.
OCIStmt* const kStatement = reinterpret_cast<OCIStmt*>(0x51);
OCIStmt* const kUpdate = reinterpret_cast<OCIStmt*>(0x52);

class OracleBinding : public OracleTest {
 protected:
  // The fixture connects with the real imports before swapping in the recorders. TearDown restores
  // the saved imports before Disconnect, so the disconnect runs on the originals.
  void SetUp() override {
    OracleTest::SetUp();
    con_ = Connect();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    saved_ = Imports();
    Imports().OCIBindByPos = &RecordBind;
    Imports().OCIDefineByPos = &RecordDefine;
    Imports().OCIAttrSet = &AcceptAttr;
    Imports().OCIBindDynamic = &RecordBindDynamic;
    Imports().OCIDefineDynamic = &RecordDefineDynamic;
    binds.clear();
    defines.clear();
    dynamicBinds = dynamicDefines = 0;
  }
  void TearDown() override {
    ReleaseAreas(areas_);
    Imports() = saved_;
    if (con_ != nullptr) Disconnect(con_);
    OracleTest::TearDown();
  }

  // A prepared statement on `row` whose target is `oper` (by key when
  // `byKey`), with the key columns listed in key order.
  SES_PSM_DSC& Statement(ExchangeRow& row, uint32_t oper, bool byKey, int16_t kind = 1) {
    // Builds a descriptor whose Oracle block points at kStatement and at fresh areas; the previous
    // areas are released first, so only one set is alive.
    MDS_RRS_TBL* t = row.table();
    t->tarOper = oper;
    t->tarMods = byKey ? MDS_RRS_MOD_PKD : 0;
    Index(row);
    psm_ = SES_PSM_DSC{};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.pRTbl = t;
    psm_.RtblKind = kind;
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm_.EdlPsm);
    block->statement = kStatement;
    ReleaseAreas(areas_);
    areas_ = block->areas = MakeAreas(t);
    return psm_;
  }
  // Works like Statement, but the query runs on kStatement and its update statement on kUpdate.
  SES_QRY_DSC& Query(ExchangeRow& row, int16_t kind = 1) {
    Index(row);
    qry_ = SES_QRY_DSC{};
    qry_.Head.FMTID = SES_QRY_DSC_FMTID;
    qry_.Head.pSes = con_->pSes;
    qry_.pRTbl = row.table();
    qry_.RtblKind = kind;
    auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry_.EdlQry);
    block->query = kStatement;
    block->updateStatement = kUpdate;
    ReleaseAreas(areas_);
    areas_ = block->areas = MakeAreas(row.table());
    return qry_;
  }
  // Points the table's key and LOB column lists into keys_ and lobs_, which must outlive every
  // binding call made on the table.
  void Index(ExchangeRow& row) {
    MDS_RRS_TBL* t = row.table();
    keys_.clear();
    lobs_.clear();
    for (uint16_t i = 0; i < t->vcolCnt; ++i) {
      if ((row.col(i).options & kKey) != 0) keys_.push_back(&row.col(i));
      if ((row.col(i).options & kLob) != 0) lobs_.push_back(&row.col(i));
    }
    t->cntPkdCol = static_cast<uint16_t>(keys_.size());
    t->ppKeyCols = keys_.data();
    t->ppLobCols = lobs_.data();
  }
  // Resets the feedback on each call, so every assertion reads only that call's item.
  int32_t Bind(void* dsc, uint32_t selector = 0) {
    fb_ = PrivateFeedback();
    return EdsOra_BindParms(con_->pSes, dsc, &fb_, selector);
  }
  int32_t Values(void* dsc, uint32_t selector = 0) {
    fb_ = PrivateFeedback();
    return EdsOra_BindValues(con_->pSes, dsc, &fb_, selector);
  }
  // Returns the positions in the order the binds were made.
  static std::vector<ub4> Positions() {
    std::vector<ub4> out;
    for (const Bound& b : binds) out.push_back(b.position);
    return out;
  }
  BindArea& Area(std::size_t column) { return areas_->primary[column]; }

  NDS_CONN_HDL* con_ = nullptr;
  OciImports saved_{};
  ExchangeAreas* areas_ = nullptr;
  SES_PSM_DSC psm_{};
  SES_QRY_DSC qry_{};
  std::vector<MDS_RRS_COL*> keys_, lobs_;
};

// A key integer, a nullable varying text of 30 and a fixed text of 10.
const std::vector<ColumnSpec> kRow = {
    {3, MDS_CAT_INTEGER, 4, kKey},
    {131, MDS_CAT_VARCHAR, 30, kNull | kVary},
    {111, MDS_CAT_CHAR, 10},
};

// Insert binds all three columns in column order, update by key binds the other columns first and
// the key last, and delete by key binds only the key. The varying size 32 is 30 bytes plus a
// two-byte length prefix.
TEST_F(OracleBinding, PositionsRunOnAcrossTheGroupsEachTargetBinds) {
  struct Case {
    const char* label;
    uint32_t oper;
    bool byKey;
    std::vector<ub4> positions;
    std::vector<ub2> types;  // in position order
    std::vector<sb4> sizes;
  };
  const Case kCases[] = {
      {"insert", MDS_RRS_OPER_INSERT, false, {1, 2, 3}, {SQLT_INT, SQLT_VCS, SQLT_AFC}, {4, 32, 10}},
      // The other columns are set; the key names the row last.
      {"update by key", MDS_RRS_OPER_UPDATE, true, {1, 2, 3}, {SQLT_VCS, SQLT_AFC, SQLT_INT},
       {32, 10, 4}},
      {"delete by key", MDS_RRS_OPER_DELETE, true, {1}, {SQLT_INT}, {4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ExchangeRow row(kRow);
    binds.clear();
    SES_PSM_DSC& psm = Statement(row, c.oper, c.byKey);
    ASSERT_EQ(Bind(&psm), NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_EQ(Positions(), c.positions);
    ASSERT_EQ(binds.size(), c.types.size());
    for (std::size_t i = 0; i < binds.size(); ++i) {
      EXPECT_EQ(binds[i].type, c.types[i]) << i;
      EXPECT_EQ(binds[i].size, c.sizes[i]) << i;
      EXPECT_EQ(binds[i].mode, ub4{OCI_DEFAULT}) << i;
    }
    EXPECT_NE(psm.Head.Flags & kDscParmsBound, 0u);
  }
}

// A delete that is not by key chooses no parameter group, so binding answers -1 with No Mode and
// binds nothing.
TEST_F(OracleBinding, AStatementThatChoosesNoParametersAnswersNoMode) {
  ExchangeRow row(kRow);
  SES_PSM_DSC& psm = Statement(row, MDS_RRS_OPER_DELETE, false);
  EXPECT_EQ(Bind(&psm), -1);
  EXPECT_EQ(ItemOf(fb_), "No Mode");
  EXPECT_TRUE(binds.empty());
  // A query's text names no parameters.
  EXPECT_EQ(Bind(&Query(row), kSelectKeys), -1);
  EXPECT_EQ(ItemOf(fb_), "No Mode");
}

// Query kind 3 with the update selector: positions 1 and 2 are the SET values and position 4 is
// the RETURNING LOB, while position 3, :RID, is not bound by this call.
TEST_F(OracleBinding, TheUpdateStatementsReturningListIsNumberedAfterRid) {
  MemoryLobList list("clob");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey},
                   {131, MDS_CAT_VARCHAR, 30, kNull | kVary},
                   {146, MDS_CAT_LOB, 4, kNull | kLob}});
  row.col(2).pLobRead = list.handle();
  row.table()->cntLobCol = 1;
  SES_QRY_DSC& qry = Query(row, 3);
  // update T set "B" = :H0002, "L" = :H0003 WHERE ROWID = :RID returning "L" into :R0001
  ASSERT_EQ(Bind(&qry, kSelectUpdate), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Positions(), (std::vector<ub4>{1, 2, 4}));
  ASSERT_EQ(binds.size(), 3u);
  for (const Bound& b : binds) EXPECT_EQ(b.statement, kUpdate);
  // The LOB goes in empty and comes back as a locator to write through.
  EXPECT_EQ(binds[1].value, &ConnectionOf(con_->pSes)->emptyLob);
  EXPECT_EQ(binds[1].size, static_cast<sb4>(sizeof(void*)));
  EXPECT_EQ(binds[1].mode, ub4{OCI_DEFAULT});
  // The RETURNING LOB has no buffer at bind time. It is bound with data at exec and a dynamic bind
  // whose out-callback hands OCI the area's locator, which has just been allocated.
  EXPECT_EQ(binds[2].value, nullptr);
  EXPECT_EQ(binds[2].type, SQLT_CLOB);
  EXPECT_EQ(binds[2].mode, ub4{OCI_DATA_AT_EXEC});
  EXPECT_EQ(dynamicBinds, 1);
  EXPECT_NE(Area(2).locator, nullptr);
  EXPECT_NE(qry.Head.Flags & kDscUpdateParmsBound, 0u);
}

// Each refusal names sequence number 2, the column's type and the reason, once from binding (ADT)
// and once from defining (Adt).
TEST_F(OracleBinding, RefusedColumnsNameTheirPositionTypeAndReason) {
  MemoryLobList list;
  struct Case {
    ColumnSpec column;
    bool withList;
    const char* bindItem;
    const char* defineItem;
  };
  const Case kCases[] = {
      {{149, MDS_CAT_LOB, 4, kLob}, true, "SeqNo=2 ADT=149 NOSUPP", "SeqNo=2 Adt=149 NOSUPP"},
      {{1, MDS_CAT_INTEGER, 1}, true, "SeqNo=2 ADT=1 UNKNOWN", "SeqNo=2 Adt=1 UNKNOWN"},
      {{146, MDS_CAT_LOB, 4, kLob}, false, "SeqNo=2 ADT=146 NO_MDS_LOBL",
       "SeqNo=2 Adt=146 NO_MDS_LOBL"},
  };
  for (const Case& c : kCases) {
    ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey}, c.column});
    if (c.withList) row.col(1).pLobRead = list.handle();
    EXPECT_EQ(Bind(&Statement(row, MDS_RRS_OPER_INSERT, false)), NDS_RET_EDS_DTYPE);
    EXPECT_EQ(ItemOf(fb_), c.bindItem);
    fb_ = PrivateFeedback();
    EXPECT_EQ(EdsOra_DefineCols(con_->pSes, &Query(row), &fb_, 0), NDS_RET_EDS_DTYPE);
    EXPECT_EQ(ItemOf(fb_), c.defineItem);
  }
}

// A streamed LOB binds as SQLT_LNG with data at exec and one dynamic bind. Each later Values call
// refreshes the indicators and the LOB area from the row.
TEST_F(OracleBinding, ValuesAreSetBeforeEachExecution) {
  MemoryLobList list("abc");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey},
                   {131, MDS_CAT_VARCHAR, 30, kNull | kVary},
                   {146, MDS_CAT_LOB, 4, kNull | kLob | kColStreamed}});
  row.col(2).pLobRead = list.handle();
  row.table()->cntLobCol = 1;
  SES_PSM_DSC& psm = Statement(row, MDS_RRS_OPER_INSERT, false);
  ASSERT_EQ(Bind(&psm), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(binds[2].type, SQLT_LNG);
  EXPECT_EQ(binds[2].mode, ub4{OCI_DATA_AT_EXEC});
  EXPECT_EQ(dynamicBinds, 1);

  // A null goes with -1 whatever the buffer holds; a varying value with
  // its prefix; a streamed LOB with its length and its first piece.
  row.SetNull(1, true);
  row.PutVarying(1, "left over");
  ASSERT_EQ(Values(&psm), NDS_RET_OK);
  EXPECT_EQ(Area(1).indicator, -1);
  row.SetNull(1, false);
  row.PutVarying(1, "xyz");
  ASSERT_EQ(Values(&psm), NDS_RET_OK);
  // The indicator 3 is the length of xyz. The LOB area takes the three bytes of the list's abc and
  // is set to send its first piece, with the feedback wired in for the callbacks.
  EXPECT_EQ(Area(1).indicator, 3);
  EXPECT_EQ(Area(2).size, 3u);
  EXPECT_EQ(Area(2).pieceState, OCI_FIRST_PIECE);
  EXPECT_EQ(Area(2).feedback, &fb_);

  // A list still being written, or gone, stops the execution.
  row.col(2).pLobRead->state = MDS_LOB_PUT;
  EXPECT_EQ(Values(&psm), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=3 ADT=146 LOB.STATE_PUT");
  row.col(2).pLobRead->state = MDS_LOB_EOL;
  // With the list's rewind control made to fail, positioning the list for reading answers
  // NDS_RET_PSMRESETLOB.
  list.controlFailAction = MDS_LOB_REWIND;
  EXPECT_EQ(Values(&psm), NDS_RET_PSMRESETLOB);
  list.controlFailAction = 0;
  row.col(2).pLobRead = nullptr;
  EXPECT_EQ(Values(&psm), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=3 ADT=146 NO_MDS_LOBL");
}

// Each result column is defined by its own type. The fixed text gets SQLT_CHR, and the varying
// binary gets SQLT_VBI with 18 bytes, its 16 plus the prefix. The LOB read by locator goes into
// its define area, and the streamed LOB gets SQLT_LBI with no buffer and dynamic fetch.
TEST_F(OracleBinding, ResultColumnsAreDefinedByTheirOwnTypes) {
  MemoryLobList streamed, byLocator;
  ExchangeRow row({{111, MDS_CAT_CHAR, 10},
                   {126, MDS_CAT_VARBINARY, 16, kNull | kVary},
                   {150, MDS_CAT_LOB, 4, kNull | kLob},
                   {150, MDS_CAT_LOB, 4, kNull | kLob | kColStreamed}});
  row.col(2).pLobRead = byLocator.handle();
  row.col(3).pLobRead = streamed.handle();
  streamed.handle()->exchangeLength = 77;
  SES_QRY_DSC& qry = Query(row);
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsOra_DefineCols(con_->pSes, &qry, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(defines.size(), 4u);
  EXPECT_EQ(defines[0].type, SQLT_CHR);
  EXPECT_EQ(defines[1].type, SQLT_VBI);
  EXPECT_EQ(defines[1].size, 18);
  EXPECT_EQ(defines[2].type, SQLT_BLOB);
  EXPECT_EQ(defines[2].value, &areas_->define[2].locator);
  EXPECT_NE(areas_->define[2].locator, nullptr);
  EXPECT_EQ(defines[3].type, SQLT_LBI);
  EXPECT_EQ(defines[3].value, nullptr);
  EXPECT_EQ(defines[3].mode, ub4{OCI_DYNAMIC_FETCH});
  EXPECT_EQ(dynamicDefines, 1);
  // Defining resets the streamed list's exchange length from 77 to 0.
  EXPECT_EQ(streamed.handle()->exchangeLength, 0);
  EXPECT_NE(qry.Head.Flags & kDscLobsDefined, 0u);
}

}  // namespace
}  // namespace nds::oracle::testing
