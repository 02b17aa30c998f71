// Admission of an instance's administration requests and session opens:
// the busy stamps, the request totals and the session count of CTL_DSC.
//
// One administration request runs at a time. It does not start while a
// session is being opened, nor, when it changes containers, table sets or
// definitions, while any session is open; a session open does not start
// while an administration request runs or another open is under way. Each
// of these tests and the stamp that follows it is one step under one lock,
// so a session can never slip in between an administration request's check
// and its start (nor the other way round).
//
// The session chain is kept here too, so that a session joins it in the
// same step that counts it open and leaves it in the step that uncounts
// it, and a walk never meets a session that a close takes off meanwhile.
//
// Callers: the administration frame (mds/admin/adm_frame.h), session open
// and close, and instance termination. The lock is one process-wide mutex,
// held only for these few field updates; it guards CTL_DSC's admBusy,
// admClock, admTicks, admLastTicks, admCount, sesBusy, sesClock, sesOpened,
// sesTicks, sesCount, sesCursor, sesHead and sesTail of every instance and
// the chain links of every session, which are read and written through
// this unit alone. Every function is safe from any number of threads.
#pragma once

#include <cstdint>

#include "mds/storage/ctl_dsc.h"

struct SES_DSC;

namespace mds::instance {

// At most this many sessions are open on one instance.
constexpr uint32_t kMaxSessions = 16;

// --- Administration requests ------------------------------------------------

// Keeps `tick` as the latest reading and, when no administration request
// runs, no session is being opened and (with `refuseWhileSessions`) none is
// open, admits the request: busy stamp := `tick`, request count + 1. False
// (nothing else changed) when it is refused.
bool AdmitAdminRequest(CTL_DSC* ctl, bool refuseWhileSessions, uint32_t tick);

// Ends the admitted request at `tick`: its ticks (from the busy stamp) are
// added to the total and kept as the last request's, the busy stamp is
// cleared.
void EndAdminRequest(CTL_DSC* ctl, uint32_t tick);

// The totals the timing fields of a feedback record report.
struct AdminTotals {
  uint32_t ticks;      // of all requests
  uint32_t count;      // requests admitted
  uint32_t lastTicks;  // of the last request that ended
};
AdminTotals AdminTotalsOf(const CTL_DSC* ctl);

// --- Sessions -----------------------------------------------------------------

enum class SessionAdmission : uint8_t {
  kAdmitted,
  kBusy,  // an administration request runs, or another open is under way
  kFull,  // kMaxSessions are open
};

// Admits a session open at `tick`: an ordinary open only while no
// administration request runs and no other open is under way, an internal
// one (opened by an administration request itself) regardless; either only
// while fewer than kMaxSessions are open. Admitted: the session-open stamp
// := `tick` and the open counter goes up; `*number` receives its new value,
// the session's number, which is never handed out twice in the instance's
// life.
SessionAdmission AdmitSessionOpen(CTL_DSC* ctl, bool internal, uint32_t tick, uint32_t* number);

// Ends an admitted open: `opened` counts the session as open (it is on the
// chain); either way the session-open stamp is cleared.
void EndSessionOpen(CTL_DSC* ctl, bool opened);

// A session that was counted open has closed.
void SessionClosed(CTL_DSC* ctl);

// Ends an admitted open that made `ses`: the session joins the chain's
// tail and is counted open, its open clock is the stamp, and the stamp is
// cleared, in one step.
void ChainSession(CTL_DSC* ctl, SES_DSC* ses);

// Takes `ses` off the chain at `tick` and uncounts it (an emptied chain is
// reset), recording its lifetime; false, nothing changed, when it is not on
// the chain.
bool UnchainSession(CTL_DSC* ctl, SES_DSC* ses, uint32_t tick);

bool IsChained(const CTL_DSC* ctl, const SES_DSC* ses);

// The chain's first session, or null. The caller pins it before using it
// (mds/session/session_life.h): a close may free it once the lock is gone.
SES_DSC* FirstSession(const CTL_DSC* ctl);

// Sessions counted open.
uint32_t OpenSessions(const CTL_DSC* ctl);

}  // namespace mds::instance
