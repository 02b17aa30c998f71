// The SQL Server back end's statement and query operations, for its tests
// until the back end's own land: each answers 9999 (not supported) and
// touches nothing, so the framework links and the connection operations
// can be tested through it.
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace {

template <typename Block>
int32_t NotYet(Block*, NDS_FEEDBACK* fb, uint32_t) {
  fb->RCode = NDS_RET_SRV_NSUP;
  return NDS_RET_SRV_NSUP;
}

}  // namespace

extern "C" {
int32_t Eds_CmdExecute(SES_STM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_CmdFree(SES_STM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_StmPrepare(SES_PSM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_StmExecute(SES_PSM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_StmExecuteAlt(SES_PSM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) {
  return NotYet(b, fb, f);
}
int32_t Eds_StmFree(SES_PSM_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_PrcPrepare(SES_PRC_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_PrcCall(SES_PRC_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_PrcFree(SES_PRC_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryPrepare(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryOpen(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryClose(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryFetch(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryUpdate(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryDelete(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
int32_t Eds_QryFree(SES_QRY_DSC* b, NDS_FEEDBACK* fb, uint32_t f) { return NotYet(b, fb, f); }
}  // extern "C"
