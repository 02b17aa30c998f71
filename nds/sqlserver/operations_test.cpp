// The SQL Server back end's command, statement, procedure and query
// operations on SQLite's ODBC driver: real runs, and each failure row with
// its code, item and the function the diagnostics name, the failing call
// chosen through the import table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "nds/cli/odbc_func_names.h"
#include "nds/sqlserver/operation_steps.h"
#include "nds/sqlserver/operations.h"
#include "nds/testing/exchange_fixture.h"
#include "nds/testing/odbc_seam.h"
#include "nds/testing/verb_text.h"

namespace nds::testing {
namespace {

using sqlserver::EDL_QRY_DSC;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;

// ID (signed integer), NAME (nullable varying).
std::vector<ColumnSpec> RowColumns() {
  return {{3, 1, 4, 0x2}, {131, 12, 20, kVary | kNull, SQL_VARCHAR}};
}

// Counts of the client calls a test watches.
int executes = 0;
int fetches = 0;
SQLRETURN CountingExecute(SQLHSTMT stm) {
  ++executes;
  return ::SQLExecute(stm);
}
SQLRETURN CountingFetch(SQLHSTMT stm) {
  ++fetches;
  return ::SQLFetch(stm);
}
SQLRETURN Fails(SQLHSTMT) { return SQL_ERROR; }
SQLRETURN FailsCursorName(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) { return SQL_ERROR; }
SQLRETURN LongCursorName(SQLHSTMT, SQLCHAR* out, SQLSMALLINT room, SQLSMALLINT* length) {
  std::memset(out, 'c', static_cast<std::size_t>(room - 1));
  out[room - 1] = '\0';
  *length = 200;
  return SQL_SUCCESS_WITH_INFO;
}
SQLRETURN NoCursorName(SQLHSTMT, SQLCHAR* out, SQLSMALLINT, SQLSMALLINT* length) {
  out[0] = '\0';
  *length = 0;
  return SQL_SUCCESS;
}
int closes = 0;
SQLRETURN CountingFreeStmt(SQLHSTMT stm, SQLUSMALLINT option) {
  if (option == SQL_CLOSE) ++closes;
  return ::SQLFreeStmt(stm, option);
}
SQLRETURN FailsRowCount(SQLHSTMT, SQLLEN*) { return SQL_ERROR; }
SQLRETURN FailsPrepare(SQLHSTMT, SQLCHAR*, SQLINTEGER) { return SQL_ERROR; }
SQLHSTMT refusedReset = SQL_NULL_HSTMT;
SQLRETURN RefuseResetOn(SQLHSTMT stm, SQLUSMALLINT option) {
  if (stm == refusedReset && option == SQL_RESET_PARAMS) return SQL_ERROR;
  return ::SQLFreeStmt(stm, option);
}

class SqliteOperations : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    Open(kSqliteSource);
    Sql("DROP TABLE IF EXISTS OT");
    Sql("CREATE TABLE OT (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    Sql("INSERT INTO OT VALUES (1, 'one'), (2, 'two'), (3, NULL)");
    executes = fetches = 0;
  }

  int32_t Command(SES_STM_DSC& stm, std::string text, int32_t (*op)(SES_STM_DSC*, NDS_FEEDBACK*,
                                                                    uint32_t) = Eds_CmdExecute) {
    commandText_ = std::move(text);
    stm.Head.FMTID = SES_STM_DSC_FMTID;
    stm.Head.pSes = ses_;
    stm.pText = commandText_.data();
    stm.TextLen = static_cast<int32_t>(commandText_.size());
    fb_ = PrivateFeedback();
    return op(&stm, &fb_, 0);
  }
  template <typename Dsc>
  int32_t Op(int32_t (*op)(Dsc*, NDS_FEEDBACK*, uint32_t), Dsc& dsc, uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return op(&dsc, &fb_, flags);
  }
  // The API name the last diagnostic record of the session carries.
  std::string LastApi() {
    auto diags = SessionDiags(con_);
    return diags.empty() || diags.back()->pApiName == nullptr ? "" : diags.back()->pApiName;
  }
  std::string LastState() {
    auto diags = SessionDiags(con_);
    return diags.empty() ? "" : std::string(diags.back()->SqlState, 5);
  }
  std::string commandText_;
};

TEST_F(SqliteOperations, CommandsCountRowsAndASearchedUpdateOfNoRowLeavesTheCount) {
  SES_STM_DSC stm{};
  EXPECT_EQ(Command(stm, "UPDATE OT SET NAME = 'x' WHERE ID < 3"), NDS_RET_OK);
  auto* block = reinterpret_cast<sqlserver::EDL_STM_DSC*>(stm.EdlStm);
  EXPECT_EQ(block->FMTID, 0x26510008u);
  EXPECT_EQ(stm.Head.RowCount, 2);
  ASSERT_EQ(Op(Eds_CmdFree, stm), NDS_RET_OK);
  EXPECT_EQ(block->FMTID, 0u);
  EXPECT_EQ(block->statement, nullptr);

  stm.Head.RowCount = 7;
  EXPECT_EQ(Command(stm, "UPDATE OT SET NAME = 'x' WHERE ID = 99"), NDS_RET_OK);
  EXPECT_EQ(stm.Head.RowCount, 7);
  Op(Eds_CmdFree, stm);

  EXPECT_EQ(Command(stm, "UPDATE NOSUCH SET X = 1"), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(LastApi(), "SQLExecDirect");
  Op(Eds_CmdFree, stm);
}

using SqliteStatements = SqliteOperations;

TEST_F(SqliteStatements, PreparedInsertCountsItsRowAndADuplicateAnswers1016WithTheDriversRecord) {
  ExchangeRow row(RowColumns());
  ExchangeDescriptors d(ses_, row.table());
  VerbText insert("INSERT INTO OT (ID, NAME) VALUES (?, ?)");
  row.table()->EdsTar = insert.text;
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(d.psmBlock().FMTID, 0x27510008u);
  EXPECT_NE(d.psm.Head.Flags & sqlserver::kDscBound, 0u);

  row.PutValue<int32_t>(0, 10);
  row.PutVarying(1, "ten");
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK);
  EXPECT_EQ(fb_.ICode, 1);
  EXPECT_EQ(d.psm.Head.RowCount, 1);

  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(LastApi(), "SQLExecute");
  EXPECT_EQ(LastState(), "HY000");
  EXPECT_EQ(SessionDiags(con_).back()->NtvErr, 19);
  EXPECT_EQ(d.psm.Head.RowCount, 0);  // a failed execution affected no row

  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
  EXPECT_EQ(d.psm.Head.Flags, 0u);
  EXPECT_EQ(d.psmBlock().statement, nullptr);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  EXPECT_EQ(ReadBytes(dbc_, "SELECT NAME FROM OT WHERE ID = 10"), "ten");
}

TEST_F(SqliteStatements, AnUpdateOfNoRowAnswersNotFoundForTheAlternate) {
  ExchangeRow row(RowColumns());
  ExchangeDescriptors d(ses_, row.table());
  VerbText update("UPDATE OT SET ID = ?, NAME = ? WHERE ID = 99");
  row.table()->EdsTar = update.text;
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK);
  row.PutValue<int32_t>(0, 99);
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(Op(Eds_StmExecuteAlt, d.psm), NDS_RET_WARN);
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

TEST_F(SqliteStatements, AnUpdateOfAMissingRowInsertsItThroughTheAlternateOnItsOwnHandle) {
  ExchangeRow row(RowColumns());
  ExchangeDescriptors d(ses_, row.table());
  VerbText update("UPDATE OT SET NAME = ?2 WHERE ID = ?1");
  VerbText insert("INSERT INTO OT (ID, NAME) VALUES (?, ?)");
  row.table()->EdsTar = update.text;
  row.table()->EdsTarAINS = insert.text;
  d.psm.Head.Flags = NDS_PSM_HAS_ALT;
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_NE(d.psmBlock().alternate, nullptr);
  EXPECT_NE(d.psmBlock().alternate, d.psmBlock().statement);

  row.PutValue<int32_t>(0, 20);
  row.PutVarying(1, "twenty");
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_WARN);
  ASSERT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(Op(Eds_StmExecuteAlt, d.psm), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(d.psm.AltRowCount, 1);
  row.PutVarying(1, "again");
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK);
  EXPECT_EQ(d.psm.Head.RowCount, 1);

  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
  EXPECT_EQ(d.psmBlock().statement, nullptr);
  EXPECT_EQ(d.psmBlock().alternate, nullptr);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  EXPECT_EQ(ReadBytes(dbc_, "SELECT NAME FROM OT WHERE ID = 20"), "again");
}

TEST_F(SqliteStatements, ARefusedRefreshAnswersItsCodeWithoutExecuting) {
  ExchangeRow row({{3, 1, 4, 0x2}, {146, 15, 4, MDS_COLOPT_LOB}});
  MemoryLobList lob("abc");
  row.col(1).pLobRead = lob.handle();
  ExchangeDescriptors d(ses_, row.table());
  Sql("CREATE TABLE LT (ID INTEGER, B BLOB)");
  VerbText insert("INSERT INTO LT (ID, B) VALUES (?, ?)");
  row.table()->EdsTar = insert.text;
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK);
  ImportSwap swap;
  swap.calls().SQLExecute = &CountingExecute;
  row.col(1).pLobRead = nullptr;
  for (auto op : {Eds_StmExecute, Eds_StmExecuteAlt}) {
    EXPECT_EQ(Op(op, d.psm), NDS_RET_EDS_DTYPE);
    EXPECT_STREQ(fb_.NdsWrn, "COL=2 ADT=146 NO_MDS_LOBL");
  }
  EXPECT_EQ(executes, 0);
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

// The failure rows of the statement operations, each through one failing
// call, with the diagnostics the seam scripts.
struct StatementFault {
  const char* name;
  void (*fault)(OdbcSeam&, cli::CliImports&);
  int32_t (*op)(SES_PSM_DSC*, NDS_FEEDBACK*, uint32_t);
  int32_t code;
  const char* item;
  const char* api;  // of the diagnostic, or empty where there is none
};

TEST_F(SqliteStatements, FailureRows) {
  const StatementFault cases[] = {
      {"acquire",
       [](OdbcSeam& s, cli::CliImports&) { s.faults().allocHandleType = SQL_HANDLE_STMT; },
       Eds_StmPrepare, NDS_RET_EDS_STMACQ, "", ""},
      {"prepare", [](OdbcSeam&, cli::CliImports& c) { c.SQLPrepare = &FailsPrepare; },
       Eds_StmPrepare, NDS_RET_EDS_STMPREP, "", "SQLPrepare"},
      {"execute", [](OdbcSeam&, cli::CliImports& c) { c.SQLExecute = &Fails; },
       Eds_StmExecute, NDS_RET_EDS_STMEXEC, "", "SQLExecute"},
      {"row count", [](OdbcSeam&, cli::CliImports& c) { c.SQLRowCount = &FailsRowCount; },
       Eds_StmExecute, NDS_RET_EDS_STMEXEC, "", "SQLRowCount"},
      {"release",
       [](OdbcSeam& s, cli::CliImports&) { s.faults().freeStmtOption = SQL_RESET_PARAMS; },
       Eds_StmFree, NDS_RET_EDS_STMFREE, "RESET_PARAMS", "SQLFreeStmt"},
  };
  Disconnect(con_);
  con_ = nullptr;
  for (const StatementFault& c : cases) {
    SCOPED_TRACE(c.name);
    OdbcSeam seam;
    SqlServerTest::TearDown();
    Attach();  // the seam wraps the table the attachment loads
    Open(kSqliteSource);
    seam.ScriptDiagnostics({{"HY000", 1, "scripted"}});
    const int handlesBefore = seam.Live(SQL_HANDLE_STMT);
    ExchangeRow row(RowColumns());
    ExchangeDescriptors d(ses_, row.table());
    VerbText insert("INSERT INTO OT (ID, NAME) VALUES (?, ?)");
    row.table()->EdsTar = insert.text;
    row.PutValue<int32_t>(0, 50);
    if (c.op != Eds_StmPrepare) {
      ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK);
    }
    {
      ImportSwap swap;
      c.fault(seam, swap.calls());
      EXPECT_EQ(Op(c.op, d.psm), c.code);
      EXPECT_EQ(ItemOf(fb_), c.item);
      if (*c.api != '\0') EXPECT_EQ(LastApi(), c.api);
    }
    seam.faults() = {};
    if (d.psmBlock().FMTID != 0) Op(Eds_StmFree, d.psm);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), handlesBefore);
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    Disconnect(con_);
    con_ = nullptr;
  }
}

TEST_F(SqliteOperations, ProceduresAnswer9999AndWriteNoBlock) {
  SES_PRC_DSC prc{};
  std::memset(prc.EdlPrc, 0x5A, sizeof prc.EdlPrc);
  for (auto op : {Eds_PrcPrepare, Eds_PrcCall, Eds_PrcFree}) {
    EXPECT_EQ(Op(op, prc), NDS_RET_SRV_NSUP);
    EXPECT_EQ(fb_.RCode, NDS_RET_SRV_NSUP);
  }
  for (uint8_t b : prc.EdlPrc) ASSERT_EQ(b, 0x5A);
}

class SqliteQueries : public SqliteOperations {
 protected:
  void SetUp() override {
    SqliteOperations::SetUp();
    row_ = std::make_unique<ExchangeRow>(RowColumns());
    d_ = std::make_unique<ExchangeDescriptors>(ses_, row_->table());
    row_->table()->EdsSrc = select_.text;
  }
  void TearDown() override {
    if (d_ != nullptr && d_->qryBlock().FMTID != 0) Op(Eds_QryFree, d_->qry);
    d_.reset();
    row_.reset();
    SqliteOperations::TearDown();
  }
  SES_QRY_DSC& qry() { return d_->qry; }
  EDL_QRY_DSC& block() { return d_->qryBlock(); }
  // The framework's open and close around the back end's.
  int32_t OpenQuery() {
    const int32_t rc = Op(Eds_QryOpen, qry());
    if (rc == NDS_RET_OK) qry().Head.Flags |= NDS_QRY_OPEN;
    return rc;
  }
  int32_t Close() {
    qry().Head.Flags &= ~(NDS_QRY_OPEN | NDS_QRY_EOD);
    return Op(Eds_QryClose, qry());
  }
  VerbText select_{"SELECT ID, NAME FROM OT ORDER BY ID"};
  std::unique_ptr<ExchangeRow> row_;
  std::unique_ptr<ExchangeDescriptors> d_;
};

TEST_F(SqliteQueries, FetchesToTheEndThenAnswersEndOfDataWithoutTheDriverUntilReopened) {
  ASSERT_EQ(Op(Eds_QryPrepare, qry()), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(block().FMTID, 0x29510028u);
  ImportSwap swap;
  swap.calls().SQLFetch = &CountingFetch;
  ASSERT_EQ(OpenQuery(), NDS_RET_OK);
  for (int id = 1; id <= 3; ++id) {
    row_->PutValue<int32_t>(0, -1);
    ASSERT_EQ(Op(Eds_QryFetch, qry()), NDS_RET_OK);
    EXPECT_EQ(row_->Value<int32_t>(0), id);
    EXPECT_EQ(qry().Head.RowCount, id);
    EXPECT_EQ(fb_.ICode, 0);  // no diagnostic, no native error
  }
  EXPECT_EQ(row_->IsNull(1), true);
  EXPECT_EQ(Op(Eds_QryFetch, qry()), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(fetches, 4);
  EXPECT_EQ(Op(Eds_QryFetch, qry()), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(fetches, 4);

  ASSERT_EQ(Close(), NDS_RET_OK);
  ASSERT_EQ(OpenQuery(), NDS_RET_OK);
  EXPECT_EQ(qry().Head.RowCount, 0);
  ASSERT_EQ(Op(Eds_QryFetch, qry()), NDS_RET_OK);
  EXPECT_EQ(row_->Value<int32_t>(0), 1);
  EXPECT_EQ(row_->Varying(1), "one");
}

TEST_F(SqliteQueries, UpdateModeTextsHoldTheQuotedCursorNameAndFailWithTheDriversRecord) {
  VerbText update("UPDATE OT SET ID = ?, NAME = ? WHERE CURRENT OF ");
  VerbText remove("DELETE FROM OT WHERE CURRENT OF ");
  MDS_RRS_TBL* table = row_->table();
  table->EdsSrcPUPD = update.text;
  table->EdsSrcPUPDCursor = update.slot();
  table->EdsSrcPDEL = remove.text;
  table->EdsSrcPDELCursor = remove.slot();
  qry().Head.Flags |= NDS_QRY_UPDATE;
  ASSERT_EQ(Op(Eds_QryPrepare, qry(), NDS_QRY_UPDATE), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(qry().Head.Flags & 0x230200u, 0x230200u);
  const std::string name = block().cursorName;
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(update.whole(), "UPDATE OT SET ID = ?, NAME = ? WHERE CURRENT OF \"" + name + "\"");
  EXPECT_EQ(remove.whole(), "DELETE FROM OT WHERE CURRENT OF \"" + name + "\"");

  // SQLite's driver has no positioned statements: both answer its record.
  ASSERT_EQ(OpenQuery(), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryFetch, qry()), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryUpdate, qry()), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(LastState(), "HY000");
  EXPECT_EQ(Op(Eds_QryDelete, qry()), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(ItemOf(fb_), "CSR-DELETE");
  EXPECT_EQ(LastState(), "HY000");
}

TEST_F(SqliteQueries, AnOpenThatFindsNoCursorNameAnswersCsrNameAndLeavesTheQueryClosed) {
  VerbText update("UPDATE OT SET ID = ?, NAME = ? WHERE CURRENT OF ");
  row_->table()->EdsSrcPUPD = update.text;
  row_->table()->EdsSrcPUPDCursor = update.slot();
  qry().Head.Flags |= NDS_QRY_UPDATE;
  ImportSwap swap;
  swap.calls().SQLGetCursorName = &NoCursorName;
  swap.calls().SQLFreeStmt = &CountingFreeStmt;
  closes = 0;
  ASSERT_EQ(Op(Eds_QryPrepare, qry(), NDS_QRY_UPDATE), NDS_RET_OK);
  EXPECT_EQ(qry().Head.Flags & sqlserver::kDscUpdatePrepared, 0u);
  EXPECT_EQ(Op(Eds_QryOpen, qry()), NDS_RET_EDS_STMGET);
  EXPECT_EQ(ItemOf(fb_), "CSR-NAME");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(block().updateStatement, nullptr);
}

TEST_F(SqliteQueries, CursorNamesAreQuotedWithinTheirRoom) {
  char slot[MDS_RRS_CURSOR_NAME_ROOM + 1];
  std::memset(slot, '#', sizeof slot);
  EXPECT_EQ(sqlserver::QuoteCursorName("a\"b", slot), 6);
  EXPECT_STREQ(slot, "\"a\"\"b\"");
  const std::string fits(MDS_RRS_CURSOR_NAME_ROOM - 2, 'n');
  EXPECT_EQ(sqlserver::QuoteCursorName(fits, slot), static_cast<int>(MDS_RRS_CURSOR_NAME_ROOM));
  EXPECT_EQ(slot[MDS_RRS_CURSOR_NAME_ROOM], '\0');
  std::memset(slot, '#', sizeof slot);
  EXPECT_EQ(sqlserver::QuoteCursorName(fits + "n", slot), -1);
  EXPECT_EQ(slot[0], '#');
}

TEST_F(SqliteQueries, QryUpdateAnswersWhatHappened) {
  ASSERT_EQ(Op(Eds_QryPrepare, qry()), NDS_RET_OK);
  SQLHSTMT none = Prepare("UPDATE OT SET NAME = 'x' WHERE ID = 99");
  block().updateStatement = none;
  EXPECT_EQ(Op(Eds_QryUpdate, qry()), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  block().updateStatement = SQL_NULL_HSTMT;  // an invalid handle answers -2
  EXPECT_EQ(Op(Eds_QryUpdate, qry()), NDS_RET_EDS_STMEXEC);
}

TEST_F(SqliteQueries, FreeAnswersTheUpdateReleasesFailureThoughTheQuerysSucceeds) {
  ASSERT_EQ(Op(Eds_QryPrepare, qry()), NDS_RET_OK);
  SQLHSTMT update = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &update)));
  block().updateStatement = update;
  qry().Head.Flags |= sqlserver::kDscUpdateBound;
  refusedReset = update;
  ImportSwap swap;
  swap.calls().SQLFreeStmt = &RefuseResetOn;
  EXPECT_EQ(Op(Eds_QryFree, qry()), NDS_RET_EDS_STMFREE);
  EXPECT_EQ(ItemOf(fb_), "RESET_PARAMS");
  EXPECT_EQ(block().FMTID, 0u);
  EXPECT_EQ(block().query, nullptr);
  EXPECT_EQ(block().updateStatement, nullptr);
  EXPECT_EQ(qry().Head.Flags, 0u);
}

// The failure rows of the query operations, each through one failing call.
struct QueryFault {
  const char* name;
  void (*fault)(OdbcSeam&, cli::CliImports&);
  int32_t (*op)(SES_QRY_DSC*, NDS_FEEDBACK*, uint32_t);
  int32_t code;
  const char* item;
  const char* api;
};

TEST_F(SqliteQueries, FailureRows) {
  const QueryFault cases[] = {
      {"concurrency",
       [](OdbcSeam& s, cli::CliImports&) { s.faults().stmtAttribute = SQL_ATTR_CONCURRENCY; },
       Eds_QryPrepare, NDS_RET_EDS_STMSET, "CONCURRENCY", "SQLSetStmtAttr"},
      {"bind type",
       [](OdbcSeam& s, cli::CliImports&) { s.faults().stmtAttribute = SQL_ATTR_ROW_BIND_TYPE; },
       Eds_QryPrepare, NDS_RET_EDS_STMSET, "BIND_BY_COL", "SQLSetStmtAttr"},
      {"cursor name", [](OdbcSeam&, cli::CliImports& c) { c.SQLGetCursorName = &FailsCursorName; },
       Eds_QryPrepare, NDS_RET_EDS_STMGET, "CSR-NAME", "SQLGetCursorName"},
      {"cut cursor name",
       [](OdbcSeam&, cli::CliImports& c) { c.SQLGetCursorName = &LongCursorName; },
       Eds_QryPrepare, NDS_RET_EDS_STMGET, "CSR-NAME", "SQLGetCursorName"},
      {"open", [](OdbcSeam&, cli::CliImports& c) { c.SQLExecute = &Fails; },
       Eds_QryOpen, NDS_RET_EDS_STMEXEC, "CSR-EXECUTE", "SQLExecute"},
      {"fetch", [](OdbcSeam&, cli::CliImports& c) { c.SQLFetch = &Fails; },
       Eds_QryFetch, NDS_RET_EDS_STMEXEC, "", "SQLFetch"},
      {"close", [](OdbcSeam& s, cli::CliImports&) { s.faults().freeStmtOption = SQL_CLOSE; },
       Eds_QryClose, NDS_RET_EDS_STMFREE, "", "SQLFreeStmt"},
  };
  Disconnect(con_);
  con_ = nullptr;
  for (const QueryFault& c : cases) {
    SCOPED_TRACE(c.name);
    OdbcSeam seam;
    SqlServerTest::TearDown();
    Attach();  // the seam wraps the table the attachment loads
    Open(kSqliteSource);
    seam.ScriptDiagnostics({{"HY000", 1, "scripted"}});
    ExchangeDescriptors d(ses_, row_->table());
    if (c.op != Eds_QryPrepare) {
      ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK);
    }
    if (c.op == Eds_QryFetch) {
      ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK);
    }
    {
      ImportSwap swap;
      c.fault(seam, swap.calls());
      EXPECT_EQ(Op(c.op, d.qry), c.code);
      EXPECT_EQ(ItemOf(fb_), c.item);
      EXPECT_EQ(LastApi(), c.api);
    }
    seam.faults() = {};
    Op(Eds_QryFree, d.qry);
    Disconnect(con_);
    con_ = nullptr;
  }
}

}  // namespace
}  // namespace nds::testing
