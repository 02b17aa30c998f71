// Giving back what a connection holds: by Eds_Disconnect, and by an
// Eds_Connect that failed after its diagnostics were read.
#pragma once

#include "nds/framework/eds_contract.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle {

// How far a connect came, beside the handles in its connection block.
struct ConnectProgress {
  bool attached = false;
  bool begun = false;
  OCIStmt* tempStatement = nullptr;
  OCIError* tempError = nullptr;
};

// Frees the time-zone query's temporary handles.
void FreeTemporaries(ConnectProgress& progress);

// Ends a begun session, detaches an attached server, frees the
// temporaries, descriptors and handles, lowers the environment's use count
// and clears the connection block.
void ReleaseConnection(NDS_SES_DSC* ses, ConnectProgress& progress);

}  // namespace nds::oracle
