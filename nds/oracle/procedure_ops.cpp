// Procedures are not supported by this back end. Eds_PrcPrepare still
// takes its two handles before it says so, and Eds_PrcFree gives them back.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/operation_steps.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr uint32_t kPrcId = 0x28310010;

EDL_PRC_DSC* BlockOf(SES_PRC_DSC* prc) { return reinterpret_cast<EDL_PRC_DSC*>(prc->EdlPrc); }

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t Eds_PrcPrepare(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  EDL_PRC_DSC* block = BlockOf(prc);
  block->FMTID = kPrcId;
  const StepTarget target{prc->Head.pSes, prc, &block->error, &block->lastCode};
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->statement),
                                 OCI_HTYPE_STMT, "STM Hdl", fb)) {
    return rc;
  }
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR,
                                 "ERR Hdl", fb)) {
    return rc;
  }
  return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_PrcCall(SES_PRC_DSC*, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return nds::cli::Answer(fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_PrcFree(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  EDL_PRC_DSC* block = BlockOf(prc);
  ReleaseHandle(reinterpret_cast<void**>(&block->statement), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR);
  block->FMTID = 0;
  prc->Head.Flags = 0;
  return nds::cli::Answer(fb, NDS_RET_OK);
}
