#include "mds/instance/ctl_handle.h"

#include "mds/instance/instance_block.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::instance {

int32_t CheckHandle(const MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  // The registry answers before the block is read: a stale handle's block
  // is no instance's any more.
  if (!IsLiveHandle(hdl)) return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  return MDS_RET_OK;
}

int32_t EnterHandle(const MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  return CheckHandle(hdl, fb);
}

}  // namespace mds::instance
