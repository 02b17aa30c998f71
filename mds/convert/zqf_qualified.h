// The Morvane qualified value that DATETIME and INTERVAL columns hold: a
// 16-bit qualifier (digit count << 8 | start unit << 4 | end unit), then the
// Morvane decimal structure (16-bit exponent, sign and digit count, up to 16
// base-100 digits), all in host byte order.
//
// Digits are addressed by weight: the digit of weight w counts 100^w, so
// SECOND has weight 0, MINUTE 1 up to a datetime's year pair at 5 and 6, and
// the fraction digits -1, -2, -3. A year-month interval counts its fields as
// if they went on through SECOND, so its MONTH has weight 4 as well.
//
// Used by the Morvane DATETIME and interval converters; no state, no heap.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

namespace mds::convert {

// Morvane time units.
constexpr int kZqfYear = 0;
constexpr int kZqfMonth = 2;
constexpr int kZqfDay = 4;
constexpr int kZqfHour = 6;
constexpr int kZqfMinute = 8;
constexpr int kZqfSecond = 10;
constexpr int kZqfFraction1 = 11;  // FRACTION(1) .. FRACTION(5) are 11 .. 15
constexpr int kZqfFraction5 = 15;

constexpr bool ZqfIsFraction(int unit) { return unit >= kZqfFraction1 && unit <= kZqfFraction5; }
// Weight of a field unit (YEAR .. SECOND) in the digits.
constexpr int ZqfWeight(int unit) { return (kZqfSecond - unit) / 2; }

constexpr int kZqfHeaderLen = 8;   // qualifier, exponent, sign, digit count
constexpr int kZqfMaxDigits = 16;
constexpr int16_t kZqfZeroExponent = -64;

// A qualified value as read from a column.
struct ZqfView {
  int start = 0;     // qualifier's start unit
  int end = 0;       // qualifier's end unit
  int exponent = 0;
  int16_t sign = 1;
  int count = 0;     // digits in use, 0 .. 16
  const uint8_t* digits = nullptr;

  // The digit of weight w, 0 where the value has none.
  int DigitAt(int w) const {
    const int i = exponent - w;
    return i >= 1 && i <= count ? digits[i - 1] : 0;
  }
};

// Reads the header of `value`. False when `valueLen` cannot hold the
// header, or the digit count is negative, above 16 or reaches past
// `valueLen` (0: no length known, the structure's own bound holds).
bool ReadZqf(const uint8_t* value, uint16_t valueLen, ZqfView* view);
// The answer to a value ReadZqf refused: 407 with its length or digit count.
int32_t FailZqf(const uint8_t* value, uint16_t valueLen, MDS_FEEDBACK* fb);

// Digits gathered by a writer, most significant first, then trimmed and
// written behind a qualifier.
class ZqfDigits {
 public:
  // Room for the widest value the writers gather: a leading field of up to
  // eight digits, three more fields and three fraction digits.
  static constexpr int kRoom = kZqfMaxDigits;

  void SetExponent(int e) { exponent_ = e; }
  // Appends one digit; an out-of-range field keeps its low byte.
  void Append(int64_t digit) {
    if (count_ < kRoom) digits_[count_++] = static_cast<uint8_t>(digit);
  }
  int count() const { return count_; }
  // The fraction digits of an end unit FRACTION(1) .. FRACTION(5): the
  // first n decimal digits of the nanoseconds, two to a base-100 digit, an
  // odd last one as its tens.
  void AppendFraction(int end, int32_t nanos);

  // Drops trailing zero digits, then leading ones (each lowers the
  // exponent); with none left the value is the zero form.
  void Trim();
  // Bytes the trimmed value takes.
  int Length() const { return kZqfHeaderLen + count_; }
  // Writes qualifier, exponent, sign, count and digits; `out` holds Length()
  // bytes. Zero is written with exponent -64 and sign 1.
  void Write(uint8_t* out, uint16_t qualifier, int16_t sign) const;

 private:
  uint8_t digits_[kRoom] = {};
  int count_ = 0;
  int exponent_ = 0;
};

}  // namespace mds::convert
