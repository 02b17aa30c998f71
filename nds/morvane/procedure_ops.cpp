// Procedure calls: not a service of this back end. Each operation still
// switches to the session's connection, so that a session that cannot be
// made current says so, and the prepare uses up a number of the
// connection's sequence like any prepare.
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/prepare_names.h"

using namespace nds::morvane;

namespace {

int32_t NotSupported(SES_PRC_DSC* prc, NDS_FEEDBACK* fb) {
  OperationFrame frame(prc->Head.pSes, fb);
  return frame.Finish(frame.entered() ? NDS_RET_SRV_NSUP : frame.code());
}

}  // namespace

extern "C" int32_t Eds_PrcPrepare(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t) {
  const LibraryGuard guard(LibraryLock());
  uint16_t number = 0;
  TakePrepareNumber(prc->Head.pSes, false, number);
  return NotSupported(prc, fb);
}

extern "C" int32_t Eds_PrcCall(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t) {
  return NotSupported(prc, fb);
}

extern "C" int32_t Eds_PrcFree(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t) {
  return NotSupported(prc, fb);
}
