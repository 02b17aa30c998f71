#include "mds/instance/ctl_locks.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

namespace mds::instance {
namespace {

constexpr uint32_t kStateProcessLock = 4;

SPC_LOCKNAME DigestName(std::string_view text) {
  SPC_LOCKNAME name{};
  name.length = SPC_LOCK_NAME_MAX;
  Spi_Sha256Calc(static_cast<uint32_t>(text.size()), name.bytes, text.data());
  return name;
}

bool Refused(int32_t rc, const MDS_FEEDBACK* fb) {
  return rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP;
}

bool Shared(const CTL_DSC* ctl) { return (ctl->flags & CTL_SHARED) != 0; }

}  // namespace

SPC_LOCKNAME ProcessLockName() {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "vumproc+%s", "dd00.mds");
  return DigestName({text, static_cast<std::size_t>(n)});
}

SPC_LOCKNAME SlotLockName(int slot) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "vumrefid%-2.2d", slot);
  return DigestName({text, static_cast<std::size_t>(n)});
}

int32_t TakeProcessLock(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  ctl->procLockName = ProcessLockName();
  SPC_LOCKREQ& req = ctl->procLock;
  req.name = &ctl->procLockName;
  req.locker = ctl->locker;
  req.mode = Shared(ctl) ? SPC_LOCK_READ : SPC_LOCK_WRITE;
  const int32_t rc = Ssm_LockGet(ctl, &req, fb, SSM_LOCK_NOWAIT);
  if (Refused(rc, fb)) return spi::Fail(fb, MDS_RET_IVL_SHRVIOL);
  if (rc != MDS_RET_OK) return rc;
  ctl->flags |= CTL_PROCESS_LOCK;
  ctl->state = kStateProcessLock;
  return MDS_RET_OK;
}

namespace {

// The slot lock from `first` on (then from 1), as TakeSlotLock says.
int32_t TakeSlotLockFrom(CTL_DSC* ctl, int first, MDS_FEEDBACK* fb) {
  SPC_LOCKREQ& req = ctl->slotLock;
  // The slot's locker is a transaction's, whose write lock the recovery
  // after this process dies releases, so the slot comes free for the
  // others.
  uint32_t locker = 0;
  if (int32_t rc = Ssm_LifeLockerGet(ctl, &locker, fb); rc != MDS_RET_OK) {
    return spi::ReportIfAny(fb, rc);
  }
  auto giveBack = [&](int32_t rc) {
    MDS_FEEDBACK scratch{};
    Ssm_LifeLockerFree(ctl, locker, &scratch);
    return rc;
  };
  for (int n = 0; n < kSlotLocks; ++n) {
    const int slot = (first - 1 + n) % kSlotLocks + 1;
    ctl->slotLockName = SlotLockName(slot);
    req.name = &ctl->slotLockName;
    req.locker = locker;
    req.mode = SPC_LOCK_WRITE;
    const int32_t rc = Ssm_LockGet(ctl, &req, fb, SSM_LOCK_NOWAIT);
    if (Refused(rc, fb)) continue;
    if (rc != MDS_RET_OK) return giveBack(rc);
    ctl->slotIndex = static_cast<uint32_t>(slot - 1);
    ctl->flags |= CTL_SLOT_LOCK;
    // The refusals before this grant were no failure of the start.
    spi::ClearFeedback(fb);
    return MDS_RET_OK;
  }
  return giveBack(spi::Fail(fb, MDS_RET_IVL_SHRMAX));
}

}  // namespace

int32_t TakeSlotLock(CTL_DSC* ctl, MDS_FEEDBACK* fb) { return TakeSlotLockFrom(ctl, 1, fb); }

void RetakeLocksAfterBreak(CTL_DSC* ctl) {
  if (!Shared(ctl) || !Ssm_LockStale(ctl, &ctl->procLock)) return;
  static std::mutex retaking;  // one instance's locks at a time: it is rare
  std::lock_guard<std::mutex> hold(retaking);
  if (!Ssm_LockStale(ctl, &ctl->procLock)) return;  // another thread did it
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  uint32_t locker = 0;
  // While the store is not open again yet, the old locks stay marked and
  // the next call tries again.
  if (Ssm_LockerIdGet(ctl, &locker, &scratch) != MDS_RET_OK) return;
  // The old ones went with the environment given up: their releases answer
  // at once.
  mds::directory::FirstAnswer released(&scratch);
  const SPC_MUTEX mutex = ctl->mutex;
  ctl->mutex = 0;  // the instance mutex is the process's: it stays
  // The old locker's id may be the new one's: it is forgotten, not freed.
  Ssm_LockerIdForgetRetired(ctl, ctl->locker);
  ctl->locker = 0;
  ReleaseLocks(ctl, released);
  ctl->mutex = mutex;
  ctl->locker = locker;
  SPC_LOCKREQ& req = ctl->procLock;
  req.name = &ctl->procLockName;
  req.locker = locker;
  req.mode = SPC_LOCK_READ;
  if (Ssm_LockGet(ctl, &req, &scratch, SSM_LOCK_NOWAIT) != MDS_RET_OK) return;
  ctl->flags |= CTL_PROCESS_LOCK;
  if (TakeSlotLockFrom(ctl, static_cast<int>(ctl->slotIndex) + 1, &scratch) != MDS_RET_OK) return;
}

void ReleaseLocks(CTL_DSC* ctl, mds::directory::FirstAnswer& steps) {
  if ((ctl->flags & CTL_SLOT_LOCK) != 0) {
    steps.Note(Ssm_LockPut(ctl, &ctl->slotLock, steps.Record(), 0));
    ctl->flags &= ~CTL_SLOT_LOCK;
    MDS_FEEDBACK* record = steps.Record();
    steps.Note(spi::ReportIfAny(record, Ssm_LifeLockerFree(ctl, ctl->slotLock.locker, record)));
    ctl->slotLock.locker = 0;
  }
  if ((ctl->flags & CTL_PROCESS_LOCK) != 0) {
    steps.Note(Ssm_LockPut(ctl, &ctl->procLock, steps.Record(), 0));
    ctl->flags &= ~CTL_PROCESS_LOCK;
  }
  // These two hand their code back without storing it.
  if (ctl->locker != 0) {
    MDS_FEEDBACK* record = steps.Record();
    steps.Note(spi::ReportIfAny(record, Ssm_LockerIdFree(ctl, ctl->locker, record)));
    ctl->locker = 0;
  }
  if (ctl->mutex != 0) {
    MDS_FEEDBACK* record = steps.Record();
    steps.Note(spi::ReportIfAny(record, Ssm_MutexFree(ctl, ctl->mutex, record)));
    ctl->mutex = 0;
  }
}

}  // namespace mds::instance
