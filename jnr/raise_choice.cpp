#include "jnr/raise_choice.h"

#include <algorithm>

namespace jnr {

NdsRaise ChooseNdsRaise(int32_t rc, const NdsRaiseRule& rule, MoveSides sides) {
  if (rc == 0 || rc == 1) return NdsRaise::kNone;
  // Negative codes are failures too, and the arguments' range starts at 2.
  if (rc >= 2 && rc <= kLastArgumentCode) return NdsRaise::kIllegalArgument;
  if (std::find(rule.stateCodes.begin(), rule.stateCodes.end(), rc) != rule.stateCodes.end()) {
    return NdsRaise::kIllegalState;
  }
  if (rc == kOutOfMemoryCode && rule.outOfMemoryOn800) return NdsRaise::kOutOfMemory;
  if (sides.storeFailed) return NdsRaise::kWithMds;
  if (sides.targetFailed) return NdsRaise::kWithNds;
  return NdsRaise::kPlain;
}

}  // namespace jnr
