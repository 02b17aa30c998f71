// Eds_Disconnect: commits what the session left open (a failure is not
// the disconnect's), cancels and drops the session command, closes and
// drops the connection. A failing close or drop answers at once and keeps
// the block as it is; otherwise, and for a session that never connected,
// the block is cleared.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/sybase_blocks.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::sybase;
  const CtImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(ses);
  if ((ses->Flags & NDS_SES_CONNECTED) != 0) {
    ses->Flags &= ~NDS_SES_CONNECTED;
    NDS_FEEDBACK commit = nds::PrivateFeedback();
    Eds_TxnCommit(ses, &commit, flags);
    if (con->command != nullptr) {
      call.ct_cancel(nullptr, con->command, CS_CANCEL_ALL);
      call.ct_cmd_drop(con->command);
      con->command = nullptr;
    }
    if (call.ct_close(con->connection, CS_UNUSED) != CS_SUCCEED) {
      return nds::cli::Answer(fb, NDS_RET_EDS_CONDIS, "CLOSE");
    }
    if (call.ct_con_drop(con->connection) != CS_SUCCEED) {
      return nds::cli::Answer(fb, NDS_RET_EDS_CONFREE, "DROP");
    }
  }
  *con = EDL_CON_DSC{};
  return nds::cli::Answer(fb, NDS_RET_OK);
}
