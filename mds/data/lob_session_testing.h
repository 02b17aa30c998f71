// Test and benchmark helper: a session block as session open leaves it for
// what LOB lists use (the instance, the session, deflate and inflate
// mutexes), without a container or transactions of its own, for the cases
// a whole session cannot go: a child process that dies mid-way, a
// benchmark. The instance's services vector and mutex are made when it
// has none, as instance start makes them. Everything goes at the end.
#pragma once

#include <memory>

#include "mds/data/lob_journal.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"

namespace mds::data::testing {

class StandInSession {
 public:
  explicit StandInSession(CTL_DSC* ctl) : ctl_(ctl), ses_(std::make_unique<SES_DSC>()) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (ctl_->spi == nullptr) {
      ok_ = MDS_Spi_Bind(&ctl_->spi, spi::kInstanceRequester, nullptr, &fb, 0) == 0;
      boundSpi_ = ok_;
    }
    if (ctl_->mutex == 0) {
      ok_ = ok_ && Ssm_MutexAlloc(ctl_, &ctl_->mutex, &fb, SSM_MUTEX_PROCESS_ONLY) == 0;
      madeMutex_ = ok_;
    }
    if (ctl_->hdl.owner == nullptr) ctl_->hdl.owner = ctl_;
    ses_->instance = &ctl_->hdl;
    for (SPC_MUTEX* m : {&ses_->mutex, &ses_->deflateMutex, &ses_->inflateMutex}) {
      ok_ = ok_ && Ssm_MutexAlloc(ctl_, m, &fb, SSM_MUTEX_PROCESS_ONLY) == 0;
    }
  }
  ~StandInSession() {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    FreeLobControl(ses_.get());
    for (SPC_MUTEX m : {ses_->mutex, ses_->deflateMutex, ses_->inflateMutex}) {
      if (m != 0) Ssm_MutexFree(ctl_, m, &fb);
    }
    if (madeMutex_) {
      Ssm_MutexFree(ctl_, ctl_->mutex, &fb);
      ctl_->mutex = 0;
    }
    if (boundSpi_) {
      Spi_Unbind(ctl_->spi, &fb);
      ctl_->spi = nullptr;
    }
  }
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  bool ok() const { return ok_; }
  SES_DSC* get() const { return ses_.get(); }

 private:
  CTL_DSC* ctl_;
  std::unique_ptr<SES_DSC> ses_;
  bool ok_ = true;
  bool boundSpi_ = false;
  bool madeMutex_ = false;
};

}  // namespace mds::data::testing
