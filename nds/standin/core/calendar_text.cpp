#include "nds/standin/core/calendar_text.h"

#include <cctype>
#include <cstdio>

#include "mds/convert/dtm_day.h"
#include "nds/standin/core/ascii_text.h"

namespace nds::standin {
namespace {

using mds::convert::DateOfDay;
using mds::convert::DayOfDate;

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr int kMostFractionDigits = 12;
constexpr int kNanosecondDigits = 9;

// A text read left to right; a failed read leaves the place where it was.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  void Reset(std::size_t at) { at_ = at; }
  bool AtEnd() const { return at_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  bool Blanks() {
    const std::size_t start = at_;
    while (!AtEnd() && text_[at_] == ' ') ++at_;
    return at_ > start;
  }
  bool Char(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  // `least` to `most` digits; `count` how many.
  bool Number(int least, int most, int32_t& value, int* count = nullptr) {
    int n = 0;
    int32_t v = 0;
    while (n < most && !AtEnd() && std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
      v = v * 10 + (text_[at_++] - '0');
      ++n;
    }
    if (n < least || (n == most && std::isdigit(static_cast<unsigned char>(Peek())) != 0)) {
      at_ -= static_cast<std::size_t>(n);
      return false;
    }
    value = v;
    if (count != nullptr) *count = n;
    return true;
  }
  std::string_view Letters() {
    const std::size_t start = at_;
    while (!AtEnd() && std::isalpha(static_cast<unsigned char>(text_[at_])) != 0) ++at_;
    return text_.substr(start, at_ - start);
  }
  std::string_view DigitRun() {
    const std::size_t start = at_;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::string_view kMonthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                            "MAY",     "JUNE",     "JULY",      "AUGUST",
                                            "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

int32_t MonthOfName(std::string_view word) {
  for (int32_t m = 0; m < 12; ++m) {
    if (SameIgnoringCase(word, kMonthNames[m]) ||
        (word.size() == 3 && SameIgnoringCase(word, kMonthNames[m].substr(0, 3)))) {
      return m + 1;
    }
  }
  return 0;
}

// The date forms of `forms`, ISO first.
bool ReadDate(Cursor& c, uint16_t forms, CalendarValue& v) {
  const std::size_t start = c.at();
  if (c.Number(4, 4, v.year) && c.Char('-') && c.Number(1, 2, v.month) && c.Char('-') &&
      c.Number(1, 2, v.day)) {
    return true;
  }
  c.Reset(start);
  if ((forms & kUsaDate) != 0 && c.Number(1, 2, v.month) && c.Char('/') &&
      c.Number(1, 2, v.day) && c.Char('/') && c.Number(4, 4, v.year)) {
    return true;
  }
  c.Reset(start);
  if ((forms & kEuropeanDate) != 0 && c.Number(1, 2, v.day) && c.Char('.') &&
      c.Number(1, 2, v.month) && c.Char('.') && c.Number(4, 4, v.year)) {
    return true;
  }
  c.Reset(start);
  if ((forms & kCompactDate) != 0) {
    const std::string_view run = c.DigitRun();
    if (run.size() == 8) {
      v.year = (run[0] - '0') * 1000 + (run[1] - '0') * 100 + (run[2] - '0') * 10 + (run[3] - '0');
      v.month = (run[4] - '0') * 10 + (run[5] - '0');
      v.day = (run[6] - '0') * 10 + (run[7] - '0');
      return true;
    }
  }
  c.Reset(start);
  if ((forms & kMonthNameDate) != 0) {
    v.month = MonthOfName(c.Letters());
    if (v.month != 0) {
      c.Blanks();
      if (c.Number(1, 2, v.day)) {
        c.Char(',');
        c.Blanks();
        if (c.Number(4, 4, v.year)) return true;
      }
    }
  }
  c.Reset(start);
  return false;
}

// HH:MM[:SS[.f]] (HH.MM[.SS[.f]] where dotted), then AM or PM where taken;
// `fraction` takes the fraction's digits.
bool ReadTime(Cursor& c, uint16_t forms, bool dotted, CalendarValue& v, std::string& fraction) {
  const std::size_t start = c.at();
  const char separator = dotted ? '.' : ':';
  v.second = 0;
  fraction.clear();
  if (!c.Number(1, 2, v.hour) || !c.Char(separator) || !c.Number(2, 2, v.minute)) {
    c.Reset(start);
    return false;
  }
  const std::size_t after_minute = c.at();
  if (c.Char(separator) && c.Number(2, 2, v.second)) {
    const std::size_t after_second = c.at();
    if (c.Char('.')) {
      fraction = c.DigitRun();
      if (fraction.empty()) c.Reset(after_second);
    }
  } else if ((forms & kShortTime) != 0) {
    c.Reset(after_minute);
  } else {
    c.Reset(start);
    return false;
  }
  if ((forms & kAmPmTime) != 0) {
    const std::size_t before = c.at();
    c.Blanks();
    const std::string_view word = c.Letters();
    const bool am = SameIgnoringCase(word, "AM");
    const bool pm = SameIgnoringCase(word, "PM");
    if (am || pm) {
      if (v.hour < 1 || v.hour > 12) v.hour = 99;  // refused below
      else v.hour = v.hour % 12 + (pm ? 12 : 0);
    } else {
      c.Reset(before);
    }
  }
  return true;
}

constexpr bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool ValidDate(const CalendarValue& v) {
  constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v.year < 1 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1) return false;
  return v.day <= (v.month == 2 && IsLeapYear(v.year) ? 29 : kDays[v.month - 1]);
}

bool ValidTime(const CalendarValue& v, bool fraction, uint16_t forms) {
  if (v.hour == 24 && (forms & kEndOfDay) != 0) {
    return v.minute == 0 && v.second == 0 && !fraction;
  }
  return v.hour >= 0 && v.hour <= 23 && v.minute >= 0 && v.minute <= 59 && v.second >= 0 &&
         v.second <= 59;
}

int DigitsOf(const CalendarRule& rule, int declared) {
  return declared >= 0 ? declared : rule.digits;
}

// The fraction kept as nanoseconds; `carry` a second gained by rounding.
int32_t KeepFraction(std::string_view fraction, const CalendarRule& rule, int digits,
                     int64_t& carry_seconds) {
  carry_seconds = 0;
  std::string nine(fraction.substr(0, kNanosecondDigits));
  nine.resize(kNanosecondDigits, '0');
  int64_t nanos = std::stoll(nine);
  const bool round = rule.extra == ExtraDigits::kRounded;
  switch (rule.fraction) {
    case SecondFraction::kDigits: {
      const int kept = digits < 0 ? 0 : digits;
      if (kept >= static_cast<int>(fraction.size())) return static_cast<int32_t>(nanos);
      if (kept >= kNanosecondDigits) return static_cast<int32_t>(nanos);
      int64_t unit = 1;
      for (int i = kept; i < kNanosecondDigits; ++i) unit *= 10;
      const bool up = round && fraction[static_cast<std::size_t>(kept)] >= '5';
      nanos = nanos / unit * unit + (up ? unit : 0);
      break;
    }
    case SecondFraction::kTicks300: {
      // To the nearest tick, then as the milliseconds that stand for it.
      int64_t ticks = round ? (nanos * 300 + 500'000'000) / 1'000'000'000
                            : nanos * 300 / 1'000'000'000;
      if (ticks == 300) {
        ticks = 0;
        carry_seconds = 1;
      }
      return static_cast<int32_t>((ticks * 10 + 1) / 3 * 1'000'000);
    }
    case SecondFraction::kMinutes:
      return static_cast<int32_t>(nanos);  // settled with the seconds
  }
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    carry_seconds = 1;
  }
  return static_cast<int32_t>(nanos);
}

// Carries `seconds` into the time and the date; false when a time alone
// passes its day's end.
bool CarrySeconds(CalendarValue& v, int64_t seconds, bool has_date) {
  if (seconds == 0) return true;
  int64_t day = has_date ? DayOfDate(v.year, v.month, v.day) : 0;
  int64_t of_day = v.hour * 3600 + v.minute * 60 + v.second + seconds;
  while (of_day >= kSecondsPerDay) {
    of_day -= kSecondsPerDay;
    ++day;
  }
  while (of_day < 0) {
    of_day += kSecondsPerDay;
    --day;
  }
  if (!has_date && day != 0) return false;
  if (has_date) {
    const auto date = DateOfDay(day);
    v.year = static_cast<int32_t>(date.year);
    v.month = date.month;
    v.day = date.day;
  }
  v.hour = static_cast<int32_t>(of_day / 3600);
  v.minute = static_cast<int32_t>(of_day / 60 % 60);
  v.second = static_cast<int32_t>(of_day % 60);
  return true;
}

bool WithinRange(const CalendarValue& v, const CalendarRule& rule) {
  if (v.year < 1 || v.year > 9999) return false;
  const int64_t day = DayOfDate(v.year, v.month, v.day);
  return day >= DayOfDate(rule.first_year, rule.first_month, rule.first_day) &&
         day <= DayOfDate(rule.last_year, rule.last_month, rule.last_day);
}

}  // namespace

bool ReadZoneOffset(std::string_view text, int32_t& minutes) {
  Cursor c(text);
  const bool minus = c.Char('-');
  if (!minus && !c.Char('+')) return false;
  int32_t hours = 0, mins = 0;
  if (!c.Number(1, 2, hours) || !c.Char(':') || !c.Number(2, 2, mins) || !c.AtEnd()) return false;
  if (hours > 14 || mins > 59 || (hours == 14 && mins != 0)) return false;
  minutes = (minus ? -1 : 1) * (hours * 60 + mins);
  return true;
}

void ShiftMinutes(CalendarValue& value, int32_t minutes) {
  CarrySeconds(value, int64_t{minutes} * 60, true);
}

CalendarRead ReadCalendarText(std::string_view text, const CalendarRule& rule, int digits,
                              std::string_view zone, CalendarValue& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  value = {};
  Cursor c(text);
  std::string fraction;
  const bool dotted_forms = (rule.forms & kDottedTime) != 0;
  const bool has_date = rule.kind != CalendarKind::kTime;
  bool time_read = false;
  if (rule.kind == CalendarKind::kTime) {
    time_read = ReadTime(c, rule.forms, false, value, fraction) ||
                (dotted_forms && ReadTime(c, rule.forms, true, value, fraction));
    // A timestamp's text gives its time.
    if (!time_read || !c.AtEnd()) {
      c.Reset(0);
      CalendarValue date;
      if (!ReadDate(c, rule.forms, date)) return CalendarRead::kBadText;
      const bool dash = c.Char('-');
      if (!dash && !c.Blanks() && !c.Char('T')) return CalendarRead::kBadText;
      time_read = ReadTime(c, rule.forms, dash, value, fraction) ||
                  (!dash && dotted_forms && ReadTime(c, rule.forms, true, value, fraction));
      if (!time_read) return CalendarRead::kBadText;
    }
  } else {
    if (!ReadDate(c, rule.forms, value)) return CalendarRead::kBadText;
    const std::size_t after_date = c.at();
    // The dotted form's "2000-12-31-23.59.59", ISO's blank or 'T'.
    const bool dash = dotted_forms && c.Char('-');
    if (dash || c.Blanks() || c.Char('T')) {
      time_read = ReadTime(c, rule.forms, dash, value, fraction) ||
                  (!dash && dotted_forms && ReadTime(c, rule.forms, true, value, fraction));
      if (!time_read) c.Reset(after_date);
    }
  }
  if (rule.kind == CalendarKind::kTimestampZone) {
    const std::size_t before = c.at();
    c.Blanks();
    const std::size_t zone_at = c.at();
    if (c.Char('+') || c.Char('-')) {
      c.Reset(zone_at);
      int32_t minutes = 0;
      if (!ReadZoneOffset(text.substr(zone_at), minutes)) return CalendarRead::kBadText;
      value.has_zone = true;
      value.zone_minutes = minutes;
      c.Reset(text.size());
    } else {
      c.Reset(before);
    }
  }
  if (!c.AtEnd()) return CalendarRead::kBadText;
  if (!fraction.empty() && (static_cast<int>(fraction.size()) > kMostFractionDigits ||
                            (rule.fraction == SecondFraction::kDigits && rule.digits < 0 &&
                             digits < 0))) {
    return CalendarRead::kBadText;
  }
  if (has_date && !ValidDate(value)) return CalendarRead::kOutOfRange;
  if (!ValidTime(value, !fraction.empty() && fraction.find_first_not_of('0') != std::string::npos,
                 rule.forms)) {
    return CalendarRead::kOutOfRange;
  }
  if (rule.kind == CalendarKind::kTimestampZone && !value.has_zone) {
    value.has_zone = true;
    if (!ReadZoneOffset(zone, value.zone_minutes)) value.zone_minutes = 0;
  }
  if (rule.kind == CalendarKind::kDate) {
    // A date keeps the day its text names, whatever time follows.
    value.hour = value.minute = value.second = value.nanosecond = 0;
  } else if (value.hour != 24) {
    int64_t carry = 0;
    value.nanosecond = KeepFraction(fraction, rule, DigitsOf(rule, digits), carry);
    if (rule.fraction == SecondFraction::kMinutes) {
      // To the nearest minute.
      const bool up = rule.extra == ExtraDigits::kRounded && value.second >= 30;
      carry = (up ? 60 : 0) - value.second;
      value.nanosecond = 0;
    }
    if (!CarrySeconds(value, carry, has_date)) return CalendarRead::kOutOfRange;
  }
  if (has_date && !WithinRange(value, rule)) return CalendarRead::kOutOfRange;
  return CalendarRead::kRead;
}

std::string WriteCalendarText(const CalendarValue& value, const CalendarRule& rule, int digits) {
  char text[64];
  int n = 0;
  if (rule.kind != CalendarKind::kTime) {
    n += std::snprintf(text, sizeof text, "%04d-%02d-%02d", value.year, value.month, value.day);
    if (rule.kind == CalendarKind::kDate) return std::string(text, static_cast<std::size_t>(n));
    text[n++] = ' ';
  }
  n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02d:%02d:%02d",
                     value.hour, value.minute, value.second);
  switch (rule.fraction) {
    case SecondFraction::kDigits: {
      const int kept = DigitsOf(rule, digits);
      if (kept > 0) {
        char nine[16];
        std::snprintf(nine, sizeof nine, "%09d", value.nanosecond);
        std::string places(nine);
        places.resize(static_cast<std::size_t>(kept), '0');
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%s",
                           places.c_str());
      }
      break;
    }
    case SecondFraction::kTicks300:
    case SecondFraction::kMinutes:
      n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%03d",
                         value.nanosecond / 1'000'000);
      break;
  }
  if (rule.kind == CalendarKind::kTimestampZone) {
    const int32_t magnitude = value.zone_minutes < 0 ? -value.zone_minutes : value.zone_minutes;
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %c%02d:%02d",
                       value.zone_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace nds::standin
