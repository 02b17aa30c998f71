#include "mds/session/session_after_break.h"

#include <cstring>

#include "mds/instance/ctl_locks.h"
#include "mds/session/session_hooks.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::session {

void GoOnAfterBreak(SES_DSC* ses) {
  CTL_DSC* ctl = InstanceOf(ses);
  if ((ses->flags & SES_CTN_LOCKED) == 0 || !Ssm_LockStale(ctl, &ses->containerLock)) return;
  mds::instance::RetakeLocksAfterBreak(ctl);
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  SPC_TXN fresh{};
  fresh.owner = &ses->hdl;
  std::memcpy(fresh.name, ses->sessionTxn.name, sizeof fresh.name);
  if (Ssm_TxnBegin(ctl, &fresh, &scratch, 0) != MDS_RET_OK) return;  // not open again yet
  uint32_t locker = 0;
  if (Ssm_LockerIdGet(ctl, &locker, &scratch) != MDS_RET_OK) {
    Ssm_TxnEnd(ctl, &fresh, &scratch, SSM_TXN_ABORT);
    return;
  }
  // The old ones' releases answer at once: they went with the old
  // environment.
  const uint32_t oldLocker = ses->containerLock.locker;
  Ssm_TxnEnd(ctl, &ses->sessionTxn, &scratch, SSM_TXN_ABORT);
  ses->sessionTxn = fresh;
  // Its id may be the new one's: it is forgotten, not freed.
  Ssm_LockerIdForgetRetired(ctl, ses->locker);
  ses->locker = locker;
  Ssm_LockPut(ctl, &ses->containerLock, &scratch, 0);
  ses->containerLock.locker = ses->sessionTxn.txnId;
  // A container that another process locked for a change meanwhile is
  // used without the lock, as before the break it was used with it.
  Ssm_LockGet(ctl, &ses->containerLock, &scratch, SSM_LOCK_NOWAIT);
  if (const auto retake = Hooks().retakeTieLocks) retake(ses, oldLocker);
}

}  // namespace mds::session
