#include "mds/session/session_close.h"

#include "mds/directory/dir_answers.h"
#include "mds/instance/admission.h"
#include "mds/session/session_call.h"
#include "mds/session/session_hooks.h"
#include "mds/session/session_life.h"
#include "mds/session/session_streams.h"
#include "mds/session/session_txn.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

using namespace mds::session;

namespace {

// The steps of a close all run whatever the earlier ones answered; the
// first failure stays in the record and is the answer.
using Steps = mds::directory::FirstAnswer;

void ReleaseNodes(CTL_DSC* ctl, SES_DSC* ses, uint32_t tick, Steps& steps) {
  const SessionHooks& hooks = Hooks();
  if (ses->mutex != 0) {
    Ssm_MutexLock(ctl, ses->mutex, nullptr, SSM_MUTEX_QUIET);
    if (hooks.stampNodesBusy != nullptr) hooks.stampNodesBusy(ses, tick);
    Ssm_MutexUnlock(ctl, ses->mutex, nullptr, SSM_MUTEX_QUIET);
  }
  steps.Note(AbortSessionTransactions(ctl, ses, steps.Record()));
  mds::storage::Ssm_ForgetUnitWrites(&ses->unitOfWork);
  // The nodes' own releases report into a record of the close's.
  MDS_FEEDBACK nodes = spi::PrivateFeedback();
  if (hooks.releaseQueries != nullptr) hooks.releaseQueries(ses, &nodes);
  if (hooks.releaseStatements != nullptr) hooks.releaseStatements(ses, &nodes);
  if (hooks.untieTables != nullptr) hooks.untieTables(ses, &nodes);
  if (hooks.freeLobJournal != nullptr) hooks.freeLobJournal(ses);
  ses->lobControl = nullptr;
  ses->lobIdsNoted = 0;
  ses->flags &= ~SES_LOB_CONTROL;
}

void ReleaseContainer(CTL_DSC* ctl, SES_DSC* ses, uint32_t mode, Steps& steps) {
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0 && (ses->flags & SES_TXN_ACTIVE) != 0) {
    // The container lock was taken under the session transaction and goes
    // with it. A session that never opened has nothing to commit: its
    // transaction is aborted.
    const uint32_t end = mode == MDS_SES_CLOSE_CLEANUP ? SSM_TXN_ABORT : 0;
    steps.Note(Ssm_TxnEnd(ctl, &ses->sessionTxn, steps.Record(), end));
    ses->flags &= ~(SES_TXN_ACTIVE | SES_CTN_LOCKED);
  } else if ((ses->flags & SES_CTN_LOCKED) != 0) {
    steps.Note(Ssm_LockPut(ctl, &ses->containerLock, steps.Record(), 0));
    ses->flags &= ~SES_CTN_LOCKED;
  }
}

void FreeLocks(CTL_DSC* ctl, SES_DSC* ses, Steps& steps) {
  // These storage calls leave RCode to their caller.
  const auto note = [&](int32_t rc) {
    if (rc != MDS_RET_OK) steps.Note(spi::Report(steps.Record(), rc));
  };
  note(Ssm_LockerIdFree(ctl, ses->locker, steps.Record()));
  note(Ssm_MutexFree(ctl, ses->mutex, steps.Record()));
  note(Ssm_MutexFree(ctl, ses->deflateMutex, steps.Record()));
  note(Ssm_MutexFree(ctl, ses->inflateMutex, steps.Record()));
  ses->locker = 0;
  ses->mutex = ses->deflateMutex = ses->inflateMutex = 0;
}

}  // namespace

int32_t Mds_SesClose(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  const bool ordinary = mode != MDS_SES_CLOSE_CLEANUP && mode != MDS_SES_CLOSE_FORCED;
  MDS_FEEDBACK own = spi::PrivateFeedback();
  if (ordinary) spi::ClearFeedback(fb);
  MDS_FEEDBACK* record = ordinary ? fb : &own;

  // Waits for an operation of the session that still runs.
  SessionCall call;
  if (const int32_t rc = call.Enter(hdl, record); rc != MDS_RET_OK) return rc;
  SES_DSC* ses = call.session();
  if (!spi::IdWordIs(ses->instance, MDS_CTL_HDL_FMTID) || ses->instance->owner == nullptr) {
    return spi::Fail(record, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  }
  CTL_DSC* ctl = ses->instance->owner;
  // A session that is not on the chain is not this close's to end.
  if (ordinary && !mds::instance::IsChained(ctl, ses)) {
    return spi::Fail(record, MDS_RET_SESNOTACTV);
  }

  Steps steps(record);
  ses->flags |= SES_CLOSING;
  const uint32_t tick = spi::TickMs();
  ReleaseNodes(ctl, ses, tick, steps);
  ReleaseContainer(ctl, ses, mode, steps);
  EndSessionStreams(ses);
  FreeLocks(ctl, ses, steps);
  // A failed open's session never joined the chain.
  if (mode != MDS_SES_CLOSE_CLEANUP) mds::instance::UnchainSession(ctl, ses, spi::TickMs());
  spi::ClearIdWord(&ses->hdl.FMTID);
  ses->hdl.session = nullptr;
  spi::ClearIdWord(&ses->FMTID);
  RetireSessionBlock(ses);

  if ((ctl->flags & CTL_TRANSACTIONAL) != 0) {
    steps.Note(Ssm_CheckpointOrPutOff(ctl, steps.Record()));
  }
  return steps.code();
}

namespace mds::session {

int32_t CloseInstanceSessions(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  Steps steps(fb);
  // Each close takes its session off the chain; a session that an
  // ordinary close ends meanwhile is gone from it too. The bound only
  // guards against a session that would not leave.
  for (uint32_t n = 0; n < 4 * mds::instance::kMaxSessions; ++n) {
    SES_DSC* first = mds::instance::FirstSession(ctl);
    if (first == nullptr) break;
    // Pinned, the block cannot be freed and handed to another session
    // before the close below finds it.
    SessionPin pin = SessionPin::OfHandle(&first->hdl);
    if (!pin || !mds::instance::IsChained(ctl, first)) continue;
    steps.Note(Mds_SesClose(&first->hdl, steps.Record(), MDS_SES_CLOSE_FORCED));
  }
  return steps.code();
}

}  // namespace mds::session
