// Eds_TxnCommit and Eds_TxnAbort: the end of the session's unit of work.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

int32_t EndWork(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, bool commit) {
  const OciImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(ses);
  con->lastCode = commit ? call.OCITransCommit(con->service, con->error, OCI_DEFAULT)
                         : call.OCITransRollback(con->service, con->error, OCI_DEFAULT);
  if (OciSucceeded(con->lastCode)) return cli::Answer(fb, NDS_RET_OK);
  EdsOra_DiagCollect(ses, nullptr, commit ? kFuncTransCommit : kFuncTransRollback, fb, 0);
  return commit ? cli::Answer(fb, NDS_RET_EDS_CONTXNC, "COMMIT")
                : cli::Answer(fb, NDS_RET_EDS_CONTXNA, "ROLLBACK");
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::oracle::EndWork(ses, fb, true);
}

extern "C" int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::oracle::EndWork(ses, fb, false);
}
