#include "jmr/decimal_text.h"

#include <algorithm>
#include <cstring>

namespace jmr {
namespace {

constexpr int64_t kTextRoom = sizeof(MDS_HOST_DECTEXT::text);  // the NUL included

// The Java value: its first `precision` characters (missing ones "0"),
// each at exponent (precision - 1 - index) - scale. 64-bit exponents, so
// that no Java scale overflows them.
class JavaDigits {
 public:
  JavaDigits(std::string_view digits, int32_t precision, int32_t scale)
      : digits_(digits.substr(0, static_cast<std::size_t>(precision))),
        p_(precision),
        s_(scale) {}

  char At(int64_t index) const {
    if (index < 0 || index >= p_) return '0';
    return static_cast<std::size_t>(index) < digits_.size() ? digits_[index] : '0';
  }
  // The digit at exponent `e` (e >= 0: integer; e = -f: fraction position f).
  char AtExponent(int64_t e) const { return At(int64_t{p_} - 1 - s_ - e); }

  // The exponent of the first and of the last digit that is not "0";
  // false for a zero value.
  bool NonZeroSpan(int64_t* top, int64_t* bottom) const {
    int64_t first = -1;
    int64_t last = -1;
    for (int64_t i = 0; i < p_; ++i) {
      if (At(i) == '0') continue;
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) return false;
    *top = int64_t{p_} - 1 - s_ - first;
    *bottom = int64_t{p_} - 1 - s_ - last;
    return true;
  }
  int64_t scale() const { return s_; }

 private:
  std::string_view digits_;
  int64_t p_;
  int64_t s_;
};

void StartImage(MDS_HOST_DECTEXT* image, int16_t precision, int16_t scale, bool negative) {
  std::memset(image, 0, sizeof *image);
  image->precision = precision;
  image->scale = scale;
  image->sign = negative ? 0 : 1;
  // Positions past the NUL hold "0" characters, as the store has always
  // been handed them.
  std::memset(image->text, '0', sizeof image->text);
  image->text[0] = negative ? '-' : '+';
}

// A column of negative scale: the count of 10^-S units, no point.
TextBuild UnitsText(const JavaDigits& v, bool nonZero, int64_t top, int64_t bottom, int16_t colP,
                    int16_t colS, MDS_HOST_DECTEXT* image) {
  const int64_t unit = -int64_t{colS};
  const int64_t count = nonZero ? std::max<int64_t>(0, top - unit + 1) : 0;
  if (count > colP) return TextBuild::kTooLarge;
  const int64_t n = std::max<int64_t>(1, count);
  if (n + 2 > kTextRoom) return TextBuild::kBadPrecision;
  char* c = image->text + 1;
  for (int64_t e = n - 1; e >= 0; --e) *c++ = v.AtExponent(e + unit);
  *c = '\0';
  image->textLength = static_cast<uint8_t>(n + 1);
  return nonZero && bottom < unit ? TextBuild::kDroppedDigits : TextBuild::kExact;
}

}  // namespace

TextBuild BuildDecimalText(std::string_view digits, int32_t precision, int32_t scale,
                           bool negative, int16_t colP, int16_t colS, MDS_HOST_DECTEXT* image) {
  if (precision < 0 || precision > kMaxJavaDigits) return TextBuild::kBadPrecision;
  const JavaDigits v(digits, precision, scale);
  int64_t top = 0;
  int64_t bottom = 0;
  const bool nonZero = v.NonZeroSpan(&top, &bottom);
  StartImage(image, colP, colS, negative);
  if (colS < 0) return UnitsText(v, nonZero, top, bottom, colP, colS, image);

  // Integer positions of the column; without any, the leading fraction
  // positions a precision below the scale leaves must hold zeros too.
  const int64_t integers = std::max<int64_t>(0, int64_t{colP} - colS);
  const int64_t highest = integers > 0 ? integers - 1 : -(int64_t{colS} - colP) - 1;
  if (nonZero && top > highest) return TextBuild::kTooLarge;
  const int64_t javaFraction = std::max<int64_t>(0, v.scale());

  char* c = image->text + 1;
  int64_t length = 0;
  int64_t fraction = 0;  // fraction digits written
  if (colS < colP) {
    length = int64_t{colP} + 1 + (colS > 0 ? 1 : 0);
    fraction = std::min<int64_t>(colS, javaFraction);
  } else if (colS == colP) {
    length = int64_t{colP} + 2;
    fraction = std::min<int64_t>(colS, javaFraction);
  } else {
    // All S positions: the digits stand where their value puts them,
    // behind the zeros the precision leaves.
    length = int64_t{colS} + 2;
    fraction = colS;
  }
  if (1 + integers + 1 + fraction + 1 > kTextRoom) return TextBuild::kBadPrecision;
  for (int64_t e = integers - 1; e >= 0; --e) *c++ = v.AtExponent(e);
  if (colS > 0) {
    *c++ = '.';
    for (int64_t f = 1; f <= fraction; ++f) *c++ = v.AtExponent(-f);
  }
  *c = '\0';
  image->textLength = static_cast<uint8_t>(length);
  return nonZero && bottom < -int64_t{colS} ? TextBuild::kDroppedDigits : TextBuild::kExact;
}

TextBuild BuildIntegerText(std::string_view digits, int32_t precision, bool negative,
                           MDS_HOST_DECTEXT* image) {
  // The sign, the digits and the NUL share the text area.
  if (precision < 0 || precision > kMaxJavaDigits || precision + 2 > kTextRoom) {
    return TextBuild::kBadPrecision;
  }
  const JavaDigits v(digits, precision, 0);
  StartImage(image, static_cast<int16_t>(precision), 0, negative);
  for (int32_t i = 0; i < precision; ++i) image->text[1 + i] = v.At(i);
  image->text[1 + precision] = '\0';
  image->textLength = static_cast<uint8_t>(precision + 1);
  return TextBuild::kExact;
}

}  // namespace jmr
