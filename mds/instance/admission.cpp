#include "mds/instance/admission.h"

#include <mutex>

namespace mds::instance {
namespace {

// Guards the administration and session fields of every instance block.
std::mutex admissionMutex;

}  // namespace

bool AdmitAdminRequest(CTL_DSC* ctl, bool refuseWhileSessions, uint32_t tick) {
  std::lock_guard hold(admissionMutex);
  ctl->admClock = tick;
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
  if (!internal && (ctl->admBusy != 0 || ctl->sesBusy != 0)) return SessionAdmission::kBusy;
  if (ctl->sesCount >= kMaxSessions) return SessionAdmission::kFull;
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
  if (ctl->sesCount != 0) --ctl->sesCount;
}

uint32_t OpenSessions(const CTL_DSC* ctl) {
  std::lock_guard hold(admissionMutex);
  return ctl->sesCount;
}

}  // namespace mds::instance
