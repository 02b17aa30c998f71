// Prepared statements: the row table's EdsTar text prepared on one handle
// with the row's columns bound as its parameters. The indicators are
// refreshed before every execution; a refresh that fails stops the
// execution, since the previous row's indicators would go with this row.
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
// affected", otherwise the affected row count into ICode and `*rowCount`.
int32_t Run(SES_PSM_DSC* psm, SQLHSTMT stm, int32_t* rowCount, NDS_FEEDBACK* fb) {
  *rowCount = -1;
  if ((psm->Head.Flags & kDscParmsBound) != 0) {
    if (int32_t rc = EdsCli_ParmRefresh(psm->Head.pSes, psm, fb, 0)) return rc;
  }
  Execution run{};
  if (int32_t rc = ExecuteStreaming(psm, stm, kDiagStatement, false, fb, &run)) return rc;
  if (run.answer == SQL_NO_DATA) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return Answer(fb, NDS_RET_WARN);
  }
  if (run.answer == SQL_SUCCESS_WITH_INFO) {
    EdsCli_DiagCollect(psm->Head.pSes, psm, run.functionId, fb, kDiagStatement);
  } else if (run.answer != SQL_SUCCESS) {
    return FailWithDiagnostics(psm, fb, run.functionId, kDiagStatement, NDS_RET_EDS_STMEXEC);
  }
  SQLLEN rows = -1;
  if (!nds::cli::CliSucceeded(Imports().calls.SQLRowCount(stm, &rows))) {
    return FailWithDiagnostics(psm, fb, SQL_API_SQLROWCOUNT, kDiagStatement,
                               NDS_RET_EDS_STMEXEC);
  }
  *rowCount = static_cast<int32_t>(rows);
  fb->ICode = *rowCount;
  return Answer(fb, NDS_RET_OK);
}

}  // namespace

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_PSM_DSC* block = BlockOf(psm);
  block->FMTID = kPsmId;
  NDS_SES_DSC* ses = psm->Head.pSes;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), psm, &block->statement, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  const MDS_RRS_TEXT& text = psm->pRTbl->EdsTar;
  if (!nds::cli::CliSucceeded(Imports().calls.SQLPrepare(
          block->statement, reinterpret_cast<SQLCHAR*>(text.text), text.len))) {
    return FailWithDiagnostics(psm, fb, SQL_API_SQLPREPARE, kDiagStatement, NDS_RET_EDS_STMPREP);
  }
  // Statements have no key table of their own: the row's columns are all
  // their parameters.
  if (int32_t rc = EdsCli_BindParms(ses, psm, fb, 0)) return rc;
  psm->Head.Flags |= kDscBound;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, BlockOf(psm)->statement, &psm->Head.RowCount, fb);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, BlockOf(psm)->statement, &psm->AltRowCount, fb);
}

extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_PSM_DSC* block = BlockOf(psm);
  int32_t rc = NDS_RET_OK;
  if (block->statement != SQL_NULL_HSTMT) {
    const uint32_t options = (psm->Head.Flags & (kDscBound | kDscKeyParmsBound)) != 0
                                 ? nds::cli::kReleaseResetParams
                                 : 0;
    NDS_SES_DSC* ses = psm->Head.pSes;
    rc = EdsCli_StmRelease(ses, ConnectionOf(ses), psm, block->statement, fb, options);
  }
  psm->Head.Flags = 0;
  block->FMTID = 0;
  block->statement = SQL_NULL_HSTMT;
  return Answer(fb, rc);
}
