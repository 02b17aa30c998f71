// Dates, times and timestamps read from the texts a client's server takes
// (calendar validity, the type's range, the fraction of a second it keeps)
// and written as the one ISO text the database keeps for each value:
// "2000-12-31", "23:59:59[.f]", "2000-12-31 23:59:59[.f]", a zone behind
// as " +05:30".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nds/standin/core/type_rules.h"

namespace nds::standin {

struct CalendarValue {
  int32_t year = 1900;
  int32_t month = 1;
  int32_t day = 1;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t nanosecond = 0;
  bool has_zone = false;
  int32_t zone_minutes = 0;  // east of UTC
};

enum class CalendarRead : uint8_t {
  kRead,
  kBadText,     // no form the rule reads
  kOutOfRange,  // a field outside its range, a day the month lacks, a day outside the type's
};

// Reads `text` as `rule` reads it; `digits` is the declared fraction
// precision (-1: the rule's). The value comes back as the type keeps it:
// its fraction rounded or cut, a missing zone filled from `zone` ("+HH:MM"),
// and within the type's range.
CalendarRead ReadCalendarText(std::string_view text, const CalendarRule& rule, int digits,
                              std::string_view zone, CalendarValue& value);

// The text kept for `value` under `rule` with `digits` fraction places
// (-1: the rule's).
std::string WriteCalendarText(const CalendarValue& value, const CalendarRule& rule, int digits);

// Moves `value` by `minutes` (its zone's offset), carrying into the date.
void ShiftMinutes(CalendarValue& value, int32_t minutes);

// Reads "+HH:MM" or "-HH:MM" (hours to 14) into minutes east of UTC.
bool ReadZoneOffset(std::string_view text, int32_t& minutes);

}  // namespace nds::standin
