#include "nds/standin/core/interval_text.h"

#include <cctype>
#include <cstdio>

namespace nds::standin {
namespace {

constexpr int kMostLeadingDigits = 9;
constexpr int kNanosecondDigits = 9;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// `least` to `most` digits at `at`.
bool ReadField(std::string_view text, std::size_t& at, std::size_t least, std::size_t most,
               int64_t& value) {
  std::size_t n = 0;
  value = 0;
  while (at + n < text.size() && IsDigit(text[at + n])) {
    if (n == most) return false;
    value = value * 10 + (text[at + n] - '0');
    ++n;
  }
  if (n < least) return false;
  at += n;
  return true;
}

int64_t Power10(int n) {
  int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

}  // namespace

IntervalRead ReadIntervalText(std::string_view text, IntervalKind kind, int leading, int fraction,
                              IntervalValue& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  value = {};
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) value.negative = text[at++] == '-';
  int64_t lead = 0, a = 0, b = 0, c = 0;
  if (!ReadField(text, at, 1, kMostLeadingDigits, lead)) return IntervalRead::kBadText;
  if (kind == IntervalKind::kYearToMonth) {
    if (at >= text.size() || text[at++] != '-' || !ReadField(text, at, 1, 2, a) ||
        at != text.size() || a > 11) {
      return IntervalRead::kBadText;
    }
    value.leading = lead;
    value.months = static_cast<int32_t>(a);
  } else {
    if (at >= text.size() || text[at++] != ' ') return IntervalRead::kBadText;
    while (at < text.size() && text[at] == ' ') ++at;
    if (!ReadField(text, at, 1, 2, a) || at >= text.size() || text[at++] != ':' ||
        !ReadField(text, at, 2, 2, b) || at >= text.size() || text[at++] != ':' ||
        !ReadField(text, at, 2, 2, c) || a > 23 || b > 59 || c > 59) {
      return IntervalRead::kBadText;
    }
    std::string places;
    if (at < text.size() && text[at] == '.') {
      ++at;
      while (at < text.size() && IsDigit(text[at])) places += text[at++];
      if (places.empty() || places.size() > kNanosecondDigits) return IntervalRead::kBadText;
    }
    if (at != text.size()) return IntervalRead::kBadText;
    places.resize(kNanosecondDigits, '0');
    int64_t nanos = std::stoll(places);
    // Rounded to the kept places, carrying up to the days.
    const int kept = fraction < 0 ? 0 : fraction > kNanosecondDigits ? kNanosecondDigits : fraction;
    const int64_t unit = Power10(kNanosecondDigits - kept);
    nanos = (nanos + unit / 2) / unit * unit;
    int64_t seconds = ((lead * 24 + a) * 60 + b) * 60 + c + nanos / 1'000'000'000;
    nanos %= 1'000'000'000;
    value.nanoseconds = static_cast<int32_t>(nanos);
    value.seconds = static_cast<int32_t>(seconds % 60);
    value.minutes = static_cast<int32_t>(seconds / 60 % 60);
    value.hours = static_cast<int32_t>(seconds / 3600 % 24);
    value.leading = seconds / 86400;
  }
  if (value.leading >= Power10(leading)) return IntervalRead::kOverflow;
  const bool zero = value.leading == 0 && value.months == 0 && value.hours == 0 &&
                    value.minutes == 0 && value.seconds == 0 && value.nanoseconds == 0;
  if (zero) value.negative = false;
  return IntervalRead::kRead;
}

std::string WriteIntervalText(const IntervalValue& value, IntervalKind kind, int leading,
                              int fraction) {
  char text[64];
  const char sign = value.negative ? '-' : '+';
  const int width = leading < 1 ? 1 : leading;
  if (kind == IntervalKind::kYearToMonth) {
    std::snprintf(text, sizeof text, "%c%0*lld-%02d", sign, width,
                  static_cast<long long>(value.leading), value.months);
    return text;
  }
  int n = std::snprintf(text, sizeof text, "%c%0*lld %02d:%02d:%02d", sign, width,
                        static_cast<long long>(value.leading), value.hours, value.minutes,
                        value.seconds);
  if (fraction > 0) {
    char nine[16];
    std::snprintf(nine, sizeof nine, "%09d", value.nanoseconds);
    std::string places(nine);
    places.resize(static_cast<std::size_t>(fraction), '0');
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%s", places.c_str());
  }
  return text;
}

}  // namespace nds::standin
