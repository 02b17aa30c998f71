// Decimal texts into numbers: the scanners of Mds_DsmFromDecStr and
// Mds_DsmFromNumText, and their forms that build into a caller's number.
//
// Private to mds/convert and the decimal formats. Failures are reported into
// the given feedback record, which is neither checked nor cleared: the text
// scanners store the code and detail without message lines (their callers
// build them, or leave them to the dispatcher); DsmFromDigitsTo reports as
// the number operations do.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "mds/convert/dsm_num.h"
#include "spi/feedback.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

namespace mds::convert {

// The digits a number text keeps: at most kNumTextDigits.
constexpr int kNumTextDigits = 240;

// An optionally signed digit string: blanks, one "+" or "-", leading zeros
// dropped (one kept when only zeros follow), digits up to a non-digit.
struct DecStrScan {
  const char* digits;  // the first digit kept
  int count;           // digits kept, 0 when there is none
  bool negative;       // a "-" was given
};
DecStrScan ScanDecStr(const char* text);

// What the scan of a decimal text finds besides the digits themselves.
struct NumTextShape {
  int count = 0;         // digits kept, also past any area
  int fraction = 0;      // kept digits after the point
  int leadingZeros = 0;  // kept zeros before the first non-zero digit
  bool negative = false;
  bool nonZero = false;
};

// Reading stops at the NUL only.
constexpr int kToNul = INT_MAX;

// A decimal text read to its NUL or its first `length` characters, whichever
// comes first: signs (the last counts), blanks and "," skipped, "." starting
// the fraction, leading zeros of the integer part dropped. `keep(c, i)` is
// called with each kept digit character and its index, in order, and can
// see in `shape` whether a non-zero digit has come. The digits are counted
// before any reader trusts them: 0, or 443 "Bad char=%c" / "Too many
// digits=%hd" (more than kNumTextDigits kept).
template <typename Keep>
int32_t ScanNumChars(const char* text, int length, NumTextShape* shape, Keep keep,
                     MDS_FEEDBACK* fb) {
  bool point = false;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c >= '1' && c <= '9') {
      shape->nonZero = true;
      // The digits that follow, without looking at the grammar again.
      int j = i;
      do {
        keep(text[j], shape->count + (j - i));
        ++j;
      } while (j < length && text[j] >= '0' && text[j] <= '9');
      shape->count += j - i;
      if (point) shape->fraction += j - i;
      i = j - 1;
    } else if (c == '0') {
      if (!shape->nonZero) {
        if (!point) continue;
        ++shape->leadingZeros;
      }
      keep(c, shape->count);
      ++shape->count;
      if (point) ++shape->fraction;
    } else if (c == '+' || c == '-') {
      shape->negative = c == '-';
    } else if (c == '.') {
      point = true;
    } else if (c != ' ' && c != ',') {
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Bad char=%c", c);
    }
  }
  if (shape->count > kNumTextDigits) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Too many digits=%hd",
                                   static_cast<short>(std::min(shape->count, SHRT_MAX)));
  }
  return MDS_RET_OK;
}

// A decimal text as ScanNumChars reads it, its digits kept.
struct NumTextScan {
  char digits[kNumTextDigits];
  int count;        // digits kept; "0" alone when none was
  int fraction;     // kept digits after the point
  int significant;  // decimal digits of the value, 1 for zero
  bool negative;
};
// 0, or 443 "Bad char=%c" / "Too many digits=%hd".
int32_t ScanNumText(const char* text, NumTextScan* scan, MDS_FEEDBACK* fb, int length = kToNul);

// The value of `count` digit characters with a sign into `out` (zero is
// +1). 440 "MagLen=%u" when out is too short.
int32_t DsmFromDigitsTo(const char* digits, int count, bool negative, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb);

}  // namespace mds::convert
