// Prepared statements: the row table's EdsTar text prepared on one handle
// with the row's columns and its target key table bound as its parameters,
// and, when the framework
// asks for an alternate execution, the EdsTarAINS insert prepared and bound
// on a second handle, so that an update of a missing row inserts it. The
// indicators are refreshed before every execution; a refresh that fails
// stops the execution, since the previous row's indicators would go with
// this row.
#include "nds/cli/eds_answer.h"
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
using nds::cli::kDiagStatement;

EDL_PSM_DSC* BlockOf(SES_PSM_DSC* psm) { return reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm); }

// Refresh, execute (streaming LOBs), and the completion: 100 is "no row
// affected", otherwise the affected row count into ICode and `*rowCount`;
// an execution that affected no row or failed counts 0.
// `bindOptions` name the handle: 0 the statement, kBindAlternate its
// alternate.
int32_t Run(SES_PSM_DSC* psm, uint32_t bindOptions, int32_t* rowCount, NDS_FEEDBACK* fb) {
  const bool alternate = (bindOptions & kBindAlternate) != 0;
  EDL_PSM_DSC* block = BlockOf(psm);
  const SQLHSTMT stm = alternate ? block->alternate : block->statement;
  const uint32_t diag = kDiagStatement | (alternate ? nds::cli::kDiagAlternate : 0);
  *rowCount = 0;
  if (RefreshDue(psm, bindOptions)) {
    if (int32_t rc = EdsCli_ParmRefresh(psm->Head.pSes, psm, fb, bindOptions)) return rc;
  }
  Execution run{};
  if (int32_t rc = ExecuteStreaming(psm, stm, diag, false, fb, &run)) return rc;
  if (run.answer == SQL_NO_DATA) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return Answer(fb, NDS_RET_WARN);
  }
  if (run.answer == SQL_SUCCESS_WITH_INFO) {
    EdsCli_DiagCollect(psm->Head.pSes, psm, run.functionId, fb, diag);
  } else if (run.answer != SQL_SUCCESS) {
    return FailWithDiagnostics(psm, fb, run.functionId, diag, NDS_RET_EDS_STMEXEC);
  }
  SQLLEN rows = -1;
  if (!nds::cli::CliSucceeded(ImportsOf(psm->Head.pSes).calls.SQLRowCount(stm, &rows))) {
    return FailWithDiagnostics(psm, fb, SQL_API_SQLROWCOUNT, diag, NDS_RET_EDS_STMEXEC);
  }
  *rowCount = static_cast<int32_t>(rows);
  fb->ICode = *rowCount;
  return Answer(fb, NDS_RET_OK);
}

// Acquires `*handle` and prepares `text` on it; diagnostics by `diag`.
int32_t AcquireAndPrepare(SES_PSM_DSC* psm, SQLHSTMT* handle, const MDS_RRS_TEXT& text,
                          uint32_t diag, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), psm, handle, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  if (!nds::cli::CliSucceeded(ImportsOf(psm->Head.pSes).calls.SQLPrepare(
          *handle, reinterpret_cast<SQLCHAR*>(text.text), text.len))) {
    return FailWithDiagnostics(psm, fb, SQL_API_SQLPREPARE, diag, NDS_RET_EDS_STMPREP);
  }
  return NDS_RET_OK;
}

}  // namespace

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_PSM_DSC* block = BlockOf(psm);
  block->FMTID = kPsmId;
  NDS_SES_DSC* ses = psm->Head.pSes;
  MDS_RRS_TBL* table = psm->pRTbl;
  if (int32_t rc = AcquireAndPrepare(psm, &block->statement, table->EdsTar, kDiagStatement, fb)) {
    return rc;
  }
  // The row's columns, then the elements of its target key table.
  if (int32_t rc = EdsCli_BindParms(ses, psm, fb, 0)) return rc;
  psm->Head.Flags |= kDscBound;
  if (HasKeyParameters(table->pTarParm)) psm->Head.Flags |= kDscKeyParmsBound;
  const bool wantsAlternate = ((flags | psm->Head.Flags) & NDS_PSM_HAS_ALT) != 0;
  if (wantsAlternate && table->EdsTarAINS.text != nullptr) {
    constexpr uint32_t kDiag = kDiagStatement | nds::cli::kDiagAlternate;
    if (int32_t rc = AcquireAndPrepare(psm, &block->alternate, table->EdsTarAINS, kDiag, fb)) {
      return rc;
    }
    if (int32_t rc = EdsCli_BindParms(ses, psm, fb, kBindAlternate)) return rc;
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, 0, &psm->Head.RowCount, fb);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  // Without an alternate insert the statement runs once more.
  const uint32_t options = BlockOf(psm)->alternate != SQL_NULL_HSTMT ? kBindAlternate : 0;
  return Run(psm, options, &psm->AltRowCount, fb);
}

extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_PSM_DSC* block = BlockOf(psm);
  NDS_SES_DSC* ses = psm->Head.pSes;
  const uint32_t options = (psm->Head.Flags & (kDscBound | kDscKeyParmsBound)) != 0
                               ? nds::cli::kReleaseResetParams
                               : 0;
  int32_t first = NDS_RET_OK;
  for (SQLHSTMT* handle : {&block->statement, &block->alternate}) {
    if (*handle == SQL_NULL_HSTMT) continue;
    const int32_t rc = EdsCli_StmRelease(ses, ConnectionOf(ses), psm, *handle, fb, options);
    if (first == NDS_RET_OK) first = rc;
    *handle = SQL_NULL_HSTMT;
  }
  ReleaseParamBuffers(block->bind);
  ReleaseParamBuffers(block->alternateBind);
  psm->Head.Flags = 0;
  block->FMTID = 0;
  return Answer(fb, first);
}
