// Prepared statements: the row table's EdsTar text on the primary handle
// and, when the framework marks the statement as having an alternate, the
// EdsTarAINS insert on a second handle with its own parameter indicators,
// run when the primary found no row.
//
// An execution runs only with this row's indicators: a refresh that fails
// stops it. What the client answers is what the execution answers: a
// failure is never counted as a row.
#include <sqlext.h>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"
#include "nds/kz4cli/operation_steps.h"

namespace {

using namespace nds::kz4cli;
using nds::cli::Answer;
using nds::cli::kDiagStatement;

// Descriptor flags of the prepared statement.
constexpr uint32_t kDscBound = 0x200;
constexpr uint32_t kDscKeyTableBound = 0x400;
constexpr uint32_t kDscAlternateBound = 0x100000;

EDL_PSM_DSC* BlockOf(SES_PSM_DSC* psm) { return reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm); }

int32_t AcquireAndPrepare(SES_PSM_DSC* psm, SQLHSTMT* handle, const MDS_RRS_TEXT& source,
                          uint32_t diag, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  LocalText text;
  if (int32_t rc = text.Take(ses, source.text, source.len, fb)) return rc;
  if (int32_t rc = EdsCli_StmAcquire(ses, ConnectionOf(ses), psm, handle, fb,
                                     nds::cli::kAcquireNoDeferPrepare)) {
    return rc;
  }
  if (!nds::cli::CliSucceeded(Imports().calls.SQLPrepare(*handle, text.text(), text.length()))) {
    return FailWithDiagnostics(psm, fb, SQL_API_SQLPREPARE, diag, NDS_RET_EDS_STMPREP, {}, &text);
  }
  return NDS_RET_OK;
}

// Refresh, execute (streaming LOBs) and the answer. `selector` names the
// handle: 0 the primary, kSelectAlternate the alternate.
int32_t Run(SES_PSM_DSC* psm, uint32_t selector, NDS_FEEDBACK* fb) {
  const bool alternate = selector == kSelectAlternate;
  EDL_PSM_DSC* block = BlockOf(psm);
  NDS_SES_DSC* ses = psm->Head.pSes;
  const SQLHSTMT stm = alternate ? block->alternate : block->primary;
  const uint32_t diag = kDiagStatement | (alternate ? nds::cli::kDiagAlternate : 0);
  if ((psm->Head.Flags & kDscParmsBound) != 0) {
    if (int32_t rc = EdsCli_ParmRefresh(ses, psm, fb, selector)) return rc;
  }
  Execution run{};
  if (int32_t rc = ExecuteStreaming(psm, stm, diag, false, fb, &run)) return rc;
  switch (run.answer) {
    case SQL_SUCCESS:
      break;
    case SQL_SUCCESS_WITH_INFO:
      EdsCli_DiagCollect(ses, psm, run.functionId, fb, diag);
      break;
    case SQL_NO_DATA:
      fb->WCode = NDS_RET_WARN_NOTFND;
      return Answer(fb, NDS_RET_WARN);
    case SQL_ERROR: {
      EdsCli_DiagCollect(ses, psm, run.functionId, fb, diag);
      const bool duplicate = fb->ICode == kDuplicateKeyError;
      return Answer(fb, duplicate ? NDS_RET_EDS_PKDUP : NDS_RET_EDS_STMEXEC);
    }
    default:  // -2, 99 and the like: the row did not go in
      return FailWithDiagnostics(psm, fb, run.functionId, diag, NDS_RET_EDS_STMEXEC);
  }
  if (alternate) {
    ++psm->AltRowCount;
  } else if ((psm->Head.Flags & NDS_PSM_ROWSUM) != 0) {
    SQLLEN rows = -1;
    if (!nds::cli::CliSucceeded(Imports().calls.SQLRowCount(stm, &rows))) {
      return FailWithDiagnostics(psm, fb, SQL_API_SQLROWCOUNT, diag, NDS_RET_EDS_STMEXEC);
    }
    psm->Head.RowCount = static_cast<int32_t>(rows);
  } else {
    ++psm->Head.RowCount;
  }
  return Answer(fb, NDS_RET_OK);
}

}  // namespace

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_PSM_DSC* block = BlockOf(psm);
  block->FMTID = kPsmId;
  NDS_SES_DSC* ses = psm->Head.pSes;
  MDS_RRS_TBL* table = psm->pRTbl;
  if ((ConnectionOf(ses)->flags & kConCodePagesDiffer) != 0) {
    table->drvFlags |= MDS_RRS_DRV_NATIONAL_CS;
  }
  if (int32_t rc = AcquireAndPrepare(psm, &block->primary, table->EdsTar, kDiagStatement, fb)) {
    return rc;
  }
  if (int32_t rc = EdsCli_BindParms(ses, psm, fb, kSelectStatement)) return rc;
  psm->Head.Flags |= kDscBound;
  if (table->pTarParm != nullptr) psm->Head.Flags |= kDscKeyTableBound;
  if (((flags | psm->Head.Flags) & NDS_PSM_HAS_ALT) == 0 || table->EdsTarAINS.text == nullptr) {
    return Answer(fb, NDS_RET_OK);
  }
  constexpr uint32_t kAltDiag = kDiagStatement | nds::cli::kDiagAlternate;
  if (int32_t rc = AcquireAndPrepare(psm, &block->alternate, table->EdsTarAINS, kAltDiag, fb)) {
    return rc;
  }
  // The insert names every column of the row and no key condition.
  constexpr uint32_t kUpdateOnly = MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE;
  const uint32_t state = table->prepState;
  table->prepState &= ~kUpdateOnly;
  const int32_t rc = EdsCli_BindParms(ses, psm, fb, kSelectAlternate);
  table->prepState = state;
  if (rc != NDS_RET_OK) return rc;
  psm->Head.Flags |= kDscAlternateBound;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, kSelectStatement, fb);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  if (BlockOf(psm)->alternate == SQL_NULL_HSTMT) {
    return Answer(fb, NDS_RET_PSMNOTPREP);
  }
  return Run(psm, kSelectAlternate, fb);
}

extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_PSM_DSC* block = BlockOf(psm);
  NDS_SES_DSC* ses = psm->Head.pSes;
  const uint32_t flags = psm->Head.Flags;
  const uint32_t primaryOptions =
      (flags & (kDscBound | kDscKeyTableBound)) != 0 ? nds::cli::kReleaseResetParams : 0;
  int32_t primaryCode = NDS_RET_OK;
  if (block->primary != SQL_NULL_HSTMT) {
    primaryCode = EdsCli_StmRelease(ses, ConnectionOf(ses), psm, block->primary, fb,
                                    primaryOptions);
  }
  int32_t answer = primaryCode;
  if (block->alternate != SQL_NULL_HSTMT) {
    const uint32_t options = (flags & kDscAlternateBound) != 0 || primaryOptions != 0
                                 ? nds::cli::kReleaseResetParams
                                 : 0;
    answer = EdsCli_StmRelease(ses, ConnectionOf(ses), psm, block->alternate, fb, options);
  }
  psm->Head.Flags = 0;
  block->FMTID = 0;
  block->primary = block->alternate = SQL_NULL_HSTMT;
  return Answer(fb, answer);
}
