// Prepared statements: the row table's target text prepared as a dynamic
// statement, its parameters bound in place and executed by name; the
// alternate insert prepared as a statement of its own.
//
// An execution that changed no row answers 1 with warning 1 (the movers
// turn an update of no row into its alternate insert); one the server
// rejected answers 1016 with its messages.
#include <cstring>

#include "mds/directory/row_table.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/send_drain.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

ResultAction CountAndPassDescribe(CS_INT type) {
  if (type == CS_DESCRIBE_RESULT) return ResultAction::kPass;
  return CountRowsCancelRest(type);
}

void Drop(CS_COMMAND*& command) {
  if (command == nullptr) return;
  const CtImports& call = Imports();
  call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  call.ct_cmd_drop(command);
  command = nullptr;
}

// Releases what a failed prepare took: no free follows it.
int32_t FailPrepare(EDL_PSM_DSC* block, NDS_FEEDBACK* fb, int32_t code, const char* item) {
  Drop(block->command);
  Drop(block->alternate);
  std::memset(block, 0, sizeof *block);
  return cli::Answer(fb, code, item);
}

// Prepares `text` as the dynamic statement `name` on a new command.
int32_t PrepareOn(SES_PSM_DSC* psm, const char* text, CS_COMMAND*& command, char* name,
                  NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  MakeName(ses, 'S', name);
  int failed = 0;
  command = AllocateCommand(ses, psm, true, &failed);
  if (command == nullptr) {
    static constexpr const char* kItems[] = {"Alloc Psm->Cmd", "Bind", "Psm->Cmd UDATA"};
    return cli::Answer(fb, NDS_RET_EDS_STMSET, kItems[failed]);
  }
  if (text == nullptr || Imports().ct_dynamic(command, CS_PREPARE, name, CS_NULLTERM,
                                              const_cast<char*>(text), CS_NULLTERM) != CS_SUCCEED) {
    return cli::Answer(fb, NDS_RET_EDS_STMPREP);
  }
  const Drained drained = SendAndDrain(command, CancelRowsPassDone);
  if (drained.rejected) return cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  return cli::Answer(fb, drained.Result());
}

int32_t Execute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t selector) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  const RunningOperation running(ses, fb, &psm->Head);
  EDL_PSM_DSC* block = BlockOf(psm);
  const bool alternate = selector == kSelectAlternate;
  CS_COMMAND* command = alternate ? block->alternate : block->command;
  char* name = alternate ? block->alternateName : block->name;
  int32_t& rows = alternate ? psm->AltRowCount : psm->Head.RowCount;
  rows = -1;
  if (command == nullptr) return cli::Answer(fb, NDS_RET_PSMNOTPREP);
  const CtImports& call = Imports();
  if (call.ct_dynamic(command, CS_EXECUTE, name, CS_NULLTERM, nullptr, CS_UNUSED) !=
      CS_SUCCEED) {
    return cli::Answer(fb, NDS_RET_EDS_STMEXEC, "Psm->dynamic");
  }
  // Client-Library wants the parameters after each initiation; sticky
  // binds keep the pointers, so the first run binds them.
  bool& bound = alternate ? block->alternateBound : block->bound;
  if (!bound) {
    if (int32_t rc = EdsSyb_BindParms(ses, psm, fb, selector)) return rc;
    bound = true;
  }
  if ((psm->Head.Flags & kDscValuesPrepared) != 0) {
    if (int32_t rc = EdsSyb_BindValues(ses, psm, fb, selector)) return rc;
  }
  const Drained drained = SendAndDrain(command, CountAndPassDescribe);
  rows = drained.rows;
  if (drained.rejected) return cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  if (drained.Result() != 0) return cli::Answer(fb, drained.Result());
  if (rows == 0) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return cli::Answer(fb, NDS_RET_WARN);
  }
  return cli::Answer(fb, NDS_RET_OK);
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  const RunningOperation running(psm->Head.pSes, fb, &psm->Head);
  EDL_PSM_DSC* block = BlockOf(psm);
  std::memset(block, 0, sizeof *block);
  block->FMTID = kPsmId;
  MDS_RRS_TBL* table = psm->pRTbl;
  if (table == nullptr) return nds::cli::Answer(fb, NDS_RET_EDS_STMPREP);
  if ((psm->Head.Flags & NDS_PSM_HAS_LOBS) != 0) {
    return FailPrepare(block, fb, NDS_RET_SRV_NSUP, "LOB parameters");
  }
  if (int32_t rc = PrepareOn(psm, table->EdsTar.text, block->command, block->name, fb)) {
    return FailPrepare(block, fb, rc, nullptr);
  }
  // The alternate insert runs its own text, never the statement again.
  if ((psm->Head.Flags & NDS_PSM_HAS_ALT) != 0 && table->EdsTarAINS.text != nullptr) {
    if (int32_t rc = PrepareOn(psm, table->EdsTarAINS.text, block->alternate,
                               block->alternateName, fb)) {
      return FailPrepare(block, fb, rc, nullptr);
    }
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Execute(psm, fb, kSelectStatement);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return Execute(psm, fb, kSelectAlternate);
}

// Deallocates both statements and drops their commands; the first
// failure answers.
extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  const RunningOperation running(ses, fb, &psm->Head);
  EDL_PSM_DSC* block = BlockOf(psm);
  int32_t result = NDS_RET_OK;
  for (auto [command, name] : {std::pair{block->command, block->name},
                               std::pair{block->alternate, block->alternateName}}) {
    if (command == nullptr) continue;
    NDS_FEEDBACK own = nds::PrivateFeedback();
    const int32_t rc = EdsSyb_Dealloc(ses, psm, command, name, &own, 0x2);
    if (rc != NDS_RET_OK && result == NDS_RET_OK) {
      result = rc;
      nds::SetItem(fb, own.NdsWrn);
    }
  }
  std::memset(block, 0, sizeof *block);
  psm->Head.Flags &= ~(kDscValuesPrepared | kDscBound | kDscKeysBound);
  return nds::cli::Answer(fb, result);
}
