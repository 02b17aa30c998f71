/*
 * Every function takes the one file-local mutex for its whole body, so each test of the busy
 * stamps and counts is made in the same step as the write that follows it. A request runs
 * AdmitAdminRequest and then EndAdminRequest. An admitted open ends in ChainSession, which counts
 * the session itself, or in EndSessionOpen; later, UnchainSession or SessionClosed uncounts it. A
 * busy stamp of 0 means idle.
 */
#include "mds/instance/admission.h"

#include <mutex>

#include "mds/session/ses_dsc.h"

namespace mds::instance {
namespace {

// Guards the administration and session fields of every instance block.
std::mutex admissionMutex;

}  // namespace

bool AdmitAdminRequest(CTL_DSC* ctl, bool refuseWhileSessions, uint32_t tick) {
  std::lock_guard hold(admissionMutex);
  ctl->admClock = tick;
  // A refused request still leaves admClock at `tick`, but admBusy and admCount stay as they were.
  if (ctl->admBusy != 0 || ctl->sesBusy != 0) return false;
  if (refuseWhileSessions && ctl->sesCount != 0) return false;
  ctl->admBusy = tick;
  ++ctl->admCount;
  return true;
}

void EndAdminRequest(CTL_DSC* ctl, uint32_t tick) {
  std::lock_guard hold(admissionMutex);
  ctl->admClock = tick;
  // Ticks wrap after 49 days; their difference as uint32_t is still the
  // duration.
  const uint32_t ticks = tick - ctl->admBusy;
  ctl->admTicks += ticks;
  ctl->admLastTicks = ticks;
  ctl->admBusy = 0;
}

AdminTotals AdminTotalsOf(const CTL_DSC* ctl) {
  std::lock_guard hold(admissionMutex);
  return {ctl->admTicks, ctl->admCount, ctl->admLastTicks};
}

SessionAdmission AdmitSessionOpen(CTL_DSC* ctl, bool internal, uint32_t tick, uint32_t* number) {
  std::lock_guard hold(admissionMutex);
  ctl->sesClock = tick;
  // Only the busy test is skipped for internal opens; the session limit below holds for them too.
  // For example, admBusy 3 and sesCount 16 with an internal open gives kFull.
  if (!internal && (ctl->admBusy != 0 || ctl->sesBusy != 0)) return SessionAdmission::kBusy;
  if (ctl->sesCount >= kMaxSessions) return SessionAdmission::kFull;
  // sesOpened only grows, so an open that is later abandoned still uses up its number.
  ctl->sesBusy = tick;
  *number = ++ctl->sesOpened;
  return SessionAdmission::kAdmitted;
}

void EndSessionOpen(CTL_DSC* ctl, bool opened) {
  std::lock_guard hold(admissionMutex);
  if (opened) ++ctl->sesCount;
  ctl->sesBusy = 0;
}

void SessionClosed(CTL_DSC* ctl) {
  std::lock_guard hold(admissionMutex);
  // The guard keeps a count that is already 0 from wrapping to 0xFFFFFFFF.
  if (ctl->sesCount != 0) --ctl->sesCount;
}

void ChainSession(CTL_DSC* ctl, SES_DSC* ses) {
  std::lock_guard hold(admissionMutex);
  ses->next = nullptr;
  // prevLink holds the address of the pointer that leads to this session (sesHead or the previous
  // session's next). Unlinking therefore needs no backward walk. When sesTail is &sesHead, as an
  // emptied chain leaves it, the new session lands in sesHead.
  ses->prevLink = ctl->sesTail;
  *ctl->sesTail = ses;
  ctl->sesTail = &ses->next;
  ++ctl->sesCount;
  // The lifetime recorded by UnchainSession runs from the stamp AdmitSessionOpen set.
  ses->openClock = ctl->sesBusy;
  ctl->sesBusy = 0;
}

bool UnchainSession(CTL_DSC* ctl, SES_DSC* ses, uint32_t tick) {
  std::lock_guard hold(admissionMutex);
  // Links are rewritten only for a session found on this instance's chain.
  const SES_DSC* s = ctl->sesHead;
  while (s != nullptr && s != ses) s = s->next;
  if (s == nullptr) return false;
  *ses->prevLink = ses->next;
  if (ses->next != nullptr) {
    ses->next->prevLink = ses->prevLink;
  } else {
    ctl->sesTail = ses->prevLink;
  }
  ses->next = nullptr;
  ses->prevLink = nullptr;
  // A walk cursor resting on the removed session is dropped, so it never points at a session off
  // the chain.
  if (ctl->sesCursor == ses) ctl->sesCursor = nullptr;
  if (--ctl->sesCount == 0) {
    ctl->sesHead = nullptr;
    ctl->sesTail = &ctl->sesHead;
  }
  // As in EndAdminRequest, unsigned subtraction gives the right lifetime across a tick wrap.
  ses->lifetime = tick - ses->openClock;
  ctl->sesTicks += ses->lifetime;
  ctl->sesClock = tick;
  return true;
}

bool IsChained(const CTL_DSC* ctl, const SES_DSC* ses) {
  std::lock_guard hold(admissionMutex);
  const SES_DSC* s = ctl->sesHead;
  while (s != nullptr && s != ses) s = s->next;
  return s != nullptr;
}

SES_DSC* FirstSession(const CTL_DSC* ctl) {
  std::lock_guard hold(admissionMutex);
  return ctl->sesHead;
}

uint32_t OpenSessions(const CTL_DSC* ctl) {
  std::lock_guard hold(admissionMutex);
  return ctl->sesCount;
}

}  // namespace mds::instance
