// Test only: the back end's descriptor operations that come with the
// operations work answer 9999 (not supported) until then, so that the
// connection tests can link the framework, which names every operation.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

#define KYO_PENDING(name, type)                                        \
  extern "C" int32_t name(type*, NDS_FEEDBACK* fb, uint32_t) {         \
    return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);                     \
  }

KYO_PENDING(Eds_StmPrepare, SES_PSM_DSC)
KYO_PENDING(Eds_StmExecute, SES_PSM_DSC)
KYO_PENDING(Eds_StmExecuteAlt, SES_PSM_DSC)
KYO_PENDING(Eds_StmFree, SES_PSM_DSC)
