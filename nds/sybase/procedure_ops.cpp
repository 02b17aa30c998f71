// Procedure calls are not offered by this back end: each answers 9999.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

extern "C" int32_t Eds_PrcPrepare(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) {
  return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_PrcCall(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) {
  return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_PrcFree(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t) {
  return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);
}
