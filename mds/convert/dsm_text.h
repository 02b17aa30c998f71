// Decimal texts into numbers: the scanners of Mds_DsmFromDecStr and
// Mds_DsmFromNumText, and their forms that build into a caller's number.
//
// Private to mds/convert and the decimal formats. Failures are reported into
// the given feedback record, which is neither checked nor cleared: the text
// scanners store the code and detail without message lines (their callers
// build them, or leave them to the dispatcher); DsmFromDigitsTo reports as
// the number operations do.
#pragma once

#include <cstdint>

#include "mds/convert/dsm_num.h"
#include "spi/mds_feedback.h"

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

// A decimal text read to its NUL: signs (the last counts), blanks and ","
// skipped, "." starting the fraction, leading zeros of the integer part
// dropped. The digits are counted before any is stored.
struct NumTextScan {
  char digits[kNumTextDigits];
  int count;        // digits kept; "0" alone when none was
  int fraction;     // kept digits after the point
  int significant;  // decimal digits of the value, 1 for zero
  bool negative;
};
// 0, or 443 "Bad char=%c" / "Too many digits=%hd".
int32_t ScanNumText(const char* text, NumTextScan* scan, MDS_FEEDBACK* fb);

// The value of `count` digit characters with a sign into `out` (zero is
// +1). 440 "MagLen=%u" when out is too short.
int32_t DsmFromDigitsTo(const char* digits, int count, bool negative, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb);

}  // namespace mds::convert
