// What a native does with its driver call's answer: succeed or raise
// through one of the driver bridge's raisers. One pure function, so that
// every native chooses alike.
#pragma once

#include <cstdint>
#include <span>

namespace jnr {

enum class NdsRaise : uint8_t {
  kNone,            // 0 and 1: success
  kIllegalArgument, // 28 and below: Rctl_ThrowIllegalArgNds
  kIllegalState,    // the native's state codes: Rctl_ThrowIllegalStateNds
  kOutOfMemory,     // 800 where the native lists it: Rctl_ThrowOutOfMemoryNds
  kWithMds,         // a row move whose store record holds an error: Rctl_ThrowNdsWithMds
  kWithNds,         // a transfer whose target record holds an error: Rctl_ThrowNdsWithNds
  kPlain,           // any other code: Rctl_ThrowNdsPlain
};

struct NdsRaiseRule {
  std::span<const int32_t> stateCodes;
  bool outOfMemoryOn800 = false;
};

// The sides of a row move that failed besides the driver's record.
struct MoveSides {
  bool storeFailed = false;   // the store record's code is 2 or more
  bool targetFailed = false;  // the transfer target's code is 2 or more
};

constexpr int32_t kLastArgumentCode = 28;
constexpr int32_t kOutOfMemoryCode = 800;

// Tested in this order: success; 28 or below; the state codes; 800; a
// failed store side; a failed target side; the plain exception.
NdsRaise ChooseNdsRaise(int32_t rc, const NdsRaiseRule& rule, MoveSides sides = {});

}  // namespace jnr
