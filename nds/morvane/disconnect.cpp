// Eds_Disconnect: commits a logged database's work without beginning new
// work, then closes the session's named connection.
//
// The framework frees the session whatever the disconnect answers: a
// switch that fails still closes the connection by name, so that its
// transaction and locks do not outlive the session in the client.
#include <cstring>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/library_state.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

using namespace nds::morvane;

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  const LibraryGuard guard(LibraryLock());
  const MrvcImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(ses);
  if ((ses->Flags & NDS_SES_CONNECTED) != 0) {
    const int32_t switched = EdsZqf_ConCurrent(ses, fb, 0);
    ses->Flags &= ~NDS_SES_CONNECTED;
    if (switched >= 2) {
      call.Disconnect(MRVC_DISCONNECT_ONE, con->connectionName, 0, 0);
      if (Sqlcode() >= 0) {
        ReleaseConnectionName(con->connectionName);
        *con = EDL_CON_DSC{};
      }
      return Answer(fb, switched);
    }
  }
  if ((con->flags & kConLogged) != 0) Eds_TxnCommit(ses, fb, flags);
  call.Disconnect(MRVC_DISCONNECT_ONE, con->connectionName, 0, 0);
  if (Sqlcode() < 0) {
    return AnswerCollected(ses, fb, NDS_RET_EDS_CONDIS, "DISCONNECT", kOpDisconnect);
  }
  ReleaseConnectionName(con->connectionName);
  *con = EDL_CON_DSC{};
  return Answer(fb, NDS_RET_OK);
}
