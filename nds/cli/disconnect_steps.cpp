// Eds_Disconnect's shared part (disconnect_steps.h).
#include "nds/cli/disconnect_steps.h"

#include "nds/cli/cli_handles.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::cli {

// Returns 0 at once when no connection handle is stored, so nothing is committed, freed or
// disconnected.
int32_t EndConnection(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags,
                      std::initializer_list<SQLHSTMT> statements) {
  const CliBackEnd& backEnd = kEdsCliBackEnd;
  const CliImports& call = CallsOf(backEnd, ses);
  const SQLHDBC connection = HandleAt(ses->EdlCon, backEnd.conHandle);
  if (connection == SQL_NULL_HDBC) return NDS_RET_OK;
  // The answer is the disconnect's, whatever the commit answered.
  Eds_TxnCommit(ses, fb, flags);
  // Statement handles are freed after the commit and before SQLDisconnect.
  for (SQLHSTMT statement : statements) {
    if (statement != SQL_NULL_HSTMT) call.SQLFreeHandle(SQL_HANDLE_STMT, statement);
  }
  int32_t rc = NDS_RET_OK;
  if (!CliSucceeded(call.SQLDisconnect(connection))) {
    // A null descriptor files the connection's diagnostics in the session's list, under
    // SQLDisconnect's function id.
    EdsCli_DiagCollect(ses, nullptr, SQL_API_SQLDISCONNECT, fb, 0);
    SetItem(fb, "DISCONNECT");
    rc = NDS_RET_EDS_CONDIS;
  }
  // The connection handle is freed whether or not the disconnect succeeded.
  call.SQLFreeHandle(SQL_HANDLE_DBC, connection);
  return rc;
}

}  // namespace nds::cli
