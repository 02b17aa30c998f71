#include "mds/session/session_call.h"

#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::session {

int32_t SessionCall::Enter(const MDS_SES_HDL* hdl, MDS_FEEDBACK* fb) {
  pin_ = SessionPin::OfHandle(hdl);
  if (!pin_) return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_SES_HDL");
  lock_ = std::unique_lock(pin_.get()->callLock);
  // Pinned, so readable even when a close ran while this call waited; the
  // close cleared the handle's id word.
  if (hdl->FMTID != MDS_SES_HDL_FMTID || hdl->session != pin_.get()) {
    lock_ = {};
    pin_.Release();
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_SES_HDL");
  }
  return MDS_RET_OK;
}

}  // namespace mds::session
