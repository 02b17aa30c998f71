// Immediate commands: the text in the session's character set, executed
// directly on a statement handle of its own. A searched command that
// matches no row answers 0 and leaves the row count as it was.
#include <sqlext.h>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"
#include "nds/kz4cli/operation_steps.h"

namespace {

using nds::kz4cli::EDL_STM_DSC;

EDL_STM_DSC* BlockOf(SES_STM_DSC* stm) { return reinterpret_cast<EDL_STM_DSC*>(stm->EdlStm); }

}  // namespace

extern "C" int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::kz4cli;
  using nds::cli::kDiagStatement;
  EDL_STM_DSC* block = BlockOf(stm);
  block->FMTID = kStmId;
  NDS_SES_DSC* ses = stm->Head.pSes;
  LocalText text;
  if (int32_t rc = text.Take(ses, stm->pText, stm->TextLen, fb)) return rc;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), stm, &block->statement, fb, 0)) {
    return rc;
  }
  const nds::cli::CliImports& call = Imports().calls;
  const SQLRETURN done = call.SQLExecDirect(block->statement, text.text(), text.length());
  if (done == SQL_NO_DATA) return nds::cli::Answer(fb, NDS_RET_OK);
  if (done == SQL_SUCCESS_WITH_INFO) {
    EdsCli_DiagCollect(ses, stm, SQL_API_SQLEXECDIRECT, fb, kDiagStatement);
  } else if (done != SQL_SUCCESS) {
    // -1, and any answer a direct execution cannot give (-2, 99): the
    // command did not run as asked.
    return FailWithDiagnostics(stm, fb, SQL_API_SQLEXECDIRECT, kDiagStatement,
                               NDS_RET_EDS_STMEXEC, {}, &text);
  }
  SQLLEN rows = -1;
  stm->Head.RowCount = -1;
  if (!nds::cli::CliSucceeded(call.SQLRowCount(block->statement, &rows))) {
    return FailWithDiagnostics(stm, fb, SQL_API_SQLROWCOUNT, kDiagStatement,
                               NDS_RET_EDS_STMEXEC);
  }
  stm->Head.RowCount = static_cast<int32_t>(rows);
  fb->ICode = stm->Head.RowCount;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::kz4cli;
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
