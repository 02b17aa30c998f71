// Eds_TxnCommit and Eds_TxnAbort: the same in both call-level back ends.
// The unit of work ends on the connection handle; a failure collects the
// connection's diagnostics.
#include "nds/cli/cli_handles.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace {

int32_t EndTransaction(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, SQLSMALLINT completion,
                       int32_t failure, const char* item) {
  const nds::cli::CliBackEnd& backEnd = nds::cli::kEdsCliBackEnd;
  SQLHDBC dbc = nds::cli::HandleAt(ses->EdlCon, backEnd.conHandle);
  if (!nds::cli::CliSucceeded(CallsOf(backEnd, ses).SQLEndTran(SQL_HANDLE_DBC, dbc, completion))) {
    EdsCli_DiagCollect(ses, nullptr, SQL_API_SQLENDTRAN, fb, 0);
    return nds::cli::Answer(fb, failure, item);
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

}  // namespace

extern "C" int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return EndTransaction(ses, fb, SQL_COMMIT, NDS_RET_EDS_CONTXNC, "COMMIT");
}

extern "C" int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return EndTransaction(ses, fb, SQL_ROLLBACK, NDS_RET_EDS_CONTXNA, "ROLLBACK");
}
