// Holds one of the directory's mutexes for a scope: the directory mutex,
// the deflate mutex or the inflate mutex (see DIR_DSC for what each guards
// and the order in which they are taken). Locks are taken quietly: a
// failure is answered by the caller, never written by the storage layer.
#pragma once

#include <cstdint>

#include "mds/storage/storage.h"
#include "spi/feedback.h"

namespace mds::directory {

class MutexHold {
 public:
  // Locks `mutex` when `take` is set; rc() tells whether that worked.
  MutexHold(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, bool take = true)
      : ctl_(ctl), mutex_(mutex), fb_(fb) {
    if (take) {
      rc_ = Ssm_MutexLock(ctl_, mutex_, fb_, SSM_MUTEX_QUIET);
      held_ = rc_ == 0;
    }
  }
  ~MutexHold() { Release(); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

  // 0, or the lock's failure (-1 or 1020), reported into the caller's record.
  int32_t Failure() const { return rc_ == 0 ? 0 : spi::Report(fb_, rc_); }
  void Release() {
    if (held_) Ssm_MutexUnlock(ctl_, mutex_, fb_, SSM_MUTEX_QUIET);
    held_ = false;
  }

 private:
  CTL_DSC* ctl_;
  SPC_MUTEX mutex_;
  MDS_FEEDBACK* fb_;
  int32_t rc_ = 0;
  bool held_ = false;
};

}  // namespace mds::directory
