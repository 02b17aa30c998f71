// A number written as decimal text ("-12.50", "0.001", "1.5e+20", as a
// client sends it or SQLite prints it), read in place without a copy, so
// that columns holding exact decimals as text can be compared, sorted and
// checked against their precision digit by digit, never through a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nds::standin {

struct DecimalNumber {
  bool negative = false;
  bool zero = true;
  // From the first to the last non-zero digit; a '.' may stand inside.
  std::string_view digits;
  // The power of ten of the first digit of `digits` (123.4: 2; 0.05: -2).
  int64_t exponent = 0;

  // Digits before the point, leading zeros not counted (0 below 1).
  int64_t IntegerDigits() const;
};

// Reads blanks, an optional sign, digits with at most one '.', and an
// optional exponent ("e", a sign, digits), then blanks. False for any other
// text, and for a text without a digit.
bool ReadDecimalNumber(std::string_view text, DecimalNumber& number);

// The number's shortest plain text ("-12.5", "0", "100", "0.001": no sign
// but '-', no exponent, no leading or trailing zero beyond need) into `out`;
// its length, or 0 when it does not fit.
std::size_t WritePlainDecimal(const DecimalNumber& number, std::span<char> out);

// `number` with no digit below 10^`lowest`: the digits past it rounded
// half away from zero (`round`) or dropped. The result's digits live in
// `room`.
DecimalNumber LimitDecimal(const DecimalNumber& number, int64_t lowest, bool round,
                           std::string& room);

// <0, 0 or >0 as `a` is below, equal to or above `b`.
int CompareDecimalNumbers(const DecimalNumber& a, const DecimalNumber& b);

// A total order over texts: numbers by their value (so "1.50" equals
// "1.5"), then every other text after them, byte by byte.
int CompareDecimalTexts(std::string_view a, std::string_view b);

}  // namespace nds::standin
