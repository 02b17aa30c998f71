// Test programs only: the command, statement, procedure and query
// operations the KZ4 CLI back end does not have yet, so that the framework
// links with it.
// Each refuses with 9999 and makes no client call; no test reaches them.
#include "nds/framework/eds_contract.h"

namespace {

int32_t NotYet(NDS_FEEDBACK* fb) {
  fb->RCode = 9999;
  return 9999;
}

}  // namespace

extern "C" {
int32_t Eds_CmdExecute(SES_STM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_CmdFree(SES_STM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_StmPrepare(SES_PSM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_StmExecute(SES_PSM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_StmExecuteAlt(SES_PSM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_StmFree(SES_PSM_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_PrcPrepare(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_PrcCall(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_PrcFree(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryPrepare(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryOpen(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryClose(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryFetch(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryUpdate(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryDelete(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryFree(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
}
