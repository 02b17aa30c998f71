// Prepared statements: the row table's target text prepared with the row's
// columns bound as its parameters and, when the framework wants one, the
// alternate insert on a second handle. Before every execution the values
// are set; a refusal stops the execution, since the previous row's
// indicators would go with this row's values. A duplicate key answers
// 1022, which the movers may forgive; a failed check does not.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/lob_transfer.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/operation_steps.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr uint32_t kPsmId = 0x27310014;
constexpr uint32_t kDscBound = 0x200;
constexpr uint32_t kDscHasKeys = 0x400;
constexpr uint32_t kDscAlternateBound = 0x100000;
// The client's code of a duplicate key.
constexpr int32_t kUniqueViolated = 1;

EDL_PSM_DSC* BlockOf(SES_PSM_DSC* psm) { return reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm); }

int32_t PrepareOn(SES_PSM_DSC* psm, OCIStmt** handle, const MDS_RRS_TEXT& text,
                  NDS_FEEDBACK* fb) {
  EDL_PSM_DSC* block = BlockOf(psm);
  const StepTarget target{psm->Head.pSes, psm, &block->error, &block->lastCode};
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(handle), OCI_HTYPE_STMT,
                                 "STM Hdl", fb)) {
    return rc;
  }
  if (block->error == nullptr) {
    if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->error),
                                   OCI_HTYPE_ERROR, "ERR Hdl", fb)) {
      return rc;
    }
  }
  return PrepareText(target, *handle, text.text, text.len, fb);
}

bool StoreFailedDuring(EDL_PSM_DSC* block, bool alternate) {
  BindArea* areas = alternate ? block->areas->alternate : block->areas->primary;
  bool failed = false;
  for (uint16_t i = 0; i < block->areas->count; ++i) {
    failed = failed || areas[i].storeFailed != 0;
    areas[i].storeFailed = 0;
  }
  return failed;
}

int32_t Run(SES_PSM_DSC* psm, bool alternate, NDS_FEEDBACK* fb) {
  EDL_PSM_DSC* block = BlockOf(psm);
  NDS_SES_DSC* ses = psm->Head.pSes;
  const uint32_t selector = alternate ? kSelectAlternate : kSelectStatement;
  const uint32_t diag = kDiagDescriptor | (alternate ? kDiagAlternateRows : 0);
  const StepTarget target{ses, psm, &block->error, &block->lastCode};
  if ((psm->Head.Flags & kDscParmsBound) != 0) {
    if (int32_t rc = EdsOra_BindValues(ses, psm, fb, selector)) return rc;
  }
  OCIStmt* statement = alternate ? block->alternate : block->statement;
  const OciImports& call = Imports();
  block->lastCode = call.OCIStmtExecute(ConnectionOf(ses)->service, statement, block->error, 1,
                                        0, nullptr, nullptr, OCI_DEFAULT);
  if (block->lastCode == OCI_NO_DATA) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return cli::Answer(fb, NDS_RET_WARN);
  }
  if (!OciSucceeded(block->lastCode)) {
    // A streamed parameter whose list failed ended the execution: the
    // store's failure is the answer, never a cut LOB.
    if (StoreFailedDuring(block, alternate)) return cli::Answer(fb, NDS_RET_PSMGETLOB);
    FailStep(target, block->lastCode, kFuncStmtExecute, NDS_RET_EDS_STMEXEC, fb, diag);
    return cli::Answer(fb, fb->ICode == kUniqueViolated ? NDS_RET_EDS_PKDUP : NDS_RET_EDS_STMEXEC);
  }
  if (block->lastCode == OCI_SUCCESS_WITH_INFO) {
    EdsOra_DiagCollect(ses, psm, kFuncStmtExecute, fb, diag);
  }
  if (alternate) {
    ++psm->AltRowCount;
  } else if ((psm->Head.Flags & NDS_PSM_ROWSUM) != 0) {
    ub4 rows = 0;
    const sword got = call.OCIAttrGet(statement, OCI_HTYPE_STMT, &rows, nullptr,
                                      OCI_ATTR_ROW_COUNT, block->error);
    if (!OciSucceeded(got)) {
      return FailStep(target, got, kFuncAttrGet, NDS_RET_EDS_STMGET, fb, diag);
    }
    psm->Head.RowCount = static_cast<int32_t>(rows);
  } else {
    ++psm->Head.RowCount;
  }
  if ((psm->Head.Flags & NDS_PSM_HAS_LOBS) != 0) return EdsOra_LobWrite(ses, psm, fb, selector);
  return cli::Answer(fb, NDS_RET_OK);
}

}  // namespace
}  // namespace nds::oracle

using namespace nds::oracle;

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_PSM_DSC* block = BlockOf(psm);
  block->FMTID = kPsmId;
  NDS_SES_DSC* ses = psm->Head.pSes;
  MDS_RRS_TBL* table = psm->pRTbl;
  if (block->areas == nullptr) block->areas = MakeAreas(table);
  if (block->areas == nullptr) return nds::cli::Answer(fb, NDS_RET_OS_MALLOC, "BND-AREA");
  if (int32_t rc = PrepareOn(psm, &block->statement, table->EdsTar, fb)) return rc;
  if (int32_t rc = EdsOra_BindParms(ses, psm, fb, kSelectStatement)) return rc;
  psm->Head.Flags |= kDscBound;
  if (table->cntPkdCol > 0) psm->Head.Flags |= kDscHasKeys;
  const bool wantsAlternate = ((flags | psm->Head.Flags) & NDS_PSM_HAS_ALT) != 0;
  if (wantsAlternate && table->EdsTarAINS.text != nullptr) {
    if (int32_t rc = PrepareOn(psm, &block->alternate, table->EdsTarAINS, fb)) return rc;
    if (int32_t rc = EdsOra_BindParms(ses, psm, fb, kSelectAlternate)) return rc;
    psm->Head.Flags |= kDscAlternateBound;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, false, fb);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Run(psm, BlockOf(psm)->alternate != nullptr, fb);
}

extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_PSM_DSC* block = BlockOf(psm);
  ReleaseAreas(block->areas);
  block->areas = nullptr;
  ReleaseHandle(reinterpret_cast<void**>(&block->statement), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->alternate), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR);
  block->bindMask = block->bindGroups = block->alternateMask = block->alternateGroups = 0;
  block->FMTID = 0;
  psm->Head.Flags = 0;
  return nds::cli::Answer(fb, NDS_RET_OK);
}
