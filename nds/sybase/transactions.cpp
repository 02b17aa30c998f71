// Eds_TxnCommit and Eds_TxnAbort: "COMMIT" and "ROLLBACK" on the session
// command. A transaction end the server rejects is reported with the
// operation's code: answering 0 would tell the caller its work was
// committed when it was not.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/language_command.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

int32_t EndTransaction(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, const char* text, int32_t code) {
  const EDL_CON_DSC* con = ConnectionOf(ses);
  const RunningOperation running(ses, fb);
  if (con->FMTID != kConId || con->command == nullptr ||
      RunLanguageCommand(con->command, text) != LanguageOutcome::kDone) {
    return cli::Answer(fb, code, text);
  }
  return cli::Answer(fb, NDS_RET_OK);
}

}  // namespace
}  // namespace nds::sybase

extern "C" int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::sybase::EndTransaction(ses, fb, "COMMIT", NDS_RET_EDS_CONTXNC);
}

extern "C" int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::sybase::EndTransaction(ses, fb, "ROLLBACK", NDS_RET_EDS_CONTXNA);
}
