#include "mds/registry/length_rules.h"

#include <algorithm>
#include <cstdint>

namespace mds::len_rule {
namespace {

// Oracle's NUMBER: (p + 2) / 2 digit pairs plus sign and exponent, never
// more than its 22 bytes.
constexpr int32_t kOraNumberMax = 22;
constexpr int32_t OraNumberLength(int32_t p) { return std::min((p + 2) / 2 + 3, kOraNumberMax); }

// Bytes of a decimal of p digits in the Sybase and SQL Server formats:
// p × log2(10) / 8 rounded down, plus the prefix.
constexpr int32_t BinaryDecimalLength(int32_t p) { return p * 41520 / 100000 + 4; }

// Morvane's qualifier: start field << 4 | end field. An end field of 12
// (the default fraction) is replaced by the fraction code of the scale's
// low nibble. Scales beyond 5 digits are clamped to the 5-digit code.
constexpr int kFractionCodes[] = {12, 11, 12, 13, 14, 15};

int32_t ResolvedQualifier(MDS_INP_TCOL* col) {
  int32_t q = col->decP & 0xFF;
  if ((q & 0xF) == 12) {
    const int digits = std::min(col->decS & 0xF, 5);
    q = (q & 0xF0) | kFractionCodes[digits];
    col->decP = static_cast<int16_t>(q);
  }
  return q;
}

// Morvane's DATETIME and INTERVAL values: n digit pairs, at most 16, after
// an 8-byte header.
constexpr int16_t QualifiedLength(int32_t n) { return static_cast<int16_t>(std::min(n, 16) + 8); }

}  // namespace

// A long varying type keeps the length its table declares, so a value of
// that length is never cut; without one the type's minimum applies, and a
// length past 16 bits reads as past the type's maximum.
int16_t L0(MDS_INP_TCOL* col) {
  return static_cast<int16_t>(std::clamp<int32_t>(col->lenValue, 0, INT16_MAX));
}

int16_t LZ(MDS_INP_TCOL* col) { return static_cast<int16_t>(col->decP + 2); }

int16_t LP(MDS_INP_TCOL* col) { return static_cast<int16_t>(col->decP / 2 + 1); }

int16_t LN(MDS_INP_TCOL* col) {
  if (col->decP < 1 || col->decP > 38) {
    col->decP = 38;
    col->decS = 0;
    return kOraNumberMax;
  }
  if (col->decS >= 128) col->decS = 0;
  return static_cast<int16_t>(OraNumberLength(col->decP));
}

int16_t LF(MDS_INP_TCOL* col) {
  col->decS = 0;
  const int32_t bits = col->decP;
  // ceil(bits × 0.30103): bits × 30103 is never a multiple of 100000 here,
  // so the integer form gives the exact decimal digit count.
  const int32_t digits = bits >= 1 && bits <= 126 ? (bits * 30103 + 99999) / 100000 : 38;
  col->decP = static_cast<int16_t>(digits);
  return static_cast<int16_t>(OraNumberLength(digits));
}

int16_t LR(MDS_INP_TCOL* col) {
  col->decP = 18;
  col->decS = 0;
  return 13;
}

int16_t LD(MDS_INP_TCOL* col) {
  col->decP = 38;
  col->decS = 0;
  return kOraNumberMax;
}

int16_t LS(MDS_INP_TCOL* col) { return static_cast<int16_t>(BinaryDecimalLength(col->decP)); }

int16_t LM(MDS_INP_TCOL* col) {
  const int32_t a = BinaryDecimalLength(col->decP);
  return static_cast<int16_t>(a >= 4 && a <= 19 ? 19 : a);
}

int16_t LI(MDS_INP_TCOL* col) {
  const int32_t pairs = (col->decP + (col->decS & 1) + 3) / 2;
  return static_cast<int16_t>(std::min(pairs, 16) + 6);
}

int16_t LT(MDS_INP_TCOL* col) {
  const int32_t q = ResolvedQualifier(col);
  const int32_t hi = q >> 4, lo = q & 0xF;
  return QualifiedLength((lo - hi + (hi == 0 ? 4 : 2) + 3) / 2);
}

int16_t LV(MDS_INP_TCOL* col) {
  const int32_t q = ResolvedQualifier(col);
  const int32_t hi = q >> 4, lo = q & 0xF;
  const int32_t firstDigits = (col->decS >> 4) & 0xF;
  return QualifiedLength((lo - hi + firstDigits + 3) / 2);
}

}  // namespace mds::len_rule
