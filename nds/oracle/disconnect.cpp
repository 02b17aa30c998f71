// Eds_Disconnect: commits, ends the session and gives back the
// connection's handles. The environment stays for Eds_Term.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/connection_release.h"
#include "nds/oracle/oracle_blocks.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  EDL_CON_DSC* con = ConnectionOf(ses);
  if ((ses->Flags & NDS_SES_CONNECTED) != 0) {
    ses->Flags &= ~NDS_SES_CONNECTED;
    ConnectProgress progress;
    if (con->environment != nullptr && con->environment->environment != nullptr) {
      // A failed commit leaves its diagnostics; the disconnect goes on.
      Eds_TxnCommit(ses, fb, 0);
      progress.begun = true;
    }
    progress.attached = con->server != nullptr;
    ReleaseConnection(ses, progress);
  }
  *con = EDL_CON_DSC{};
  return nds::cli::Answer(fb, NDS_RET_OK);
}
