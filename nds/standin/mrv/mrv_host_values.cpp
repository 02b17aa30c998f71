#include "nds/standin/mrv/mrv_host_values.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv {
namespace {

// Time units of a qualifier; FRACTION(n) is 10 + n.
constexpr int kYear = 0;
constexpr int kMonth = 2;
constexpr int kDay = 4;
constexpr int kHour = 6;
constexpr int kMinute = 8;
constexpr int kSecond = 10;
constexpr int kLastUnit = 15;  // FRACTION(5)

constexpr int kMaxDigits = 16;  // base-100 digits of the decimal structure
constexpr int kDecimalHeader = 6;
constexpr int kQualifiedHeader = 8;
constexpr int16_t kZeroExponent = -64;
constexpr int kMaxExponent = 63;
constexpr int kMaxPrecision = 32;
constexpr int kFloatingScale = 255;
constexpr int kFractionDigits = 5;  // what FRACTION(5) keeps

constexpr HostAnswer Answer(HostStatus status, std::string_view what) { return {status, what}; }
constexpr HostAnswer kOk{};

uint16_t Get16(const std::byte* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Put16(std::byte* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// ---------------------------------------------------------------------------
// Text building and reading without the heap.

struct TextOut {
  HostText& text;
  bool Put(char c) {
    if (text.size >= sizeof text.bytes) return false;
    text.bytes[text.size++] = c;
    return true;
  }
  // `value` in decimal, at least `width` digits.
  bool Number(int64_t value, int width = 1) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) {
      if (!Put(digits[--n])) return false;
    }
    return true;
  }
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t NumberOf(std::string_view digits) {
  int64_t v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

int64_t Power10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// ---------------------------------------------------------------------------
// The decimal structure.

struct Digits {
  uint8_t d[kMaxDigits] = {};
  int count = 0;
  int exponent = 0;
  bool negative = false;

  // The digit of weight w (counting 100^w), 0 where the value has none.
  int At(int w) const {
    const int i = exponent - w;
    return i >= 1 && i <= count ? d[i - 1] : 0;
  }
  bool Append(int64_t digit) {
    if (count >= kMaxDigits) return false;
    d[count++] = static_cast<uint8_t>(digit);
    return true;
  }
  // Trailing zero digits go, then leading ones, each lowering the exponent.
  void Trim() {
    while (count > 0 && d[count - 1] == 0) --count;
    int lead = 0;
    while (lead < count && d[lead] == 0) ++lead;
    if (lead > 0) {
      std::memmove(d, d + lead, static_cast<std::size_t>(count - lead));
      count -= lead;
      exponent -= lead;
    }
  }
};

// Reads the structure at `p`, whose digits may take at most `room` bytes.
HostAnswer ReadStructure(const std::byte* p, int room, Digits& out) {
  out = {};
  out.exponent = static_cast<int16_t>(Get16(p));
  const auto sign = static_cast<int16_t>(Get16(p + 2));
  const auto count = static_cast<int16_t>(Get16(p + 4));
  if (sign == -1) return Answer(HostStatus::kNull, {});
  if (sign != 0 && sign != 1) return Answer(HostStatus::kBadValue, "a sign other than 1, 0 or -1");
  if (count < 0 || count > room) {
    return Answer(HostStatus::kBadValue, "a digit count beyond the value's room");
  }
  out.negative = sign == 0;
  out.count = count;
  std::memcpy(out.d, p + kDecimalHeader, static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (out.d[i] > 99) return Answer(HostStatus::kBadValue, "a base-100 digit above 99");
  }
  return kOk;
}

void WriteStructure(const Digits& digits, std::byte* p) {
  const bool zero = digits.count == 0;
  Put16(p, static_cast<uint16_t>(zero ? kZeroExponent : digits.exponent));
  Put16(p + 2, static_cast<uint16_t>(zero || !digits.negative ? 1 : 0));
  Put16(p + 4, static_cast<uint16_t>(digits.count));
  std::memcpy(p + kDecimalHeader, digits.d, static_cast<std::size_t>(digits.count));
}

// ---------------------------------------------------------------------------
// DECIMAL and MONEY.

struct DecimalShape {
  int precision = 0;
  int scale = 0;
  bool floating = false;
  int room = 0;  // base-100 digits the row form holds
};

bool DecimalShapeOf(int32_t length, DecimalShape& shape) {
  if (length < 0 || length > 0xFFFF) return false;
  shape.precision = length >> 8;
  shape.scale = length & 0xFF;
  shape.floating = shape.scale == kFloatingScale;
  if (shape.precision < 1 || shape.precision > kMaxPrecision ||
      (!shape.floating && shape.scale > shape.precision)) {
    return false;
  }
  // The pairs of `precision` digits aligned on the point, as the row form
  // counts them.
  const int odd_scale = shape.floating ? 0 : shape.scale & 1;
  shape.room = std::min(kMaxDigits, (shape.precision + odd_scale + 3) / 2);
  return true;
}

constexpr HostAnswer kBadDecimalLength{HostStatus::kBadLength,
                                       "a DECIMAL or MONEY length: precision 1 to 32 times 256, "
                                       "plus a scale up to the precision or 255"};

HostAnswer DecimalToText(int32_t length, const std::byte* data, HostText& text) {
  DecimalShape shape;
  if (!DecimalShapeOf(length, shape)) return kBadDecimalLength;
  Digits digits;
  if (const HostAnswer read = ReadStructure(data, shape.room, digits);
      read.status != HostStatus::kOk) {
    return read;
  }
  digits.Trim();
  TextOut out{text};
  text.size = 0;
  if (digits.count == 0) {
    out.Put('0');
    return kOk;
  }
  // Decimal digits, most significant first, with the point after `point`
  // of them.
  char ds[2 * kMaxDigits];
  int n = 0;
  for (int i = 0; i < digits.count; ++i) {
    ds[n++] = static_cast<char>('0' + digits.d[i] / 10);
    ds[n++] = static_cast<char>('0' + digits.d[i] % 10);
  }
  int point = 2 * digits.exponent;
  int first = 0;
  while (ds[first] == '0') ++first;  // the first pair is not zero after Trim
  while (ds[n - 1] == '0') --n;
  if (digits.negative) out.Put('-');
  // Beyond what 32 digits with a point can show: scientific form.
  if (point - first > 40 || point < -40) {
    out.Put(ds[first]);
    if (n - first > 1) {
      out.Put('.');
      for (int i = first + 1; i < n; ++i) out.Put(ds[i]);
    }
    out.Put('e');
    const int exponent = point - first - 1;
    if (exponent < 0) out.Put('-');
    out.Number(exponent < 0 ? -exponent : exponent);
    return kOk;
  }
  if (point <= first) {
    out.Put('0');
  } else {
    for (int i = first; i < point; ++i) out.Put(i < n ? ds[i] : '0');
  }
  if (n > point) {
    out.Put('.');
    for (int i = point; i < n; ++i) out.Put(i < 0 ? '0' : ds[i]);
  }
  return kOk;
}

// A number's text as significant digits and the power of ten after them:
// the value is 0.digits x 10^point.
struct ParsedNumber {
  char digits[sizeof(HostText::bytes)];
  int count = 0;
  int point = 0;
  bool negative = false;
};

bool ParseNumber(std::string_view text, ParsedNumber& number) {
  text = Trimmed(text);
  number = {};
  if (text.size() > sizeof number.digits) return false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.negative = text[i++] == '-';
  int before_point = 0;
  bool any = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    any = true;
    if (number.count == 0 && c == '0') {
      if (seen_point) --before_point;  // a zero between the point and the first digit
      continue;
    }
    number.digits[number.count++] = c;
    if (!seen_point) ++before_point;
  }
  if (!any) return false;
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i]) && i - start < 4)
      exponent = exponent * 10 + (text[i++] - '0');
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  while (number.count > 0 && number.digits[number.count - 1] == '0') --number.count;
  number.point = before_point + exponent;
  if (number.count == 0) number.negative = false;
  return true;
}

HostAnswer DecimalFromText(int32_t length, std::string_view text, std::byte* data) {
  DecimalShape shape;
  if (!DecimalShapeOf(length, shape)) return kBadDecimalLength;
  ParsedNumber number;
  if (!ParseNumber(text, number))
    return Answer(HostStatus::kNotValue, "a stored value that is no number");
  // A first digit on the low half of a pair takes a zero before it.
  int lead_pad = number.point & 1;
  int keep = shape.floating ? shape.precision : number.point + shape.scale;
  keep = std::min(keep, 2 * kMaxDigits - lead_pad);
  if (keep < number.count) {
    const bool round_up = keep >= 0 && number.digits[keep] >= '5';
    number.count = std::max(keep, 0);
    if (round_up) {
      int i = number.count - 1;
      while (i >= 0 && number.digits[i] == '9') number.digits[i--] = '0';
      if (i >= 0) {
        ++number.digits[i];
      } else {
        // Every digit carried: the value is the next power of ten.
        number.digits[0] = '1';
        number.count = 1;
        ++number.point;
        lead_pad = number.point & 1;
      }
    }
    while (number.count > 0 && number.digits[number.count - 1] == '0') --number.count;
  }
  Digits digits;
  digits.negative = number.negative;
  if (number.count > 0) {
    if (!shape.floating && number.point > shape.precision - shape.scale) {
      return Answer(HostStatus::kOutOfRange, "a value beyond its DECIMAL or MONEY precision");
    }
    const int exponent = (number.point + lead_pad) / 2;
    if (exponent > kMaxExponent) return Answer(HostStatus::kOutOfRange, "a value beyond 10^126");
    if (exponent >= kZeroExponent) {
      digits.exponent = exponent;
      int at = -lead_pad;
      while (at < number.count) {
        const int high = at >= 0 ? number.digits[at] - '0' : 0;
        const int low = at + 1 < number.count ? number.digits[at + 1] - '0' : 0;
        if (digits.count >= shape.room || !digits.Append(high * 10 + low)) {
          return Answer(HostStatus::kOutOfRange, "a value beyond its DECIMAL or MONEY precision");
        }
        at += 2;
      }
    }
  }
  WriteStructure(digits, data);
  return kOk;
}

// ---------------------------------------------------------------------------
// DATE.

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr sys_days kDayZero = sys_days{std::chrono::year{1899} / 12 / 31};
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

HostAnswer DateToText(const std::byte* data, HostText& text) {
  int32_t day;
  std::memcpy(&day, data, sizeof day);
  constexpr int32_t kFirst = (sys_days{std::chrono::year{kFirstYear} / 1 / 1} - kDayZero).count();
  constexpr int32_t kLast = (sys_days{std::chrono::year{kLastYear} / 12 / 31} - kDayZero).count();
  if (day < kFirst || day > kLast) {
    return Answer(HostStatus::kOutOfRange, "a DATE outside 0001-01-01 to 9999-12-31");
  }
  const year_month_day date{kDayZero + std::chrono::days{day}};
  TextOut out{text};
  text.size = 0;
  out.Number(static_cast<int>(date.year()), 4);
  out.Put('-');
  out.Number(static_cast<unsigned>(date.month()), 2);
  out.Put('-');
  out.Number(static_cast<unsigned>(date.day()), 2);
  return kOk;
}

bool DateValid(int64_t year, int64_t month, int64_t day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  return year_month_day{std::chrono::year{static_cast<int>(year)},
                        std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

HostAnswer DateFromText(std::string_view text, std::byte* data) {
  text = Trimmed(text);
  // "YYYY-MM-DD", a time behind it dropped.
  const bool shaped = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                      (text.size() == 10 || text[10] == ' ' || text[10] == 'T') &&
                      std::all_of(text.begin(), text.begin() + 4, IsDigit) && IsDigit(text[5]) &&
                      IsDigit(text[6]) && IsDigit(text[8]) && IsDigit(text[9]);
  if (!shaped) return Answer(HostStatus::kNotValue, "a stored value that is no DATE");
  const int64_t year = NumberOf(text.substr(0, 4));
  const int64_t month = NumberOf(text.substr(5, 2));
  const int64_t day = NumberOf(text.substr(8, 2));
  if (!DateValid(year, month, day)) {
    return Answer(HostStatus::kOutOfRange, "a DATE outside the calendar or 0001 to 9999");
  }
  const sys_days days{year_month_day{std::chrono::year{static_cast<int>(year)},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}};
  const auto number = static_cast<int32_t>((days - kDayZero).count());
  std::memcpy(data, &number, sizeof number);
  return kOk;
}

// ---------------------------------------------------------------------------
// DATETIME and INTERVAL.

struct Qualifier {
  int start = 0;
  int end = 0;
  int lead = 0;  // an INTERVAL's leading precision in decimal digits
  int room = 0;  // base-100 digits the row form holds
  uint16_t word = 0;
};

constexpr int Weight(int unit) { return (kSecond - unit) / 2; }
constexpr bool IsFieldUnit(int unit) { return unit <= kSecond && unit % 2 == 0; }

bool QualifierOf(int32_t type, int32_t length, Qualifier& q) {
  if (length < 0 || length > 0xFFFF) return false;
  const int digits = length >> 8;
  q.start = (length >> 4) & 0xF;
  q.end = length & 0xF;
  q.word = static_cast<uint16_t>(length);
  // A qualifier starting inside the fraction is not taken.
  if (!IsFieldUnit(q.start) || q.end < q.start || q.end > kLastUnit ||
      !(IsFieldUnit(q.end) || q.end > kSecond)) {
    return false;
  }
  if (type == MRVC_HOST_DATETIME) {
    if (digits != q.end - q.start + (q.start == kYear ? 4 : 2)) return false;
  } else {
    const bool year_month = q.start <= kMonth;
    if (year_month && q.end > kMonth) return false;
    q.lead = digits - (q.end - q.start);
    if (q.lead < 1 || q.lead > 9) return false;
  }
  q.room = std::min(kMaxDigits, (digits + 3) / 2);
  return true;
}

// A value's fields by unit / 2 (YEAR .. SECOND), its fraction as five
// decimal digits, and an INTERVAL's sign.
struct Fields {
  int64_t unit[6] = {};
  int32_t fraction = 0;
  bool negative = false;
  int64_t& at(int u) { return unit[u / 2]; }
};

constexpr int64_t kFieldLimit[6] = {0, 12, 0, 24, 60, 60};  // an INTERVAL's later fields

char SeparatorBefore(int type, int unit) {
  switch (unit) {
    case kMonth: return '-';
    case kDay: return '-';
    case kHour: return ' ';
    case kMinute:
    case kSecond: return ':';
    default: return type == MRVC_HOST_DATETIME ? '-' : ' ';
  }
}

bool DatetimeFieldsValid(Fields& f, int first, int last) {
  auto has = [&](int u) { return first <= u && u <= last; };
  if (has(kYear) && (f.at(kYear) < kFirstYear || f.at(kYear) > kLastYear)) return false;
  if (has(kMonth) && (f.at(kMonth) < 1 || f.at(kMonth) > 12)) return false;
  if (has(kDay) && (f.at(kDay) < 1 || f.at(kDay) > 31)) return false;
  if (has(kYear) && has(kDay) && !DateValid(f.at(kYear), f.at(kMonth), f.at(kDay))) return false;
  if (has(kMonth) && has(kDay) && !has(kYear) && !DateValid(2000, f.at(kMonth), f.at(kDay))) {
    return false;  // February 29 stands in a leap year
  }
  if (has(kHour) && f.at(kHour) > 23) return false;
  if (has(kMinute) && f.at(kMinute) > 59) return false;
  if (has(kSecond) && f.at(kSecond) > 59) return false;
  return true;
}

HostAnswer QualifiedToText(int32_t type, int32_t length, const std::byte* data, HostText& text) {
  Qualifier entry;
  const bool datetime = type == MRVC_HOST_DATETIME;
  if (!QualifierOf(type, length, entry)) {
    return Answer(HostStatus::kBadLength,
                  datetime ? "a DATETIME qualifier" : "an INTERVAL qualifier");
  }
  Digits digits;
  if (const HostAnswer read = ReadStructure(data + 2, entry.room, digits);
      read.status != HostStatus::kOk) {
    return read;
  }
  // The value is read under its own qualifier, within the entry's room.
  Qualifier own;
  if (!QualifierOf(type, Get16(data), own)) {
    return Answer(HostStatus::kBadValue,
                  datetime ? "a DATETIME value's qualifier" : "an INTERVAL value's qualifier");
  }
  Fields f;
  const int last = std::min(own.end, kSecond);
  for (int u = own.start; u <= last; u += 2) {
    if (datetime && u == kYear) {
      f.at(u) = 100 * digits.At(6) + digits.At(5);
    } else if (!datetime && u == own.start) {
      int64_t v = 0;
      for (int j = (own.lead + 1) / 2 - 1; j >= 0; --j) v = 100 * v + digits.At(Weight(u) + j);
      if (v >= Power10(own.lead)) {
        return Answer(HostStatus::kBadValue, "an INTERVAL's leading field beyond its precision");
      }
      f.at(u) = v;
    } else {
      f.at(u) = digits.At(Weight(u));
      if (!datetime && f.at(u) >= kFieldLimit[u / 2]) {
        return Answer(HostStatus::kBadValue, "an INTERVAL field out of range");
      }
    }
  }
  if (own.end > kSecond)
    f.fraction = digits.At(-1) * 1000 + digits.At(-2) * 10 + digits.At(-3) / 10;
  if (datetime && (digits.negative || !DatetimeFieldsValid(f, own.start, last))) {
    return Answer(HostStatus::kBadValue, "a DATETIME field out of range");
  }
  TextOut out{text};
  text.size = 0;
  if (!datetime && digits.negative && digits.count > 0) out.Put('-');
  for (int u = own.start; u <= last; u += 2) {
    if (u != own.start) out.Put(SeparatorBefore(type, u));
    const int width = u == kYear && datetime ? 4 : (u == own.start && !datetime ? 1 : 2);
    out.Number(f.at(u), width);
  }
  if (own.end > kSecond) {
    char five[kFractionDigits];
    int32_t v = f.fraction;
    for (int i = kFractionDigits - 1; i >= 0; --i, v /= 10)
      five[i] = static_cast<char>('0' + v % 10);
    out.Put('.');
    for (int i = 0; i < own.end - kSecond; ++i) out.Put(five[i]);
  }
  return kOk;
}

// A literal cut into its numbers and the separator before each.
struct Token {
  char separator = 0;  // 0 for the first
  std::string_view digits;
};
struct Tokens {
  Token at[8];
  int count = 0;
  bool negative = false;
};

bool Tokenize(std::string_view text, bool signed_value, Tokens& tokens) {
  text = Trimmed(text);
  std::size_t i = 0;
  if (signed_value && i < text.size() && (text[i] == '-' || text[i] == '+')) {
    tokens.negative = text[i++] == '-';
  }
  while (i < text.size()) {
    if (tokens.count == static_cast<int>(std::size(tokens.at))) return false;
    Token& t = tokens.at[tokens.count];
    if (tokens.count > 0) {
      t.separator = text[i++];
      if (std::string_view("-: T.").find(t.separator) == std::string_view::npos) return false;
    }
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == start || i - start > 9) return false;
    t.digits = text.substr(start, i - start);
    ++tokens.count;
  }
  return tokens.count > 0;
}

// The tokens as fields from unit `first` on: each in its place with its
// separator, a fraction only after SECOND. `last` is the last field unit.
bool MatchFields(int type, const Tokens& tokens, int first, Fields& f, int& last, bool& fraction) {
  const bool datetime = type == MRVC_HOST_DATETIME;
  f = {};
  fraction = false;
  int unit = first;
  for (int k = 0; k < tokens.count; ++k) {
    const Token& t = tokens.at[k];
    if (k > 0 && t.separator == '.') {
      if (unit - 2 != kSecond || k + 1 != tokens.count) return false;
      char five[kFractionDigits] = {'0', '0', '0', '0', '0'};
      std::copy_n(t.digits.begin(), std::min<std::size_t>(t.digits.size(), kFractionDigits), five);
      f.fraction = static_cast<int32_t>(NumberOf({five, kFractionDigits}));
      fraction = true;
      break;
    }
    if (unit > kSecond) return false;
    if (k > 0) {
      const char wanted = SeparatorBefore(type, unit);
      if (t.separator != wanted && !(datetime && wanted == ' ' && t.separator == 'T')) return false;
    }
    const bool leading = !datetime && k == 0;
    const std::size_t width = t.digits.size();
    if (datetime && unit == kYear ? width != 4 : (!leading && width > 2)) return false;
    f.at(unit) = NumberOf(t.digits);
    unit += 2;
  }
  last = unit - 2;
  return last >= first;
}

HostAnswer QualifiedFromText(int32_t type, int32_t length, std::string_view text, std::byte* data) {
  Qualifier q;
  const bool datetime = type == MRVC_HOST_DATETIME;
  if (!QualifierOf(type, length, q)) {
    return Answer(HostStatus::kBadLength,
                  datetime ? "a DATETIME qualifier" : "an INTERVAL qualifier");
  }
  Tokens tokens;
  Fields f;
  int last = 0;
  bool fraction = false;
  const int needed_last = std::min(q.end, kSecond);
  if (!Tokenize(text, !datetime, tokens)) {
    return Answer(HostStatus::kNotValue, datetime ? "a stored value that is no DATETIME"
                                                  : "a stored value that is no INTERVAL");
  }
  if (datetime) {
    // The literal of the entry's own qualifier, else of the first that
    // matches and holds the entry's fields.
    int first = q.start;
    bool matched = MatchFields(type, tokens, first, f, last, fraction);
    for (int c = kYear; !matched && c <= kSecond; c += 2) {
      first = c;
      matched = MatchFields(type, tokens, first, f, last, fraction);
    }
    if (!matched) return Answer(HostStatus::kNotValue, "a stored value that is no DATETIME");
    if (q.start < first || needed_last > last) {
      return Answer(HostStatus::kNotValue, "a stored DATETIME without its qualifier's fields");
    }
    if (!DatetimeFieldsValid(f, first, last)) {
      return Answer(HostStatus::kOutOfRange, "a DATETIME field out of range");
    }
  } else {
    if (!MatchFields(type, tokens, q.start, f, last, fraction) || last != needed_last ||
        (fraction && q.end <= kSecond)) {
      return Answer(HostStatus::kNotValue, "a stored value that is no INTERVAL of its qualifier");
    }
    if (f.at(q.start) >= Power10(q.lead)) {
      return Answer(HostStatus::kOutOfRange, "an INTERVAL's leading field beyond its precision");
    }
    for (int u = q.start + 2; u <= last; u += 2) {
      if (f.at(u) >= kFieldLimit[u / 2]) {
        return Answer(HostStatus::kOutOfRange, "an INTERVAL field out of range");
      }
    }
    f.negative = tokens.negative;
  }

  Digits digits;
  if (datetime) {
    digits.exponent = q.start == kYear ? Weight(kYear) + 2 : Weight(q.start) + 1;
  } else {
    digits.exponent = (q.lead + 1) / 2 + Weight(q.start);
  }
  for (int u = q.start; u <= needed_last; u += 2) {
    if (datetime && u == kYear) {
      digits.Append(f.at(u) / 100);
      digits.Append(f.at(u) % 100);
    } else if (!datetime && u == q.start) {
      for (int j = (q.lead + 1) / 2 - 1; j >= 0; --j) {
        int64_t v = f.at(u);
        for (int s = 0; s < j; ++s) v /= 100;
        digits.Append(v % 100);
      }
    } else {
      digits.Append(f.at(u));
    }
  }
  // FRACTION(n) keeps the first n of the five digits, two to a base-100
  // digit, an odd last one as its tens.
  if (q.end > kSecond) {
    const int32_t t = f.fraction;
    const int n = q.end - kSecond;
    const int32_t pairs[3] = {t / 1000, t % 1000 / 10, t % 10 * 10};
    for (int i = 0; i < (n + 1) / 2; ++i) {
      int32_t pair = pairs[i];
      if (2 * i + 1 == n) pair = pair / 10 * 10;
      digits.Append(pair);
    }
  }
  digits.Trim();
  digits.negative = f.negative && digits.count > 0;
  if (digits.count > q.room) return Answer(HostStatus::kOutOfRange, "a value beyond its qualifier");
  std::memset(data, 0, static_cast<std::size_t>(kQualifiedHeader + q.room));
  Put16(data, q.word);
  WriteStructure(digits, data + 2);
  return kOk;
}

}  // namespace

bool IsHostValueType(int32_t type) {
  return type == MRVC_HOST_DECIMAL || type == MRVC_HOST_MONEY || type == MRVC_HOST_DATE ||
         type == MRVC_HOST_DATETIME || type == MRVC_HOST_INTERVAL;
}

bool IsDecimalHostType(int32_t type) {
  return type == MRVC_HOST_DECIMAL || type == MRVC_HOST_MONEY;
}

HostAnswer HostValueToText(int32_t type, int32_t length, const std::byte* data, HostText& text) {
  text.size = 0;
  switch (type) {
    case MRVC_HOST_DECIMAL:
    case MRVC_HOST_MONEY: return DecimalToText(length, data, text);
    case MRVC_HOST_DATE: return DateToText(data, text);
    case MRVC_HOST_DATETIME:
    case MRVC_HOST_INTERVAL: return QualifiedToText(type, length, data, text);
    default: return Answer(HostStatus::kBadLength, "a host type");
  }
}

HostAnswer HostValueFromText(int32_t type, int32_t length, std::string_view text, std::byte* data) {
  switch (type) {
    case MRVC_HOST_DECIMAL:
    case MRVC_HOST_MONEY: return DecimalFromText(length, text, data);
    case MRVC_HOST_DATE: return DateFromText(text, data);
    case MRVC_HOST_DATETIME:
    case MRVC_HOST_INTERVAL: return QualifiedFromText(type, length, text, data);
    default: return Answer(HostStatus::kBadLength, "a host type");
  }
}

HostAnswer PutHostNull(int32_t type, int32_t length, std::byte* data) {
  switch (type) {
    case MRVC_HOST_DECIMAL:
    case MRVC_HOST_MONEY: {
      DecimalShape shape;
      if (!DecimalShapeOf(length, shape)) return kBadDecimalLength;
      Put16(data, 0);
      Put16(data + 2, static_cast<uint16_t>(-1));
      Put16(data + 4, 0);
      return kOk;
    }
    case MRVC_HOST_DATE: return kOk;
    case MRVC_HOST_DATETIME:
    case MRVC_HOST_INTERVAL: {
      Qualifier q;
      if (!QualifierOf(type, length, q)) {
        return Answer(HostStatus::kBadLength, type == MRVC_HOST_DATETIME ? "a DATETIME qualifier"
                                                                         : "an INTERVAL qualifier");
      }
      std::memset(data, 0, static_cast<std::size_t>(kQualifiedHeader + q.room));
      Put16(data, q.word);
      Put16(data + 4, static_cast<uint16_t>(-1));
      return kOk;
    }
    default: return Answer(HostStatus::kBadLength, "a host type");
  }
}

}  // namespace nds::standin::mrv
