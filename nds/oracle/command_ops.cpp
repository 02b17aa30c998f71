// Eds_CmdExecute and Eds_CmdFree: an immediate statement on handles of its
// own, prepared and executed once. A searched statement that touches no
// row (OCI_NO_DATA) has done what was asked: it answers 0 with row count 0.
// A run with information is a success whose diagnostics are kept.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/operation_steps.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr uint32_t kStmId = 0x26310014;

EDL_STM_DSC* BlockOf(SES_STM_DSC* stm) { return reinterpret_cast<EDL_STM_DSC*>(stm->EdlStm); }

int32_t Execute(SES_STM_DSC* stm, NDS_FEEDBACK* fb) {
  EDL_STM_DSC* block = BlockOf(stm);
  // The block is stamped with its id before any handle is taken; Eds_CmdFree sets it back to 0.
  block->FMTID = kStmId;
  NDS_SES_DSC* ses = stm->Head.pSes;
  const StepTarget target{ses, stm, &block->error, &block->lastCode};
  // The statement handle comes first, then the error handle, then the prepare. Each failure
  // returns that step's answer unchanged, and any handle already taken stays in the block for
  // Eds_CmdFree.
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->statement),
                                 OCI_HTYPE_STMT, "STM Hdl", fb)) {
    return rc;
  }
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR,
                                 "ERR Hdl", fb)) {
    return rc;
  }
  if (int32_t rc = PrepareText(target, block->statement, stm->pText, stm->TextLen, fb)) {
    return rc;
  }
  const OciImports& call = Imports();
  // Executed with an iteration count of 1 on the session's service context.
  block->lastCode = call.OCIStmtExecute(ConnectionOf(ses)->service, block->statement,
                                        block->error, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  // Checked before the success test: a statement that matched no row answers OK with row count 0
  // and never reads the row-count attribute.
  if (block->lastCode == OCI_NO_DATA) {
    stm->Head.RowCount = 0;
    return cli::Answer(fb, NDS_RET_OK);
  }
  if (!OciSucceeded(block->lastCode)) {
    return FailStep(target, block->lastCode, kFuncStmtExecute, NDS_RET_EDS_STMEXEC, fb);
  }
  // With info, the diagnostics are collected, but the run still goes on to read the row count and
  // answer OK.
  if (block->lastCode == OCI_SUCCESS_WITH_INFO) {
    EdsOra_DiagCollect(ses, stm, kFuncStmtExecute, fb, kDiagDescriptor);
  }
  ub4 rows = 0;
  // A failed row-count read answers NDS_RET_EDS_STMEXEC, the same code as a failed execute.
  const sword got =
      call.OCIAttrGet(block->statement, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT,
                      block->error);
  if (!OciSucceeded(got)) {
    return FailStep(target, got, kFuncAttrGet, NDS_RET_EDS_STMEXEC, fb);
  }
  stm->Head.RowCount = static_cast<int32_t>(rows);
  return cli::Answer(fb, NDS_RET_OK);
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::oracle::Execute(stm, fb);
}

extern "C" int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  EDL_STM_DSC* block = BlockOf(stm);
  // Both handles are released and the id and flags cleared, so the descriptor can be executed
  // again from a clean start.
  ReleaseHandle(reinterpret_cast<void**>(&block->statement), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR);
  block->FMTID = 0;
  stm->Head.Flags = 0;
  return nds::cli::Answer(fb, NDS_RET_OK);
}
