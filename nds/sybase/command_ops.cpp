// Immediate commands: a language command on a command of the descriptor's
// own, sent and drained; the affected rows become the descriptor's row
// count. A statement the server rejects answers 1016: its messages are in
// the diagnostics, and answering 0 would report a failure as success.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/send_drain.h"
#include "nds/sybase/sybase_blocks.h"

extern "C" int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sybase;
  NDS_SES_DSC* ses = stm->Head.pSes;
  const RunningOperation running(ses, fb, &stm->Head);
  EDL_STM_DSC* block = BlockOf(stm);
  block->FMTID = kStmId;
  if (block->command == nullptr) {
    int failed = 0;
    block->command = AllocateCommand(ses, stm, false, &failed);
    if (block->command == nullptr) return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Alloc");
  }
  const CtImports& call = Imports();
  if (call.ct_command(block->command, CS_LANG_CMD, stm->pText, CS_NULLTERM, CS_UNUSED) !=
      CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  }
  const Drained drained = SendAndDrain(block->command, CountRowsCancelRest);
  stm->Head.RowCount = drained.rows;
  if (drained.rejected) return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  return nds::cli::Answer(fb, drained.Result());
}

extern "C" int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sybase;
  EDL_STM_DSC* block = BlockOf(stm);
  int32_t rc = NDS_RET_OK;
  if (block->command != nullptr) {
    NDS_SES_DSC* ses = stm->Head.pSes;
    const RunningOperation running(ses, fb, &stm->Head);
    rc = EdsSyb_Dealloc(ses, stm, block->command, nullptr, fb, 0);
  }
  block->FMTID = 0;
  block->command = nullptr;
  return nds::cli::Answer(fb, rc);
}
