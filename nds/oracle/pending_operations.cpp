// The query operations of the Oracle back end
// are not built yet: each answers 9999 (service not supported), and the
// frees let their descriptors go, as nothing was taken for them.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace {

int32_t NotYet(NDS_FEEDBACK* fb) { return nds::cli::Answer(fb, NDS_RET_SRV_NSUP); }
int32_t Released(NDS_FEEDBACK* fb) { return nds::cli::Answer(fb, NDS_RET_OK); }

}  // namespace

extern "C" {

int32_t Eds_QryPrepare(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryOpen(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryClose(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryFetch(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryUpdate(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryDelete(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return NotYet(fb); }
int32_t Eds_QryFree(SES_QRY_DSC*, NDS_FEEDBACK* fb, uint32_t) { return Released(fb); }

}  // extern "C"
