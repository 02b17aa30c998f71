// The client's date, money and exact-numeric images (ct_images.h). Day
// numbers and magnitude lengths come from the store's own arithmetic, so
// the images are the store's row images bit for bit.
#include "nds/standin/ct/ct_images.h"

#include <string.h>

#include <algorithm>
#include <cstdio>

#include "mds/convert/dtm_day.h"
#include "mds/convert/mag_len.h"

namespace nds::standin::ct {
namespace {

using mds::convert::DateOfDay;
using mds::convert::DayOfDate;
using mds::convert::kMagLen;
using Wide = unsigned __int128;

// A tick is 1/300 second, so a day holds 86400 × 300 = 25,920,000 ticks. AppendTime and
// TimestampToImage both reject tick counts at or past this value.
constexpr int32_t kTicksPerSecond = 300;
constexpr int32_t kTicksPerDay = 24 * 60 * 60 * kTicksPerSecond;
// The date range of CS_DATETIME_TYPE and CS_DATE_TYPE: 0001-01-01 to
// 9999-12-31; of CS_DATETIME4_TYPE: 1900-01-01 to 2079-06-06.
constexpr int64_t kFirstDay = DayOfDate(1, 1, 1);
constexpr int64_t kLastDay = DayOfDate(9999, 12, 31);
// This is the largest unsigned 16-bit day count. The static_assert below shows that day 0 is
// 1900-01-01 and this day is 2079-06-06, the CS_DATETIME4_TYPE range.
constexpr int64_t kSmallLastDay = 0xFFFF;
static_assert(DayOfDate(1900, 1, 1) == 0 && DayOfDate(2079, 6, 6) == kSmallLastDay);

// memcpy reads the value in host order without needing alignment, so an image may start at any
// byte of the caller's buffer.
int32_t Get32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
void Put32(uint8_t* p, int32_t v) { memcpy(p, &v, sizeof v); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, sizeof v); }

// It answers false outside 0001-01-01 .. 9999-12-31, which makes ImageToText reject the image.
// This also keeps the year at four digits within the buffer.
bool AppendDate(int64_t day, std::string& text) {
  if (day < kFirstDay || day > kLastDay) return false;
  const auto date = DateOfDay(day);
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(date.year), date.month,
           date.day);
  text += buffer;
  return true;
}

// A time of day in ticks as "HH:MM:SS.mmm", the milliseconds the nearest
// to the tick (a tick is 3 1/3 ms, so each reads back as itself).
bool AppendTime(int64_t ticks, std::string& text) {
  if (ticks < 0 || ticks >= kTicksPerDay) return false;
  const int64_t seconds = ticks / kTicksPerSecond;
  // The remainder of ticks, times 10/3, rounded to the nearest millisecond. Tick 1 gives (10+1)/3
  // = 3, tick 2 gives 21/3 = 7, and tick 299 gives 2991/3 = 997.
  const int64_t millis = (ticks % kTicksPerSecond * 10 + 1) / 3;
  char buffer[16];
  // The range check above keeps the hours below 24, so each field takes exactly its two digits.
  snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", static_cast<int>(seconds / 3600),
           static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
           static_cast<int>(millis));
  text += buffer;
  return true;
}

// The decimal digits of `magnitude`, at least one.
std::string DigitsOf(Wide magnitude) {
  std::string digits;
  // The do-while emits "0" for a zero magnitude, so the text is never empty.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

// "-", the integer digits, and with a scale "." and that many digits.
std::string ScaledText(bool negative, Wide magnitude, int scale) {
  std::string digits = DigitsOf(magnitude);
  // The digits are padded so one integer digit remains before the point. Magnitude 5 at scale 4
  // becomes "00005", and then "0.0005".
  if (scale > 0 && digits.size() <= static_cast<std::size_t>(scale)) {
    digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  }
  if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  // A zero value prints unsigned, so a negative zero never reads back as "-0.0000".
  if (negative && magnitude != 0) digits.insert(0, 1, '-');
  return digits;
}

// Callers pass at most kLargestPrecision (38). 10^38 still fits in 128 bits, whose maximum is
// about 3.4 × 10^38.
Wide PowerOfTen(int n) {
  Wide v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// A decimal text read as sign and digits at `scale`: digits past the
// scale are dropped (`cut` when one was not 0); false when the text is no
// number or holds more than `digits` digits at that scale.
bool ParseScaled(std::string_view text, int scale, int digits, bool& negative, Wide& magnitude,
                 bool& cut) {
  negative = false;
  cut = false;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  std::string mantissa;
  int fraction = 0;
  bool point = false;
  bool any = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      any = true;
      // Leading zeros are dropped so that only significant digits count against `digits`.
      // `fraction` still counts every digit after the point, zeros included.
      if (!(mantissa.empty() && c == '0')) mantissa += c;
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  long exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool minus = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) minus = text[at++] == '-';
    // An 'e' with nothing after it, or only a sign after it, is no number.
    if (at == text.size()) return false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // The exponent stops growing at six digits. Huge exponents therefore cannot overflow, and
      // they still fail the digit limit below.
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
    }
    if (minus) exponent = -exponent;
  }
  while (at < text.size() && text[at] == ' ') ++at;
  if (at != text.size()) return false;
  // value = mantissa x 10^shift at the wanted scale.
  const long shift = exponent - fraction + scale;
  // Only zeros were given, as in "0.000e99", so the value is 0 whatever the exponent.
  if (mantissa.empty()) {
    magnitude = 0;
    return true;
  }
  if (shift < 0) {
    const auto drop = static_cast<std::size_t>(-shift);
    // When every digit falls past the scale, nothing is kept. For "0.00001" at scale 4, the 1 is
    // dropped, `cut` is set and the magnitude becomes 0.
    const std::size_t keep = mantissa.size() > drop ? mantissa.size() - drop : 0;
    cut = mantissa.find_first_not_of('0', keep) != std::string::npos;
    mantissa.resize(keep);
  } else if (mantissa.size() + static_cast<std::size_t>(shift) > static_cast<std::size_t>(digits)) {
    return false;
  } else {
    mantissa.append(static_cast<std::size_t>(shift), '0');
  }
  const auto first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) {
    magnitude = 0;
    return true;
  }
  if (mantissa.size() - first > static_cast<std::size_t>(digits)) return false;
  magnitude = 0;
  for (std::size_t i = first; i < mantissa.size(); ++i) {
    magnitude = magnitude * 10 + (mantissa[i] - '0');
  }
  return true;
}

}  // namespace

bool IsImageType(CS_INT datatype) {
  switch (datatype) {
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE:
    case CS_DATE_TYPE:
    case CS_TIME_TYPE:
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE:
    case CS_DECIMAL_TYPE:
      return true;
    default:
      return false;
  }
}

// A decimal image is a 3-byte header (precision, scale, sign) followed by the magnitude bytes that
// kMagLen gives for the precision.
std::size_t ImageSize(CS_INT datatype, int precision) {
  switch (datatype) {
    case CS_DATETIME_TYPE:
    case CS_MONEY_TYPE:
      return 8;
    case CS_DATETIME4_TYPE:
    case CS_DATE_TYPE:
    case CS_TIME_TYPE:
    case CS_MONEY4_TYPE:
      return 4;
    case CS_DECIMAL_TYPE:
      return precision >= 1 && precision <= kLargestPrecision
                 ? 3 + static_cast<std::size_t>(kMagLen[static_cast<std::size_t>(precision)])
                 : 0;
    default:
      return 0;
  }
}

bool ImageToText(CS_INT datatype, std::span<const uint8_t> image, std::string& text) {
  text.clear();
  // A decimal image carries its own precision in its first byte, so the size check uses the
  // image's own value.
  const int precision = datatype == CS_DECIMAL_TYPE && !image.empty() ? image[0] : 0;
  const std::size_t size = ImageSize(datatype, precision);
  if (size == 0 || image.size() < size) return false;
  const uint8_t* v = image.data();
  switch (datatype) {
    case CS_DATETIME_TYPE:
      // The comma expression appends the space only after the date succeeded, then adds the time.
      return AppendDate(Get32(v), text) && (text += ' ', AppendTime(Get32(v + 4), text));
    case CS_DATETIME4_TYPE: {
      // Minutes of 1440 or more are no time of day. Valid minutes become ticks at 60 × 300 per
      // minute.
      const uint16_t minutes = Get16(v + 2);
      return minutes < 24 * 60 && AppendDate(Get16(v), text) &&
             (text += ' ', AppendTime(int64_t{minutes} * 60 * kTicksPerSecond, text));
    }
    case CS_DATE_TYPE:
      return AppendDate(Get32(v), text);
    case CS_TIME_TYPE:
      return AppendTime(Get32(v), text);
    case CS_MONEY_TYPE: {
      // The high 32 bits come first, then the low 32 bits. A high word of 0 and a low word of
      // 10000 give count 10000, which prints as "1.0000".
      const int64_t count =
          static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(Get32(v))) << 32 |
                               static_cast<uint32_t>(Get32(v + 4)));
      const bool negative = count < 0;
      // Computing -(count + 1) + 1 in 128 bits avoids overflow for INT64_MIN.
      const Wide magnitude = negative ? Wide(-(count + 1)) + 1 : Wide(count);
      text = ScaledText(negative, magnitude, 4);
      return true;
    }
    case CS_MONEY4_TYPE: {
      const int64_t count = Get32(v);
      // `count` is a widened 32-bit value, so negating it cannot overflow.
      text = ScaledText(count < 0, Wide(count < 0 ? -count : count), 4);
      return true;
    }
    case CS_DECIMAL_TYPE: {
      const int scale = v[1];
      // A scale above the precision, or a sign byte other than 0 or 1, is no valid image.
      if (scale > precision || v[2] > 1) return false;
      Wide magnitude = 0;
      for (std::size_t i = 3; i < size; ++i) magnitude = magnitude << 8 | v[i];
      // The magnitude, read big-endian, may hold at most `precision` decimal digits.
      if (magnitude >= PowerOfTen(precision)) return false;
      text = ScaledText(v[2] == 1, magnitude, scale);
      return true;
    }
    default:
      return false;
  }
}

ImageFit TimestampToImage(CS_INT datatype, const TimestampRecord& stamp, std::span<uint8_t> image) {
  // Precision is irrelevant for the date types, so 0 is passed.
  const std::size_t size = ImageSize(datatype, 0);
  if (size == 0 || image.size() < size) return ImageFit::kOutOfRange;
  const int64_t day = DayOfDate(stamp.year, stamp.month, stamp.day);
  // The nearest tick, kept within its second.
  const int64_t tick = std::min<int64_t>((int64_t{stamp.fraction} * 3 + 5000000) / 10000000,
                                         kTicksPerSecond - 1);
  const int64_t ticks =
      (int64_t{stamp.hour} * 3600 + stamp.minute * 60 + stamp.second) * kTicksPerSecond + tick;
  // This rejects times such as hour 24, which land at or past a full day.
  if (ticks >= kTicksPerDay) return ImageFit::kOutOfRange;
  uint8_t* v = image.data();
  switch (datatype) {
    case CS_DATETIME_TYPE:
    case CS_DATE_TYPE:
      if (day < kFirstDay || day > kLastDay) return ImageFit::kOutOfRange;
      Put32(v, static_cast<int32_t>(day));
      // Only the day is written. A nonzero time of day is reported as dropped.
      if (datatype == CS_DATE_TYPE) return ticks == 0 ? ImageFit::kExact : ImageFit::kCut;
      Put32(v + 4, static_cast<int32_t>(ticks));
      return ImageFit::kExact;
    case CS_DATETIME4_TYPE:
      if (day < 0 || day > kSmallLastDay) return ImageFit::kOutOfRange;
      Put16(v, static_cast<uint16_t>(day));
      Put16(v + 2, static_cast<uint16_t>(stamp.hour * 60 + stamp.minute));
      // Only hours and minutes are stored, so any seconds or ticks make the result kCut.
      return ticks % (60 * kTicksPerSecond) == 0 ? ImageFit::kExact : ImageFit::kCut;
    case CS_TIME_TYPE:
      Put32(v, static_cast<int32_t>(ticks));
      return ImageFit::kExact;
    default:
      return ImageFit::kOutOfRange;
  }
}

ImageFit DecimalTextToImage(CS_INT datatype, std::string_view text, int precision, int scale,
                            std::span<uint8_t> image) {
  bool negative = false;
  bool cut = false;
  Wide magnitude = 0;
  uint8_t* v = image.data();
  switch (datatype) {
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE: {
      const bool wide = datatype == CS_MONEY_TYPE;
      if (image.size() < ImageSize(datatype, 0) ||
          !ParseScaled(text, 4, wide ? 19 : 10, negative, magnitude, cut)) {
        return ImageFit::kOutOfRange;
      }
      const Wide highest = wide ? Wide(INT64_MAX) : Wide(INT32_MAX);
      // A negative value may reach one past the maximum, which is the type's minimum count.
      if (magnitude > highest + (negative ? 1 : 0)) return ImageFit::kOutOfRange;
      // The negation runs in 128 bits, so a magnitude of 2^63 converts to INT64_MIN.
      const int64_t count = negative ? static_cast<int64_t>(-static_cast<__int128>(magnitude))
                                     : static_cast<int64_t>(magnitude);
      if (wide) {
        Put32(v, static_cast<int32_t>(static_cast<uint64_t>(count) >> 32));
        Put32(v + 4, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count))));
      } else {
        Put32(v, static_cast<int32_t>(count));
      }
      break;
    }
    case CS_DECIMAL_TYPE: {
      const std::size_t size = ImageSize(datatype, precision);
      if (size == 0 || scale < 0 || scale > precision || image.size() < size ||
          !ParseScaled(text, scale, precision, negative, magnitude, cut)) {
        return ImageFit::kOutOfRange;
      }
      v[0] = static_cast<uint8_t>(precision);
      v[1] = static_cast<uint8_t>(scale);
      // Zero is stored with sign 0, matching ScaledText's unsigned zero.
      v[2] = negative && magnitude != 0 ? 1 : 0;
      // The bytes are filled from the last one backward, so the magnitude ends up big-endian after
      // the 3-byte header.
      for (std::size_t i = size; i-- > 3;) {
        v[i] = static_cast<uint8_t>(magnitude & 0xFF);
        magnitude >>= 8;
      }
      break;
    }
    default:
      return ImageFit::kOutOfRange;
  }
  // kCut is returned only when ParseScaled dropped a nonzero digit past the scale.
  return cut ? ImageFit::kCut : ImageFit::kExact;
}

}  // namespace nds::standin::ct
