// Queries: the row table's EdsSrc text on the query handle, its result
// columns bound into the row buffer; in update mode a positioned update
// and delete of the current row on two further handles, their texts
// naming the query's cursor.
//
// The cursor name must be whole before a positioned text runs: a driver
// that names its cursor only once it executes (psqlODBC) has the
// positioned statements prepared by the first open.
#include <cstring>
#include <string_view>

#include "nds/cli/eds_answer.h"
#include "nds/cli/query_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/exchange_areas.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/operation_steps.h"
#include "nds/sqlserver/operations.h"

namespace {

using namespace nds::sqlserver;
using nds::cli::Answer;
using nds::cli::CliSucceeded;
using nds::cli::kDiagQryDelete;
using nds::cli::kDiagQryUpdate;
using nds::cli::kDiagStatement;

EDL_QRY_DSC* BlockOf(SES_QRY_DSC* qry) { return reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry); }
const nds::cli::CliImports& Call(const SES_QRY_DSC* qry) { return ImportsOf(qry->Head.pSes).calls; }

constexpr const char* kCursorNameItem = "CSR-NAME";

// The shared release reads these three.
static_assert(kDscBound == nds::cli::kQryColumnsBound &&
              kDscKeyParmsBound == nds::cli::kQryKeysBound &&
              kDscUpdateBound == nds::cli::kQryUpdateBound);

int32_t SetAttribute(SES_QRY_DSC* qry, SQLINTEGER attribute, SQLULEN value, const char* item,
                     NDS_FEEDBACK* fb) {
  if (CliSucceeded(Call(qry).SQLSetStmtAttr(BlockOf(qry)->query, attribute,
                                         reinterpret_cast<SQLPOINTER>(value), SQL_IS_INTEGER))) {
    return NDS_RET_OK;
  }
  return FailWithDiagnostics(qry, fb, SQL_API_SQLSETSTMTATTR, kDiagStatement,
                             NDS_RET_EDS_STMSET, item);
}

// The driver's cursor name into the block: 0 with the name (maybe empty
// while the driver names cursors only at execution), or 1014 when the call
// failed or the name did not fit.
int32_t ReadCursorName(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  SQLSMALLINT length = 0;
  const SQLRETURN rc = Call(qry).SQLGetCursorName(block->query,
                                               reinterpret_cast<SQLCHAR*>(block->cursorName),
                                               sizeof block->cursorName, &length);
  const bool cut = length >= static_cast<SQLSMALLINT>(sizeof block->cursorName);
  if (!CliSucceeded(rc) || cut) {
    block->cursorName[0] = '\0';
    return FailWithDiagnostics(qry, fb, SQL_API_SQLGETCURSORNAME, kDiagStatement,
                               NDS_RET_EDS_STMGET, kCursorNameItem);
  }
  return NDS_RET_OK;
}

// Acquires `*handle`, writes the quoted cursor name into the text's slot
// and prepares the text.
int32_t PreparePositioned(SES_QRY_DSC* qry, SQLHSTMT* handle, const MDS_RRS_TEXT& text,
                          char* slot, uint32_t diagOptions, const char* item, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), qry, handle, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  const int quoted = slot == nullptr ? -1 : QuoteCursorName(BlockOf(qry)->cursorName, slot);
  if (quoted < 0) return Answer(fb, NDS_RET_EDS_STMGET, kCursorNameItem);
  if (!CliSucceeded(Call(qry).SQLPrepare(*handle, reinterpret_cast<SQLCHAR*>(text.text),
                                      text.len + quoted))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLPREPARE, diagOptions, NDS_RET_EDS_STMPREP,
                               item);
  }
  return NDS_RET_OK;
}

// The update and delete of the current row, for the texts the row table has.
int32_t PreparePositionedStatements(SES_QRY_DSC* qry, uint32_t flags, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* table = qry->pRTbl;
  if (block->cursorName[0] == '\0') return Answer(fb, NDS_RET_EDS_STMGET, kCursorNameItem);
  if (table->EdsSrcPUPD.text != nullptr) {
    if (int32_t rc = PreparePositioned(qry, &block->updateStatement, table->EdsSrcPUPD,
                                       table->EdsSrcPUPDCursor, kDiagStatement | kDiagQryUpdate,
                                       "UPDATE_CUR", fb)) {
      return rc;
    }
    qry->Head.Flags |= kDscUpdatePrepared;
    const uint32_t options = flags | kBindSkipKey | kBindQryUpdate;
    if (int32_t rc = EdsCli_BindParms(qry->Head.pSes, qry, fb, options)) return rc;
    qry->Head.Flags |= kDscUpdateBound;
  }
  if (table->EdsSrcPDEL.text != nullptr) {
    if (int32_t rc = PreparePositioned(qry, &block->deleteStatement, table->EdsSrcPDEL,
                                       table->EdsSrcPDELCursor, kDiagStatement | kDiagQryDelete,
                                       "DELETE_CUR", fb)) {
      return rc;
    }
    qry->Head.Flags |= kDscDeletePrepared;
  }
  return NDS_RET_OK;
}

// The columns the row table takes from the query's result: every column a
// text names, the LOB columns among them.
SQLSMALLINT RowColumns(const MDS_RRS_TBL* table) {
  SQLSMALLINT count = 0;
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    if ((table->vcolSet[i].options & MDS_COLOPT_NO_TEXT) == 0) ++count;
  }
  return count;
}

// A result of another column count than the row table's would leave
// columns empty or fill them from the wrong ones: the open is refused.
int32_t CheckResultColumns(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  SQLSMALLINT result = 0;
  const OdbcImportTable& imports = ImportsOf(qry->Head.pSes);
  if (!CliSucceeded(imports.SQLNumResultCols(BlockOf(qry)->query, &result))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLNUMRESULTCOLS, kDiagStatement,
                               NDS_RET_EDS_STMEXEC, "CSR-EXECUTE");
  }
  const SQLSMALLINT expected = RowColumns(qry->pRTbl);
  if (result == expected) return NDS_RET_OK;
  nds::SetItemF(fb, "RESULT COLS=%hd ROW COLS=%hd", static_cast<short>(result),
                static_cast<short>(expected));
  return Answer(fb, NDS_RET_EDS_DTYPE);
}

// Whether the driver's records of the last call on `stm` tell of data it
// cut: a string or binary value (01004) or a fraction (01S07).
bool ReportsTruncation(const nds::cli::CliImports& call, SQLHSTMT stm) {
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        call.SQLGetDiagRec(SQL_HANDLE_STMT, stm, record, state, &native, nullptr, 0, &length);
    if (!CliSucceeded(rc)) return false;
    const std::string_view sqlState(reinterpret_cast<const char*>(state), SQL_SQLSTATE_SIZE);
    if (sqlState == "01004" || sqlState == "01S07") return true;
  }
}

bool UpdateMode(uint32_t flags) { return (flags & NDS_QRY_UPDATE) != 0; }
bool PositionedPending(const SES_QRY_DSC* qry) {
  return UpdateMode(qry->Head.Flags) &&
         (qry->Head.Flags & (kDscUpdatePrepared | kDscDeletePrepared)) == 0 &&
         (qry->pRTbl->EdsSrcPUPD.text != nullptr || qry->pRTbl->EdsSrcPDEL.text != nullptr);
}

}  // namespace

extern "C" int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_QRY_DSC* block = BlockOf(qry);
  block->FMTID = kQryId;
  NDS_SES_DSC* ses = qry->Head.pSes;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), qry, &block->query, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  const SQLULEN concurrency = UpdateMode(flags) ? SQL_CONCUR_LOCK : SQL_CONCUR_READ_ONLY;
  if (int32_t rc = SetAttribute(qry, SQL_ATTR_CONCURRENCY, concurrency, "CONCURRENCY", fb)) {
    return rc;
  }
  const MDS_RRS_TEXT& text = qry->pRTbl->EdsSrc;
  if (!CliSucceeded(Call(qry).SQLPrepare(block->query, reinterpret_cast<SQLCHAR*>(text.text),
                                      text.len))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLPREPARE, kDiagStatement,
                               NDS_RET_EDS_STMPREP);
  }
  if (int32_t rc = ReadCursorName(qry, fb)) return rc;
  if (int32_t rc = EdsCli_BindCols(ses, qry, fb)) return rc;
  qry->Head.Flags |= kDscBound;
  // The query's own parameters: its source key table's elements. A
  // definition of no elements asks for none, so the query binds none.
  if (HasKeyParameters(qry->pRTbl->pSrcParm)) {
    if (int32_t rc = EdsCli_BindParms(ses, qry, fb, flags)) return rc;
    qry->Head.Flags |= kDscKeyParmsBound;
  }
  if (int32_t rc = SetAttribute(qry, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, "BIND_BY_COL",
                                fb)) {
    return rc;
  }
  if (!UpdateMode(flags) || block->cursorName[0] == '\0') return Answer(fb, NDS_RET_OK);
  if (int32_t rc = PreparePositionedStatements(qry, flags, fb)) return rc;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_QRY_DSC* block = BlockOf(qry);
  qry->Head.RowCount = 0;
  // A failed refresh stops the open: the key parameters would be the last
  // open's.
  if (RefreshDue(qry, 0)) {
    if (int32_t rc = EdsCli_ParmRefresh(qry->Head.pSes, qry, fb, 0)) return rc;
  }
  if (!CliSucceeded(Call(qry).SQLExecute(block->query))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLEXECUTE, kDiagStatement,
                               NDS_RET_EDS_STMEXEC, "CSR-EXECUTE");
  }
  int32_t rc = CheckResultColumns(qry, fb);
  if (rc == NDS_RET_OK && PositionedPending(qry)) {
    rc = ReadCursorName(qry, fb);
    if (rc == NDS_RET_OK) rc = PreparePositionedStatements(qry, qry->Head.Flags, fb);
  }
  if (rc != NDS_RET_OK) {
    // A failed open leaves the query closed.
    Call(qry).SQLFreeStmt(block->query, SQL_CLOSE);
    return rc;
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  if ((qry->Head.Flags & NDS_QRY_EOD) != 0) {
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  NDS_SES_DSC* ses = qry->Head.pSes;
  // The first fetch finds the lists as the row table's previous query, or
  // this query before a reopen, left them.
  if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0 &&
      (qry->Head.RowCount > 0 || LobListsInUse(qry))) {
    if (int32_t rc = EdsCli_LobReset(ses, qry, fb)) return rc;
  }
  MDS_RRS_TBL* table = qry->pRTbl;
  std::memset(table->pRowBuf, 0, table->rowLen);
  const SQLRETURN rc = Call(qry).SQLFetch(BlockOf(qry)->query);
  if (rc == SQL_NO_DATA) {
    qry->Head.Flags |= NDS_QRY_EOD;
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  // A row the driver cut answers the truncation warning, its records kept;
  // the fix-up names the column it finds cut.
  bool cut = false;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    cut = ReportsTruncation(Call(qry), BlockOf(qry)->query);
    EdsCli_DiagCollect(ses, qry, SQL_API_SQLFETCH, fb, kDiagStatement);
  } else if (rc != SQL_SUCCESS) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLFETCH, kDiagStatement, NDS_RET_EDS_STMEXEC);
  }
  ++qry->Head.RowCount;
  int32_t answer = NDS_RET_OK;
  if ((qry->Head.Flags & kDscFetchFixup) != 0) answer = EdsCli_FetchFixup(ses, qry, fb);
  if (answer == NDS_RET_OK && cut) {
    fb->WCode = NDS_RET_WARN_SDTRUNC;
    answer = NDS_RET_WARN;
  }
  return Answer(fb, answer);
}

extern "C" int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  constexpr uint32_t kDiag = kDiagStatement | kDiagQryUpdate;
  if (RefreshDue(qry, kBindQryUpdate)) {
    if (int32_t rc = EdsCli_ParmRefresh(qry->Head.pSes, qry, fb, kBindQryUpdate)) return rc;
  }
  Execution run{};
  if (int32_t rc = ExecuteStreaming(qry, BlockOf(qry)->updateStatement, kDiag, true, fb, &run)) {
    return rc;
  }
  return nds::cli::AnswerPositionedUpdate(qry, fb, run.answer, run.functionId);
}

extern "C" int32_t Eds_QryFree(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_QRY_DSC* block = BlockOf(qry);
  const int32_t first = nds::cli::ReleaseQueryHandles(qry, fb);
  ReleaseColumnBuffers(block);
  ReleaseParamBuffers(block->bind);
  ReleaseParamBuffers(block->updateBind);
  qry->Head.Flags = 0;
  block->FMTID = 0;
  block->query = block->deleteStatement = block->updateStatement = SQL_NULL_HSTMT;
  return Answer(fb, first);
}
