// Eds_Disconnect: commits, frees the utility statement, disconnects and
// frees the connection, and clears the connection block.
#include <cstring>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::sqlserver;
  const nds::cli::CliImports& call = Imports().calls;
  EDL_CON_DSC* con = ConnectionOf(ses);
  int32_t rc = NDS_RET_OK;
  if (con->connection != SQL_NULL_HDBC) {
    // A failed commit keeps its item and diagnostics; the answer is the
    // disconnect's.
    Eds_TxnCommit(ses, fb, flags);
    if (con->utilityStatement != SQL_NULL_HSTMT) {
      call.SQLFreeHandle(SQL_HANDLE_STMT, con->utilityStatement);
    }
    if (!nds::cli::CliSucceeded(call.SQLDisconnect(con->connection))) {
      EdsCli_DiagCollect(ses, nullptr, SQL_API_SQLDISCONNECT, fb, 0);
      nds::SetItem(fb, "DISCONNECT");
      rc = NDS_RET_EDS_CONDIS;
    }
    call.SQLFreeHandle(SQL_HANDLE_DBC, con->connection);
  }
  explicit_bzero(con, sizeof *con);
  return nds::cli::Answer(fb, rc);
}
