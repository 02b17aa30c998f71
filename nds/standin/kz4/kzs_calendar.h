// The client's DATE, TIME and TIMESTAMP structures and the ISO texts the
// stand-in stores them as: "2024-02-29", "13:45:01" and
// "2024-02-29 13:45:01.500000" (nine fraction digits where the value has
// nanoseconds, so that every value reads back as it was written).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {

using CalendarText = std::array<char, 32>;

// The stored text's length in `text`; 0 when a field is out of its range
// (a year outside 1 to 9999, a day its month does not have, an hour above
// 23 but for the day's end 24:00:00, a fraction of a second or more),
// which the client refuses.
std::size_t DateText(const KZS_DATE_STRUCT& date, CalendarText& text);
std::size_t TimeText(const KZS_TIME_STRUCT& time, CalendarText& text);
std::size_t TimestampText(const KZS_TIMESTAMP_STRUCT& stamp, CalendarText& text);

// A TIME from its stored "HH:MM:SS"; false for any other text.
bool ParseTimeText(std::string_view text, KZS_TIME_STRUCT& time);

}  // namespace nds::standin::kz4
