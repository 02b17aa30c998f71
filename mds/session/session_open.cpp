// Session open: admission, the session block and everything it holds,
// the container under its lock, the chain.
#include "mds/session/session_open.h"

#include <cstdio>
#include <cstring>

#include "mds/admin/ctn_lookup.h"
#include "mds/directory/ctn_cache.h"
#include "mds/instance/admission.h"
#include "mds/session/option_string.h"
#include "mds/session/session_close.h"
#include "mds/session/session_life.h"
#include "mds/session/session_streams.h"
#include "mds/session/session_vector.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

using namespace mds::session;

namespace {

// The container of the wqlmds: name, found under the session's lock
// request (intention to read, for the session's life) and kept cached.
int32_t FindContainer(CTL_DSC* ctl, SES_DSC* ses, MDS_FEEDBACK* fb) {
  MDS_EXT_CTNREF name{};
  name.nameLength = ses->containerNameLength;
  std::memcpy(name.name, ses->containerName, ses->containerNameLength);
  int32_t rc = Mds_CtnKeyBuild(ctl, &name, &ses->containerKey, &ses->containerLockName, fb,
                               MDS_CTN_CALLER_BUFFERS);
  if (rc != MDS_RET_OK) return rc;
  ses->containerLock.name = &ses->containerLockName;
  ses->containerLock.mode = SPC_LOCK_IREAD;
  DIR_CTNDEF* entry = nullptr;
  rc = Mds_CtnDirGet(ctl, &ses->sessionTxn, &ses->containerKey, &entry, &ses->containerLockName,
                     &ses->containerLock, fb, MDS_CTN_CALLER_BUFFERS);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    return spi::Fail(fb, MDS_RET_ADMCTNINFND, "wqlmds:");
  }
  if (rc != MDS_RET_OK) return rc;
  ses->container = entry;
  // Only a transactional instance takes the lock; it is the session
  // transaction's, and goes with it (also when the open fails after this).
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0) ses->flags |= SES_CTN_LOCKED;
  return MDS_RET_OK;
}

void NameTransactions(SES_DSC* ses) {
  std::snprintf(ses->sessionTxn.name, sizeof ses->sessionTxn.name, "ss%d", ses->number);
  std::snprintf(ses->unitOfWork.name, sizeof ses->unitOfWork.name, "cs%d", ses->number);
  std::snprintf(ses->statementTxn.name, sizeof ses->statementTxn.name, "ms%d", ses->number);
}

// Mutexes in the order the session keeps them, then the locker between
// the first and the others.
int32_t AllocateLocks(CTL_DSC* ctl, SES_DSC* ses, MDS_FEEDBACK* fb) {
  int32_t rc = Ssm_MutexAlloc(ctl, &ses->mutex, fb, SSM_MUTEX_PROCESS_ONLY);
  if (rc == MDS_RET_OK) rc = Ssm_LockerIdGet(ctl, &ses->locker, fb);
  if (rc == MDS_RET_OK) rc = Ssm_MutexAlloc(ctl, &ses->deflateMutex, fb, SSM_MUTEX_PROCESS_ONLY);
  if (rc == MDS_RET_OK) rc = Ssm_MutexAlloc(ctl, &ses->inflateMutex, fb, SSM_MUTEX_PROCESS_ONLY);
  // These storage calls leave RCode and the lines to their caller.
  return rc == MDS_RET_OK ? rc : spi::Report(fb, rc);
}

// Steps from the option string on; on failure the caller tears down what
// was made.
int32_t Build(CTL_DSC* ctl, SES_DSC* ses, uint16_t length, const char* options, MDS_FEEDBACK* fb) {
  int32_t rc = Mds_SesOptParse(ses, length, options, fb);
  if (rc != MDS_RET_OK) return rc;
  if ((ctl->flags & CTL_SECURED) != 0) ses->flags |= SES_SECURED;
  if ((rc = AllocateLocks(ctl, ses, fb)) != MDS_RET_OK) return rc;
  NameTransactions(ses);
  ses->containerLock.locker = ses->locker;
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0) {
    // The container lock is the session transaction's: it goes with it.
    ses->sessionTxn.owner = &ses->hdl;
    if ((rc = Ssm_TxnBegin(ctl, &ses->sessionTxn, fb, 0)) != MDS_RET_OK) return rc;
    ses->flags |= SES_TXN_ACTIVE;
    ses->containerLock.locker = ses->sessionTxn.txnId;
  }
  if ((rc = FindContainer(ctl, ses, fb)) != MDS_RET_OK) return rc;
  if ((rc = OpenSessionStreams(ses, fb)) != MDS_RET_OK) return rc;
  FillSessionHandle(ses);
  return MDS_RET_OK;
}

// A failed open leaves nothing: its clean-up close aborts the session
// transaction (and the container lock with it) and frees the rest.
void GiveUp(CTL_DSC* ctl, SES_DSC* ses) {
  mds::instance::EndSessionOpen(ctl, false);
  MDS_FEEDBACK own = spi::PrivateFeedback();
  Mds_SesClose(&ses->hdl, &own, MDS_SES_CLOSE_CLEANUP);
}

}  // namespace

int32_t Mds_SesOpen(MDS_CTL_HDL* hdl, uint16_t length, const char* options, MDS_SES_HDL** out,
                    MDS_FEEDBACK* fb, uint32_t callerFlags) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  spi::ClearFeedback(fb);
  if (!spi::IdWordIs(hdl, MDS_CTL_HDL_FMTID) || hdl->owner == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  }
  if (out == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppSes");
  *out = nullptr;
  if (options == nullptr || length < MDS_SES_OPTIONS_MIN || length > MDS_SES_OPTIONS_MAX) {
    return spi::Fail(fb, MDS_RET_IVL_URI);
  }
  CTL_DSC* ctl = hdl->owner;
  const bool internal = (callerFlags & MDS_SES_OPEN_INTERNAL) != 0;

  uint32_t number = 0;
  switch (mds::instance::AdmitSessionOpen(ctl, internal, spi::TickMs(), &number)) {
    case mds::instance::SessionAdmission::kAdmitted:
      break;
    case mds::instance::SessionAdmission::kBusy:
      return spi::Fail(fb, MDS_RET_SESADMSESACT);
    case mds::instance::SessionAdmission::kFull:
      return spi::Fail(fb, MDS_RET_SESMAXSES);
  }
  SES_DSC* ses = NewSessionBlock();
  if (ses == nullptr) {
    mds::instance::EndSessionOpen(ctl, false);
    return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_DSC");
  }
  ses->FMTID = SES_DSC_FMTID;
  ses->hdl.FMTID = MDS_SES_HDL_FMTID;
  ses->hdl.session = ses;
  ses->instance = hdl;
  // The block keeps the number's low 16 bits; they name its transactions.
  ses->number = static_cast<uint16_t>(number);
  if (internal) ses->flags |= SES_INTERNAL;

  int32_t rc = Build(ctl, ses, length, options, fb);
  if (rc != MDS_RET_OK) {
    GiveUp(ctl, ses);
    // Callers count 1 as success; an open that ends without a session
    // (the container locked, busy or deadlocked) is refused.
    if (spi::IsSuccess(rc)) rc = spi::FailF(fb, MDS_RET_SESADMSESACT, "WCode=%d", fb->WCode);
    return rc;
  }
  mds::instance::ChainSession(ctl, ses);
  *out = &ses->hdl;
  return MDS_RET_OK;
}
