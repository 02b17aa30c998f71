#include "nds/sqlserver/number_text.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "spi/byte_order.h"

namespace nds::sqlserver {
namespace {

using Magnitude = unsigned __int128;

// Larger exponents say nothing more: every digit a driver writes lies
// well inside this many places of the point.
constexpr long kExponentCap = 100000;

// A number's text taken apart: ±(integer digits . fraction digits) × 10^exponent.
struct DecimalText {
  bool valid = false;
  bool negative = false;
  bool infinite = false;
  std::string_view integer;
  std::string_view fraction;
  long exponent = 0;
  std::string_view unsignedText;  // after the blanks and the sign

  long Digits() const { return static_cast<long>(integer.size() + fraction.size()); }
  int DigitAt(long i) const {
    const auto at = static_cast<std::size_t>(i);
    return (at < integer.size() ? integer[at] : fraction[at - integer.size()]) - '0';
  }
  // Digits before the point, counted from the first one written.
  long PointAt() const { return static_cast<long>(integer.size()) + exponent; }
  // Whether its magnitude is 1 or more.
  bool AtLeastOne() const {
    for (long i = 0; i < Digits() && i < PointAt(); ++i) {
      if (DigitAt(i) != 0) return true;
    }
    return false;
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

DecimalText Scan(std::string_view text) {
  DecimalText d;
  text = Trimmed(text);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    d.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  d.unsignedText = text;
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) {
    d.valid = d.infinite = true;
    return d;
  }
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return text.substr(from, at - from);
  };
  d.integer = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    d.fraction = digits();
  }
  if (d.integer.empty() && d.fraction.empty()) return d;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at++] == '-';
    }
    const std::string_view exponent = digits();
    if (exponent.empty()) return d;
    for (char c : exponent) d.exponent = std::min(d.exponent * 10 + (c - '0'), kExponentCap);
    if (negativeExponent) d.exponent = -d.exponent;
  }
  d.valid = at == text.size();
  return d;
}

struct IntegerType {
  SQLSMALLINT cType;
  std::size_t width;
  Magnitude largest;   // of a positive value
  Magnitude smallest;  // magnitude of the most negative value
};

constexpr Magnitude kPower63 = Magnitude{1} << 63;
constexpr IntegerType kIntegerTypes[] = {
    {SQL_C_BIT, 1, 1, 0},
    {SQL_C_UTINYINT, 1, 0xFF, 0},
    {SQL_C_SSHORT, 2, 0x7FFF, 0x8000},
    {SQL_C_USHORT, 2, 0xFFFF, 0},
    {SQL_C_SLONG, 4, 0x7FFFFFFF, 0x80000000},
    {SQL_C_ULONG, 4, 0xFFFFFFFF, 0},
    {SQL_C_SBIGINT, 8, kPower63 - 1, kPower63},
    {SQL_C_UBIGINT, 8, std::numeric_limits<uint64_t>::max(), 0},
};

const IntegerType* IntegerTypeOf(SQLSMALLINT cType) {
  for (const IntegerType& type : kIntegerTypes) {
    if (type.cType == cType) return &type;
  }
  return nullptr;
}

void PutInteger(uint64_t bits, std::size_t width, uint8_t* out) {
  switch (width) {
    case 1: *out = static_cast<uint8_t>(bits); break;
    case 2: spi::PutLE16(out, static_cast<uint16_t>(bits)); break;
    case 4: spi::PutLE32(out, static_cast<uint32_t>(bits)); break;
    default: spi::PutLE64(out, bits); break;
  }
}

// Whether a digit of the number is not 0.
bool AnyDigitSet(const DecimalText& d) {
  for (long i = 0; i < d.Digits(); ++i) {
    if (d.DigitAt(i) != 0) return true;
  }
  return false;
}

template <typename Float>
NumericFit FloatFromText(std::string_view text, bool cut, uint8_t* out) {
  if (cut) return NumericFit::kOverflow;
  const DecimalText d = Scan(text);
  Float value = 0;
  NumericFit fit = NumericFit::kExact;
  if (!d.valid) {
    if (!EqualsIgnoringCase(d.unsignedText, "nan")) return NumericFit::kNotANumber;
    value = std::numeric_limits<Float>::quiet_NaN();
  } else {
    const char* end = d.unsignedText.data() + d.unsignedText.size();
    const auto [stop, error] = std::from_chars(d.unsignedText.data(), end, value);
    if (error == std::errc::result_out_of_range) {
      // Beyond the type's range, or too close to 0 for it: a value lost
      // as a cut fraction is.
      if (d.AtLeastOne()) return NumericFit::kOverflow;
      value = 0;
      if (AnyDigitSet(d)) fit = NumericFit::kTruncated;
    } else if (error != std::errc() || stop != end) {
      return NumericFit::kNotANumber;
    }
  }
  if (d.negative) value = -value;
  std::memcpy(out, &value, sizeof value);
  return fit;
}

}  // namespace

NumericFit IntegerFromText(std::string_view text, bool cut, SQLSMALLINT cType, uint8_t* out) {
  const IntegerType* type = IntegerTypeOf(cType);
  if (type == nullptr) return NumericFit::kNotANumber;
  if (cut) return NumericFit::kOverflow;
  const DecimalText d = Scan(text);
  if (!d.valid) return NumericFit::kNotANumber;
  if (d.infinite) return NumericFit::kOverflow;
  const Magnitude largest = d.negative ? type->smallest : type->largest;
  Magnitude magnitude = 0;
  bool dropped = false;
  const long point = d.PointAt();
  for (long i = 0; i < d.Digits() || i < point; ++i) {
    const int digit = i < d.Digits() ? d.DigitAt(i) : 0;
    if (i >= point) {
      dropped = dropped || digit != 0;
      continue;
    }
    if (i >= d.Digits() && magnitude == 0) break;  // 0 times ten stays 0
    magnitude = magnitude * 10 + static_cast<unsigned>(digit);
    if (magnitude > largest) return NumericFit::kOverflow;
  }
  const auto bits = static_cast<uint64_t>(magnitude);
  PutInteger(d.negative ? 0 - bits : bits, type->width, out);
  return dropped ? NumericFit::kTruncated : NumericFit::kExact;
}

NumericFit RealFromText(std::string_view text, bool cut, SQLSMALLINT cType, uint8_t* out) {
  switch (cType) {
    case SQL_C_FLOAT: return FloatFromText<float>(text, cut, out);
    case SQL_C_DOUBLE: return FloatFromText<double>(text, cut, out);
    default: return NumericFit::kNotANumber;
  }
}

std::size_t UnsignedToText(uint64_t value, std::span<char, kUnsignedTextBytes> out) {
  char* end = std::to_chars(out.data(), out.data() + out.size() - 1, value).ptr;
  *end = '\0';
  return static_cast<std::size_t>(end - out.data());
}

}  // namespace nds::sqlserver
