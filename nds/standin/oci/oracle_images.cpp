#include "nds/standin/oci/oracle_images.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "nds/standin/core/calendar_text.h"
#include "nds/standin/core/interval_text.h"

namespace nds::standin::oci {
namespace {

constexpr int kMostDigits = 20;  // base-100 digits of a NUMBER
constexpr uint32_t kIntervalBias = 0x80000000u;
constexpr int kNanosecondDigits = 9;

// How the database's texts of the datetime images read: ISO, every digit
// of the fraction, intervals of any leading digits.
constexpr CalendarRule kStoredTimestamp{.kind = CalendarKind::kTimestamp, .digits = 9};
constexpr CalendarRule kStoredTimestampZone{.kind = CalendarKind::kTimestampZone, .digits = 9};
constexpr int kAnyLeadingDigits = 9;

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A timestamp image's date, time and nanoseconds; false when a byte is
// outside its field.
bool ReadTimestampImage(std::span<const uint8_t> image, CalendarValue& value) {
  const uint8_t* b = image.data();
  if (b[0] < 100 || b[1] < 100 || b[1] > 199 || b[2] < 1 || b[2] > 12 || b[3] < 1 || b[3] > 31 ||
      b[4] < 1 || b[4] > 24 || b[5] < 1 || b[5] > 60 || b[6] < 1 || b[6] > 60) {
    return false;
  }
  value = {};
  value.year = (b[0] - 100) * 100 + (b[1] - 100);
  value.month = b[2];
  value.day = b[3];
  value.hour = b[4] - 1;
  value.minute = b[5] - 1;
  value.second = b[6] - 1;
  const uint32_t nanos = Get32(b + 7);
  if (nanos > 999'999'999u) return false;
  value.nanosecond = static_cast<int32_t>(nanos);
  return true;
}

void PutTimestampImage(const CalendarValue& value, uint8_t* b) {
  b[0] = static_cast<uint8_t>(value.year / 100 + 100);
  b[1] = static_cast<uint8_t>(value.year % 100 + 100);
  b[2] = static_cast<uint8_t>(value.month);
  b[3] = static_cast<uint8_t>(value.day);
  b[4] = static_cast<uint8_t>(value.hour + 1);
  b[5] = static_cast<uint8_t>(value.minute + 1);
  b[6] = static_cast<uint8_t>(value.second + 1);
  Put32(b + 7, static_cast<uint32_t>(value.nanosecond));
}

// The magnitude of a signed field and whether it is below zero.
int64_t Magnitude(int64_t v, bool& negative) {
  if (v < 0) negative = true;
  return v < 0 ? -v : v;
}

}  // namespace

bool IsDatetimeImageType(uint16_t type) { return DatetimeImageSize(type) != 0; }

std::size_t DatetimeImageSize(uint16_t type) {
  switch (type) {
    case kTimestampType:
    case kTimestampLocalType:
    case kDaySecondType: return 11;
    case kTimestampZoneType: return 13;
    case kYearMonthType: return 5;
    default: return 0;
  }
}

std::string DatetimeImageToText(uint16_t type, std::span<const uint8_t> image) {
  const std::size_t size = DatetimeImageSize(type);
  if (size == 0 || image.size() < size) return {};
  const uint8_t* b = image.data();
  switch (type) {
    case kTimestampType:
    case kTimestampLocalType:
    case kTimestampZoneType: {
      CalendarValue value;
      if (!ReadTimestampImage(image, value)) return {};
      if (type != kTimestampZoneType) return WriteCalendarText(value, kStoredTimestamp, -1);
      // The zone's hours and minutes carry its sign each.
      const int hours = b[11] - 20;
      const int minutes = b[12] - 60;
      if (hours < -12 || hours > 14 || minutes < -59 || minutes > 59) return {};
      value.has_zone = true;
      value.zone_minutes = hours * 60 + minutes;
      ShiftMinutes(value, value.zone_minutes);
      return WriteCalendarText(value, kStoredTimestampZone, -1);
    }
    case kYearMonthType: {
      IntervalValue value;
      const auto years = static_cast<int32_t>(Get32(b) - kIntervalBias);
      value.leading = Magnitude(years, value.negative);
      value.months = static_cast<int32_t>(Magnitude(b[4] - 60, value.negative));
      if (value.months > 11) return {};
      return WriteIntervalText(value, IntervalKind::kYearToMonth, 1, 0);
    }
    case kDaySecondType: {
      IntervalValue value;
      const auto days = static_cast<int32_t>(Get32(b) - kIntervalBias);
      value.leading = Magnitude(days, value.negative);
      value.hours = static_cast<int32_t>(Magnitude(b[4] - 60, value.negative));
      value.minutes = static_cast<int32_t>(Magnitude(b[5] - 60, value.negative));
      value.seconds = static_cast<int32_t>(Magnitude(b[6] - 60, value.negative));
      value.nanoseconds = static_cast<int32_t>(
          Magnitude(static_cast<int32_t>(Get32(b + 7) - kIntervalBias), value.negative));
      if (value.hours > 23 || value.minutes > 59 || value.seconds > 59 ||
          value.nanoseconds > 999'999'999) {
        return {};
      }
      return WriteIntervalText(value, IntervalKind::kDayToSecond, 1, kNanosecondDigits);
    }
    default:
      return {};
  }
}

bool TextToDatetimeImage(uint16_t type, std::string_view text, std::span<uint8_t> image) {
  const std::size_t size = DatetimeImageSize(type);
  if (size == 0 || image.size() < size) return false;
  uint8_t* b = image.data();
  switch (type) {
    case kTimestampType:
    case kTimestampLocalType:
    case kTimestampZoneType: {
      const bool zone = type == kTimestampZoneType;
      CalendarValue value;
      if (ReadCalendarText(text, zone ? kStoredTimestampZone : kStoredTimestamp, -1, "+00:00",
                           value) != CalendarRead::kRead) {
        return false;
      }
      if (zone) ShiftMinutes(value, -value.zone_minutes);  // to UTC
      PutTimestampImage(value, b);
      if (zone) {
        b[11] = static_cast<uint8_t>(value.zone_minutes / 60 + 20);
        b[12] = static_cast<uint8_t>(value.zone_minutes % 60 + 60);
      }
      return true;
    }
    case kYearMonthType:
    case kDaySecondType: {
      const bool days = type == kDaySecondType;
      IntervalValue value;
      if (ReadIntervalText(text, days ? IntervalKind::kDayToSecond : IntervalKind::kYearToMonth,
                           kAnyLeadingDigits, kNanosecondDigits, value) != IntervalRead::kRead) {
        return false;
      }
      const int sign = value.negative ? -1 : 1;
      Put32(b, static_cast<uint32_t>(sign * static_cast<int32_t>(value.leading)) + kIntervalBias);
      if (!days) {
        b[4] = static_cast<uint8_t>(sign * value.months + 60);
        return true;
      }
      b[4] = static_cast<uint8_t>(sign * value.hours + 60);
      b[5] = static_cast<uint8_t>(sign * value.minutes + 60);
      b[6] = static_cast<uint8_t>(sign * value.seconds + 60);
      Put32(b + 7, static_cast<uint32_t>(sign * value.nanoseconds) + kIntervalBias);
      return true;
    }
    default:
      return false;
  }
}

std::string NumberImageToText(std::span<const uint8_t> image) {
  if (image.empty() || image[0] == 0 || image[0] > kNumberImageSize - 1 ||
      image.size() < static_cast<std::size_t>(image[0]) + 1) {
    return {};
  }
  const std::span<const uint8_t> bytes = image.subspan(1, image[0]);
  if (bytes.size() == 1 && bytes[0] == 0x80) return "0";
  const bool positive = (bytes[0] & 0x80) != 0;
  const int exponent = positive ? bytes[0] - 193 : 62 - bytes[0];
  std::vector<int> digits;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (!positive && bytes[i] == 102) break;
    const int digit = positive ? bytes[i] - 1 : 101 - bytes[i];
    if (digit < 0 || digit > 99) return {};
    digits.push_back(digit);
  }
  if (digits.empty()) return {};
  // Digit i stands for digit * 100^(exponent - i).
  std::string integer, fraction;
  const int last_power = exponent - static_cast<int>(digits.size()) + 1;
  for (int power = std::max(exponent, 0); power >= std::min(last_power, 0); --power) {
    const int index = exponent - power;
    const int digit = index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : 0;
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02d", digit);
    (power >= 0 ? integer : fraction) += pair;
  }
  while (integer.size() > 1 && integer[0] == '0') integer.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (integer.empty()) integer = "0";
  std::string text = positive ? "" : "-";
  text += integer;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::optional<std::array<uint8_t, kNumberImageSize>> TextToNumberImage(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The decimal digits, and where the point stands among them.
  std::string digits;
  int point = -1;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      digits += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (point < 0) point = static_cast<int>(digits.size());
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return std::nullopt;
    int shift = 0;
    if (std::sscanf(std::string(text.substr(at + 1)).c_str(), "%d", &shift) != 1) {
      return std::nullopt;
    }
    point += shift;
  }
  // Leading zeros move the point; trailing ones are dropped.
  std::size_t first = digits.find_first_not_of('0');
  std::array<uint8_t, kNumberImageSize> image{};
  if (first == std::string::npos) {
    image[0] = 1;
    image[1] = 0x80;
    return image;
  }
  digits.erase(0, first);
  point -= static_cast<int>(first);
  while (digits.back() == '0') digits.pop_back();
  // Align to base-100 pairs: the point must fall between pairs.
  if (point % 2 != 0) {
    digits.insert(0, "0");
    ++point;
  }
  if (digits.size() % 2 != 0) digits += '0';
  std::vector<int> pairs;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    pairs.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  }
  if (pairs.size() > kMostDigits) pairs.resize(kMostDigits);
  while (!pairs.empty() && pairs.back() == 0) pairs.pop_back();
  const int exponent = point / 2 - 1;
  if (exponent > 62 || exponent < -65) return std::nullopt;
  std::size_t length = 0;
  image[++length] = static_cast<uint8_t>(negative ? 62 - exponent : 193 + exponent);
  for (const int pair : pairs) {
    image[++length] = static_cast<uint8_t>(negative ? 101 - pair : pair + 1);
  }
  if (negative && pairs.size() < kMostDigits) image[++length] = 102;
  image[0] = static_cast<uint8_t>(length);
  return image;
}

std::string DateImageToText(std::span<const uint8_t> image) {
  if (image.size() < kDateImageSize || image[0] < 100 || image[1] < 100) return {};
  const int year = (image[0] - 100) * 100 + (image[1] - 100);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, image[2], image[3],
                image[4] - 1, image[5] - 1, image[6] - 1);
  return text;
}

std::array<uint8_t, kDateImageSize> DateImage(int year, int month, int day, int hour, int minute,
                                              int second) {
  return {static_cast<uint8_t>(year / 100 + 100), static_cast<uint8_t>(year % 100 + 100),
          static_cast<uint8_t>(month),             static_cast<uint8_t>(day),
          static_cast<uint8_t>(hour + 1),          static_cast<uint8_t>(minute + 1),
          static_cast<uint8_t>(second + 1)};
}

}  // namespace nds::standin::oci
