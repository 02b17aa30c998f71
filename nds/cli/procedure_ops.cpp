// Procedures are served by neither call-level back end (KZ4 CLI, SQL
// Server): each operation answers 9999 and touches nothing, not even its
// block.
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace {

int32_t NotSupported(NDS_FEEDBACK* fb) {
  fb->RCode = NDS_RET_SRV_NSUP;
  return NDS_RET_SRV_NSUP;
}

}  // namespace

extern "C" {
int32_t Eds_PrcPrepare(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotSupported(fb); }
int32_t Eds_PrcCall(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotSupported(fb); }
int32_t Eds_PrcFree(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotSupported(fb); }
}  // extern "C"
