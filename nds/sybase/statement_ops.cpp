// Prepared statements: the row table's target text prepared as a dynamic
// statement, its parameters bound in place and executed by name; the
// alternate insert prepared as a statement of its own.
//
// An execution that changed no row answers 1 with warning 1 (the movers
// turn an update of no row into its alternate insert); one the server
// rejected answers 1016 with its messages.
#include <cstring>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/send_drain.h"
#include "nds/sybase/sybase_blocks.h"
#include "spi/row_table.h"

namespace nds::sybase {
namespace {

ResultAction CountAndPassDescribe(CS_INT type) {
  if (type == CS_DESCRIBE_RESULT) return ResultAction::kPass;
  return CountRowsCancelRest(type);
}

void Drop(CS_COMMAND*& command);

void Drop(CS_COMMAND*& command) {
  if (command == nullptr) return;
  const CtImports& call = Imports();
  call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  call.ct_cmd_drop(command);
  command = nullptr;
}

// Releases what a failed prepare took: no free follows it.
int32_t FailPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, int32_t code, const char* item) {
  EDL_PSM_DSC* block = BlockOf(psm);
  NDS_FEEDBACK ignored = nds::PrivateFeedback();
  EdsSyb_LobRelease(psm->Head.pSes, psm, &ignored);
  Drop(block->command);
  Drop(block->alternate);
  std::memset(block, 0, sizeof *block);
  return cli::Answer(fb, code, item != nullptr ? item : "");
}

// Prepares `text` as the dynamic statement `name` on a new command; in
// LOB mode the text runs as a language command, and only the command is
// taken here.
int32_t PrepareOn(SES_PSM_DSC* psm, const char* text, bool lobMode, CS_COMMAND*& command,
                  char* name, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  int failed = 0;
  command = AllocateCommand(ses, psm, true, &failed);
  if (command == nullptr) {
    static constexpr const char* kItems[] = {"Alloc Psm->Cmd", "Bind", "Psm->Cmd UDATA"};
    return cli::Answer(fb, NDS_RET_EDS_STMSET, kItems[failed]);
  }
  if (lobMode) return NDS_RET_OK;
  MakeName(ses, 'S', name);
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
  const bool lobMode = block->lob != nullptr;
  if (lobMode) {
    MDS_RRS_TBL* table = psm->pRTbl;
    char* text = alternate ? table->EdsTarAINS.text : table->EdsTar.text;
    if (call.ct_command(command, CS_LANG_CMD, text, CS_NULLTERM, CS_UNUSED) != CS_SUCCEED) {
      return cli::Answer(fb, NDS_RET_EDS_STMEXEC, "Psm->CS_LANG");
    }
  } else if (call.ct_dynamic(command, CS_EXECUTE, name, CS_NULLTERM, nullptr, CS_UNUSED) !=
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
  // No row: said before any LOB is sent, so no placeholder is looked for.
  if (rows == 0) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return cli::Answer(fb, NDS_RET_WARN);
  }
  // A row written whose LOB send fails is answered; the row stays in the
  // open transaction until the caller rolls it back.
  if (lobMode) return EdsSyb_LobSend(ses, psm, fb);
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
  // A delete sends no LOB values: it needs no LOB update block.
  const bool lobMode = (psm->Head.Flags & NDS_PSM_HAS_LOBS) != 0 &&
                       (table->tarOper & 0xFF) != MDS_RRS_OPER_DELETE;
  if (int32_t rc = PrepareOn(psm, table->EdsTar.text, lobMode, block->command, block->name, fb)) {
    return FailPrepare(psm, fb, rc, nullptr);
  }
  if (lobMode) {
    if (int32_t rc = EdsSyb_LobCursor(psm->Head.pSes, psm, fb)) {
      return FailPrepare(psm, fb, rc, nullptr);
    }
  }
  // The alternate insert runs its own text, never the statement again.
  if ((psm->Head.Flags & NDS_PSM_HAS_ALT) != 0 && table->EdsTarAINS.text != nullptr) {
    if (int32_t rc = PrepareOn(psm, table->EdsTarAINS.text, lobMode, block->alternate,
                               block->alternateName, fb)) {
      return FailPrepare(psm, fb, rc, nullptr);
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
    const int32_t rc = EdsSyb_Dealloc(ses, psm, command, name, &own, name[0] != '\0' ? 0x2 : 0);
    if (rc != NDS_RET_OK && result == NDS_RET_OK) {
      result = rc;
      nds::SetItem(fb, own.NdsWrn);
    }
  }
  if (const int32_t rc = EdsSyb_LobRelease(ses, psm, fb);
      rc != NDS_RET_OK && result == NDS_RET_OK) {
    result = rc;
  }
  std::memset(block, 0, sizeof *block);
  psm->Head.Flags &= ~(kDscValuesPrepared | kDscBound | kDscKeysBound);
  return nds::cli::Answer(fb, result);
}
