// The choice of what a native does with its store call's answer: succeed,
// leave a warning's diagnostic, or raise through one of the five raisers.
// One pure function, so that every native chooses alike.
#pragma once

#include <cstdint>
#include <span>

namespace jmr {

enum class Raise : uint8_t {
  kNone,               // success: codes 0 and 1
  kWarningDiagnostic,  // success, and the row asks for a diagnostic of the warning
  kIllegalArgument,    // Rctl_ThrowIllegalArg: codes below 30 but its state codes
  kIllegalState,       // Rctl_ThrowIllegalState: the native's state codes
  kOutOfMemory,        // Rctl_ThrowOutOfMemory: 800, where the native lists it
  kIOException,        // Rctl_ThrowIOException: any other code of a LOB channel
  kMdsException,       // Rctl_ThrowMdsPlain: any other code
};

// What a native's row says about its failures.
struct RaiseRule {
  std::span<const int32_t> stateCodes;
  bool outOfMemoryOn800 = false;
  bool lobChannel = false;
  // A warning other than end of data leaves a diagnostic (the column and
  // element accessors).
  bool warningLeavesDiag = false;
  // Every failure raises the MDSException itself (an instance's terminate
  // and discard, which end the instance whatever the store answered).
  bool alwaysPlain = false;
};

constexpr int32_t kOutOfMemoryCode = 800;  // MDS_RET_SYS_MALLOC
constexpr int32_t kFirstStateLikeCode = 30;

// The choice for return code `rc` with warning `wcode`. Success is a code
// below 2 (0, or 1 with a warning); -1 and every code of 2 or more is a
// failure.
Raise ChooseRaise(int32_t rc, int32_t wcode, const RaiseRule& rule);

}  // namespace jmr
