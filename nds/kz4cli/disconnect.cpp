// Eds_Disconnect: commits, frees the utility and LOB statements,
// disconnects and frees the connection, lowers its environment's use count
// and clears the connection block. The environment stays allocated until
// Eds_Term.
#include <string.h>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/environment_table.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::kz4cli;
  const nds::cli::CliImports& call = Imports().calls;
  EDL_CON_DSC* con = ConnectionOf(ses);
  int32_t rc = NDS_RET_OK;
  if (con->connection != SQL_NULL_HDBC) {
    // A failed commit keeps its item and diagnostics; the answer is the
    // disconnect's.
    Eds_TxnCommit(ses, fb, flags);
    for (SQLHSTMT statement : {con->utilityStatement, con->lobStatement}) {
      if (statement != SQL_NULL_HSTMT) call.SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    if (!nds::cli::CliSucceeded(call.SQLDisconnect(con->connection))) {
      EdsCli_DiagCollect(ses, nullptr, SQL_API_SQLDISCONNECT, fb, 0);
      nds::SetItem(fb, "DISCONNECT");
      rc = NDS_RET_EDS_CONDIS;
    }
    call.SQLFreeHandle(SQL_HANDLE_DBC, con->connection);
  }
  ReleaseEnvironment(con);
  explicit_bzero(con, sizeof *con);
  return nds::cli::Answer(fb, rc);
}
