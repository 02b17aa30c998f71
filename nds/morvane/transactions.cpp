// Eds_TxnCommit and Eds_TxnAbort, by the database's log mode: nothing is
// sent without a log; a logged database that is not ANSI begins its next
// transaction at once while the session is connected; an ANSI database
// begins its transactions itself.
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane {
namespace {

int32_t EndWork(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, bool commit) {
  OperationFrame frame(ses, fb);
  if (!frame.entered()) return frame.Finish(frame.code());
  const uint32_t conFlags = ConnectionOf(ses)->flags;
  if ((conFlags & kConLogged) == 0) return frame.Finish(frame.code());
  const MrvcImports& call = Imports();
  const int32_t code = commit ? NDS_RET_EDS_CONTXNC : NDS_RET_EDS_CONTXNA;
  if (commit) {
    call.CommitWork();
  } else {
    call.RollbackWork();
  }
  if (Sqlcode() < 0) {
    return frame.Finish(AnswerCollected(ses, fb, code, commit ? "COMMIT" : "ROLLBACK",
                                        commit ? kOpCommit : kOpRollback));
  }
  if ((conFlags & kConAnsi) == 0 && (ses->Flags & NDS_SES_CONNECTED) != 0) {
    call.BeginWork(MRVC_VERSION);
    if (Sqlcode() < 0) {
      return frame.Finish(AnswerCollected(
          ses, fb, code, commit ? "BEGIN WORK COMMIT" : "BEGIN WORK AFTER ROLLBACK", kOpBeginWork));
    }
  }
  return frame.Finish(frame.code());
}

}  // namespace
}  // namespace nds::morvane

extern "C" int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t) {
  return nds::morvane::EndWork(ses, fb, true);
}

extern "C" int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t) {
  return nds::morvane::EndWork(ses, fb, false);
}
