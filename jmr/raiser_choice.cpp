#include "jmr/raiser_choice.h"

#include <algorithm>

#include "spi/return_codes.h"

namespace jmr {

Raise ChooseRaise(int32_t rc, int32_t wcode, const RaiseRule& rule) {
  if (spi::IsSuccess(rc)) {
    const bool warned = rc == MDS_RET_WARN && wcode != MDS_RET_WARN_EOD;
    return warned && rule.warningLeavesDiag ? Raise::kWarningDiagnostic : Raise::kNone;
  }
  if (rule.alwaysPlain) return Raise::kMdsException;
  // A state code below 30 (MDS_Initialize's 20, all eight sharing slots
  // taken) is a state all the same.
  if (std::find(rule.stateCodes.begin(), rule.stateCodes.end(), rc) != rule.stateCodes.end()) {
    return Raise::kIllegalState;
  }
  if (rc < kFirstStateLikeCode) return Raise::kIllegalArgument;
  if (rc == kOutOfMemoryCode && rule.outOfMemoryOn800) return Raise::kOutOfMemory;
  if (rule.lobChannel) return Raise::kIOException;
  return Raise::kMdsException;
}

}  // namespace jmr
