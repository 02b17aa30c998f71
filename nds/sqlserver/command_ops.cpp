// Immediate commands: one statement handle per command, executed directly.
// A searched command that matches no row answers 0 and leaves the row
// count as it was.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/operation_steps.h"
#include "nds/sqlserver/operations.h"

namespace {

using nds::sqlserver::EDL_STM_DSC;

EDL_STM_DSC* BlockOf(SES_STM_DSC* stm) { return reinterpret_cast<EDL_STM_DSC*>(stm->EdlStm); }

}  // namespace

extern "C" int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sqlserver;
  EDL_STM_DSC* block = BlockOf(stm);
  block->FMTID = kStmId;
  NDS_SES_DSC* ses = stm->Head.pSes;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), stm, &block->statement, fb, 0)) {
    return rc;
  }
  const nds::cli::CliImports& call = ImportsOf(ses).calls;
  const SQLRETURN done = call.SQLExecDirect(
      block->statement, reinterpret_cast<SQLCHAR*>(stm->pText), stm->TextLen);
  if (done == SQL_NO_DATA) return nds::cli::Answer(fb, NDS_RET_OK);
  if (!nds::cli::CliSucceeded(done)) {
    return FailWithDiagnostics(stm, fb, SQL_API_SQLEXECDIRECT, nds::cli::kDiagStatement,
                               NDS_RET_EDS_STMEXEC);
  }
  SQLLEN rows = -1;
  stm->Head.RowCount = -1;
  if (!nds::cli::CliSucceeded(call.SQLRowCount(block->statement, &rows))) {
    return FailWithDiagnostics(stm, fb, SQL_API_SQLROWCOUNT, nds::cli::kDiagStatement,
                               NDS_RET_EDS_STMEXEC);
  }
  stm->Head.RowCount = static_cast<int32_t>(rows);
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sqlserver;
  EDL_STM_DSC* block = BlockOf(stm);
  int32_t rc = NDS_RET_OK;
  if (block->statement != SQL_NULL_HSTMT) {
    NDS_SES_DSC* ses = stm->Head.pSes;
    rc = EdsCli_StmRelease(ses, ConnectionOf(ses), stm, block->statement, fb, 0);
  }
  block->FMTID = 0;
  block->statement = SQL_NULL_HSTMT;
  return nds::cli::Answer(fb, rc);
}
