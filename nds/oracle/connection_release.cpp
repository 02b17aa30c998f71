/*
 * Gives back what a connect took, whether it finished or failed partway. ReleaseConnection ends
 * the session and detaches the server only when the progress flags record those steps. It then
 * frees the temporaries and each non-null descriptor and handle. Under the table's mutex it lowers
 * the environment's use count without freeing the environment, and finally resets the block.
 * FreeTemporaries nulls what it frees, so a second call frees nothing.
 */
#include "nds/oracle/connection_release.h"

#include "nds/oracle/environment_table.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {

void FreeTemporaries(ConnectProgress& progress) {
  const OciImports& call = Imports();
  if (progress.tempStatement != nullptr) call.OCIHandleFree(progress.tempStatement, OCI_HTYPE_STMT);
  if (progress.tempError != nullptr) call.OCIHandleFree(progress.tempError, OCI_HTYPE_ERROR);
  progress.tempStatement = nullptr;
  progress.tempError = nullptr;
}

void ReleaseConnection(NDS_SES_DSC* ses, ConnectProgress& progress) {
  const OciImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(ses);
  // Ending and detaching come before the frees because both calls use the service, error and
  // server handles.
  if (progress.begun) call.OCISessionEnd(con->service, con->error, con->session, OCI_DEFAULT);
  if (progress.attached) call.OCIServerDetach(con->server, con->error, OCI_DEFAULT);
  FreeTemporaries(progress);
  if (con->emptyLob != nullptr) call.OCIDescriptorFree(con->emptyLob, OCI_DTYPE_LOB);
  if (con->timeZone != nullptr) call.OCIDescriptorFree(con->timeZone, OCI_DTYPE_INTERVAL_DS);
  if (con->error != nullptr) call.OCIHandleFree(con->error, OCI_HTYPE_ERROR);
  if (con->session != nullptr) call.OCIHandleFree(con->session, OCI_HTYPE_SESSION);
  if (con->service != nullptr) call.OCIHandleFree(con->service, OCI_HTYPE_SVCCTX);
  if (con->server != nullptr) call.OCIHandleFree(con->server, OCI_HTYPE_SERVER);
  if (con->environment != nullptr) {
    std::lock_guard lock(Environments().mutex);
    --con->environment->useCount;
  }
  *con = EDL_CON_DSC{};
}

}  // namespace nds::oracle
