#include "mds/session/session_call.h"

#include <utility>

#include "mds/session/session_after_break.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::session {

int32_t SessionCall::Enter(const MDS_SES_HDL* hdl, MDS_FEEDBACK* fb) {
  pin_ = SessionPin::OfHandle(hdl);
  if (!pin_) return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_SES_HDL");
  ses_ = pin_.get();
  lock_ = std::unique_lock(*ses_->gate);
  return Check(fb);
}

int32_t SessionCall::Check(MDS_FEEDBACK* fb) {
  // Held (pinned, or in its call), so readable even when a close ran
  // while this call waited; the close cleared the handle's id word.
  const MDS_SES_HDL& hdl = ses_->hdl;
  if (hdl.FMTID != MDS_SES_HDL_FMTID || hdl.session != ses_) {
    lock_ = {};
    pin_.Release();
    ses_ = nullptr;
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_SES_HDL");
  }
  GoOnAfterBreak(ses_);
  return MDS_RET_OK;
}

}  // namespace mds::session
