// Queries: the row table's EdsSrc text on the query handle with its result
// columns bound into the row buffer; in update mode the positioned update
// and delete of the current row on two further handles, their texts ending
// in the cursor name the client gave the query after its columns were
// bound.
//
// LOB columns come as locators: before every fetch the last row's are
// freed and its lists made ready (EdsCli_LocatorFree); after it the LOBs
// are read into the lists (EdsCli_FetchFixup).
#include <sqlext.h>

#include <cstring>
#include <string_view>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/cli/query_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/value_cut.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"
#include "nds/kz4cli/operation_steps.h"

namespace {

using namespace nds::kz4cli;
using nds::cli::Answer;
using nds::cli::CliSucceeded;
using nds::cli::kDiagQryDelete;
using nds::cli::kDiagQryUpdate;
using nds::cli::kDiagStatement;

// Descriptor flags of the query.
constexpr uint32_t kDscColumnsBound = 0x200;
constexpr uint32_t kDscKeyTableBound = 0x400;
constexpr uint32_t kDscBindsNone = 0x800;
constexpr uint32_t kDscUpdatePrepared = 0x10000;
constexpr uint32_t kDscUpdateBound = 0x20000;
constexpr uint32_t kDscDeletePrepared = 0x200000;
// The shared release reads these three.
static_assert(kDscColumnsBound == nds::cli::kQryColumnsBound &&
              kDscKeyTableBound == nds::cli::kQryKeysBound &&
              kDscUpdateBound == nds::cli::kQryUpdateBound);

constexpr const char* kCursorNameItem = "CSR-NAME";

EDL_QRY_DSC* BlockOf(SES_QRY_DSC* qry) { return reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry); }
const nds::cli::CliImports& Call() { return Imports().calls; }
bool UpdateMode(uint32_t flags) { return (flags & NDS_QRY_UPDATE) != 0; }

int32_t SetAttribute(SES_QRY_DSC* qry, SQLINTEGER attribute, SQLULEN value, const char* item,
                     NDS_FEEDBACK* fb) {
  if (CliSucceeded(Call().SQLSetStmtAttr(BlockOf(qry)->query, attribute,
                                         reinterpret_cast<SQLPOINTER>(value), SQL_IS_INTEGER))) {
    return NDS_RET_OK;
  }
  return FailWithDiagnostics(qry, fb, SQL_API_SQLSETSTMTATTR, kDiagStatement,
                             NDS_RET_EDS_STMSET, item);
}

// Whether the first diagnostic of the query says a value was cut.
bool ValueCut(SQLHSTMT query) {
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!CliSucceeded(Call().SQLGetDiagRec(SQL_HANDLE_STMT, query, 1, state, &native, nullptr, 0,
                                         &length))) {
    return false;
  }
  return std::string_view(reinterpret_cast<const char*>(state)) == "01004";
}

// The first bound column the fetch cut: its indicator holds the value's
// whole length, past the column's room. Null when none was.
const MDS_RRS_COL* FirstCutColumn(SES_QRY_DSC* qry) {
  MDS_RRS_TBL* table = qry->pRTbl;
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    MDS_RRS_COL& col = table->vcolSet[i];
    if ((col.options & (MDS_COLOPT_NO_TEXT | MDS_COLOPT_LOB)) != 0) continue;
    if (FetchAreaOf(col)->indicator > static_cast<SQLLEN>(col.valLen)) return &col;
  }
  return nullptr;
}

// The client's cursor name into the block; 1014 "CSR-NAME" when the call
// failed, the name is empty, or it was cut.
int32_t ReadCursorName(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  std::memset(block->cursorName, 0, sizeof block->cursorName);
  SQLSMALLINT length = 0;
  constexpr auto kRoom = static_cast<SQLSMALLINT>(kCursorNameSize - 1);
  const SQLRETURN rc = Call().SQLGetCursorName(
      block->query, reinterpret_cast<SQLCHAR*>(block->cursorName), kRoom, &length);
  const bool cut = rc == SQL_SUCCESS_WITH_INFO && ValueCut(block->query);
  if (!CliSucceeded(rc) || cut || length <= 0 || length >= kRoom) {
    std::memset(block->cursorName, 0, sizeof block->cursorName);
    return FailWithDiagnostics(qry, fb, SQL_API_SQLGETCURSORNAME, kDiagStatement,
                               NDS_RET_EDS_STMGET, kCursorNameItem);
  }
  block->cursorName[length] = '\0';
  return NDS_RET_OK;
}

// Writes the cursor name behind the text's positioned suffix, converts the
// text with it, acquires `*handle` and prepares.
int32_t PreparePositioned(SES_QRY_DSC* qry, SQLHSTMT* handle, const MDS_RRS_TEXT& source,
                          char* slot, uint32_t diagOptions, const char* item, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  if (slot == nullptr) return Answer(fb, NDS_RET_EDS_STMGET, kCursorNameItem);
  const std::size_t nameLength = std::strlen(BlockOf(qry)->cursorName);
  static_assert(kCursorNameSize - 1 <= MDS_RRS_CURSOR_NAME_ROOM);
  std::memcpy(slot, BlockOf(qry)->cursorName, nameLength + 1);
  LocalText text;
  if (int32_t rc = text.Take(ses, source.text, source.len + static_cast<int32_t>(nameLength), fb)) {
    return rc;
  }
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), qry, handle, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  if (!CliSucceeded(Call().SQLPrepare(*handle, text.text(), text.length()))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLPREPARE, diagOptions, NDS_RET_EDS_STMPREP,
                               item, &text);
  }
  return NDS_RET_OK;
}

int32_t PreparePositionedStatements(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* table = qry->pRTbl;
  if (table->EdsSrcPUPD.text != nullptr) {
    if (int32_t rc = PreparePositioned(qry, &block->updateStatement, table->EdsSrcPUPD,
                                       table->EdsSrcPUPDCursor, kDiagStatement | kDiagQryUpdate,
                                       "UPDATE_CUR", fb)) {
      return rc;
    }
    qry->Head.Flags |= kDscUpdatePrepared;
    if (int32_t rc = EdsCli_BindParms(qry->Head.pSes, qry, fb, kSelectQryUpdate)) return rc;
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

}  // namespace

extern "C" int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_QRY_DSC* block = BlockOf(qry);
  NDS_SES_DSC* ses = qry->Head.pSes;
  MDS_RRS_TBL* table = qry->pRTbl;
  if ((ConnectionOf(ses)->flags & kConDbcs) != 0) table->drvFlags |= MDS_RRS_DRV_NATIONAL_CS;
  block->FMTID = kQryId;
  LocalText text;
  if (int32_t rc = text.Take(ses, table->EdsSrc.text, table->EdsSrc.len, fb)) return rc;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), qry, &block->query, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  const SQLULEN concurrency = UpdateMode(flags) ? SQL_CONCUR_LOCK : SQL_CONCUR_READ_ONLY;
  if (int32_t rc = SetAttribute(qry, SQL_ATTR_CONCURRENCY, concurrency, "CONCURRENCY", fb)) {
    return rc;
  }
  if (!CliSucceeded(Call().SQLPrepare(block->query, text.text(), text.length()))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLPREPARE, kDiagStatement, NDS_RET_EDS_STMPREP,
                               {}, &text);
  }
  if (int32_t rc = EdsCli_BindCols(ses, qry, fb)) return rc;
  qry->Head.Flags |= kDscColumnsBound;
  if ((table->flags & kTblQueryBindsNone) != 0) {
    if (int32_t rc = EdsCli_BindParms(ses, qry, fb, kSelectQryNone)) return rc;
    qry->Head.Flags |= kDscBindsNone;
  } else if (table->pSrcParm != nullptr) {
    if (int32_t rc = EdsCli_BindParms(ses, qry, fb, kSelectQryKeys)) return rc;
    qry->Head.Flags |= kDscKeyTableBound;
  }
  if (int32_t rc = SetAttribute(qry, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, "BIND_BY_COL",
                                fb)) {
    return rc;
  }
  if (!UpdateMode(flags)) return Answer(fb, NDS_RET_OK);
  if (int32_t rc = ReadCursorName(qry, fb)) return rc;
  if (int32_t rc = PreparePositionedStatements(qry, fb)) return rc;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  qry->Head.RowCount = 0;
  if ((qry->Head.Flags & kDscParmsBound) != 0) {
    if (int32_t rc = EdsCli_ParmRefresh(qry->Head.pSes, qry, fb, kSelectQryKeys)) return rc;
  }
  if (!CliSucceeded(Call().SQLExecute(BlockOf(qry)->query))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLEXECUTE, kDiagStatement, NDS_RET_EDS_STMEXEC,
                               "CSR-EXECUTE");
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  if ((qry->Head.Flags & NDS_QRY_EOD) != 0) {
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  NDS_SES_DSC* ses = qry->Head.pSes;
  MDS_RRS_TBL* table = qry->pRTbl;
  // Also before the first fetch: the lists may hold what the row table's
  // previous query, or this one before a reopen, left in them.
  if (table->cntLobCol > 0) {
    if (int32_t rc = EdsCli_LocatorFree(ses, qry, fb)) return rc;
  }
  // The fix-up only sets null bits: the last row's must go.
  std::memset(table->pRowBuf, 0, table->rowLen);
  const SQLHSTMT query = BlockOf(qry)->query;
  const SQLRETURN rc = Call().SQLFetch(query);
  if (rc == SQL_NO_DATA) {
    qry->Head.Flags |= NDS_QRY_EOD;
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  bool cut = false;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    cut = ValueCut(query);
    EdsCli_DiagCollect(ses, qry, SQL_API_SQLFETCH, fb, kDiagStatement);
  } else if (rc != SQL_SUCCESS) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLFETCH, kDiagStatement, NDS_RET_EDS_STMEXEC);
  }
  fb->ICode = ++qry->Head.RowCount;
  if ((qry->Head.Flags & kDscFetchFixup) != 0) {
    if (int32_t fixed = EdsCli_FetchFixup(ses, qry, fb)) return fixed;
  }
  if (cut) {
    if (const MDS_RRS_COL* col = FirstCutColumn(qry)) return nds::WarnValueCut(fb, *col);
    fb->WCode = NDS_RET_WARN_SDTRUNC;
    return Answer(fb, NDS_RET_WARN);
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  constexpr uint32_t kDiag = kDiagStatement | kDiagQryUpdate;
  if ((qry->Head.Flags & kDscUpdateParmsBound) != 0) {
    if (int32_t rc = EdsCli_ParmRefresh(qry->Head.pSes, qry, fb, kSelectQryUpdate)) return rc;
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
  qry->Head.Flags = 0;
  block->FMTID = 0;
  block->query = block->deleteStatement = block->updateStatement = SQL_NULL_HSTMT;
  return Answer(fb, first);
}
