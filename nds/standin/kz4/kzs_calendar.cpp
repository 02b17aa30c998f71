#include "nds/standin/kz4/kzs_calendar.h"

#include <cstdio>

namespace nds::standin::kz4 {
namespace {

constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDate(int year, unsigned month, unsigned day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         static_cast<int>(day) <= DaysIn(year, static_cast<int>(month));
}

// 24:00:00 is the day's end, which the server keeps as a time.
bool ValidTime(unsigned hour, unsigned minute, unsigned second) {
  return (hour <= 23 && minute <= 59 && second <= 59) ||
         (hour == 24 && minute == 0 && second == 0);
}

std::size_t Written(int length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

}  // namespace

std::size_t DateText(const KZS_DATE_STRUCT& date, CalendarText& text) {
  if (!ValidDate(date.year, date.month, date.day)) return 0;
  return Written(std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", date.year,
                               unsigned{date.month}, unsigned{date.day}));
}

std::size_t TimeText(const KZS_TIME_STRUCT& time, CalendarText& text) {
  if (!ValidTime(time.hour, time.minute, time.second)) return 0;
  return Written(std::snprintf(text.data(), text.size(), "%02u:%02u:%02u", unsigned{time.hour},
                               unsigned{time.minute}, unsigned{time.second}));
}

std::size_t TimestampText(const KZS_TIMESTAMP_STRUCT& stamp, CalendarText& text) {
  if (!ValidDate(stamp.year, stamp.month, stamp.day) ||
      !ValidTime(stamp.hour, stamp.minute, stamp.second) || stamp.fraction >= 1'000'000'000u ||
      (stamp.hour == 24 && stamp.fraction != 0)) {
    return 0;
  }
  const bool nanoseconds = stamp.fraction % 1000 != 0;
  return Written(std::snprintf(
      text.data(), text.size(), nanoseconds ? "%04d-%02u-%02u %02u:%02u:%02u.%09u"
                                            : "%04d-%02u-%02u %02u:%02u:%02u.%06u",
      stamp.year, unsigned{stamp.month}, unsigned{stamp.day}, unsigned{stamp.hour},
      unsigned{stamp.minute}, unsigned{stamp.second},
      nanoseconds ? unsigned{stamp.fraction} : unsigned{stamp.fraction / 1000}));
}

bool ParseTimeText(std::string_view text, KZS_TIME_STRUCT& time) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  unsigned fields[3];
  for (int i = 0; i < 3; ++i) {
    const char high = text[3 * i];
    const char low = text[3 * i + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return false;
    fields[i] = static_cast<unsigned>((high - '0') * 10 + (low - '0'));
  }
  if (!ValidTime(fields[0], fields[1], fields[2])) return false;
  time = {static_cast<KZSUSMALLINT>(fields[0]), static_cast<KZSUSMALLINT>(fields[1]),
          static_cast<KZSUSMALLINT>(fields[2])};
  return true;
}

}  // namespace nds::standin::kz4
