// Year-to-month and day-to-second intervals read from their texts
// ("[+|-]Y-M", "[+|-]D HH:MM:SS[.f]") and written as the one text the
// database keeps for each: the sign always, the leading field to its
// precision's digits, the others to two, the fraction to its places
// ("+01-02", "-03 04:05:06.500000").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nds/standin/core/type_rules.h"

namespace nds::standin {

struct IntervalValue {
  bool negative = false;
  int64_t leading = 0;  // years or days
  int32_t months = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t nanoseconds = 0;
};

enum class IntervalRead : uint8_t {
  kRead,
  kBadText,     // no interval of the kind, or a field past its range
  kOverflow,    // the leading field needs more digits than `leading`
};

// Reads `text` as an interval of `kind`, its fraction rounded to
// `fraction` places.
IntervalRead ReadIntervalText(std::string_view text, IntervalKind kind, int leading, int fraction,
                              IntervalValue& value);
std::string WriteIntervalText(const IntervalValue& value, IntervalKind kind, int leading,
                              int fraction);

}  // namespace nds::standin
