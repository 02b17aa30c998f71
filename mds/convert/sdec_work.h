// Working with MDS_SDEC: setting it from decimal or base-100 digits,
// spreading it back into decimal digits or into base-100 digits of an even
// scale, and binary integers of its size for the formats that hold a binary
// magnitude.
//
// Private to the decimal formats (mds/convert/sd_*.cpp, dec_*.cpp,
// img_cvt_dec.cpp); the reporting helpers store a code and a detail and
// build no message line. No state, no heap: every buffer has the room of
// the largest work form.
#pragma once

#include <cstdint>

#include "mds/convert/dsm_limbs.h"
#include "mds/convert/sdec.h"
#include "spi/mds_feedback.h"

namespace mds::convert {

// Decimal digits a work form's digit area spans: two per base-100 digit.
constexpr int kSdDecimalDigits = 2 * MDS_SDEC_DIGITS;
// Significant decimal digits a work form holds: its length byte counts up
// to 255 base-100 digits.
constexpr int kSdMaxDecimal = 2 * 255;

// --- Answers -------------------------------------------------------------------

// 443 "Bad digit=%hd": a digit the format cannot hold.
int32_t FailBadDigit(MDS_FEEDBACK* fb, int digit);
// 441 "Precision=%hd": a precision outside the magnitude-length table.
int32_t FailPrecision(MDS_FEEDBACK* fb, int precision);
// 407 " ValLen=%hu": a value whose own length reaches past its column or
// its format.
int32_t FailValueLength(MDS_FEEDBACK* fb, int length);
// 441 with the format's overflow detail.
int32_t FailBounds(MDS_FEEDBACK* fb, const char* detail);
// 405: a magnitude longer than the field that holds it.
int32_t FailOverflow(MDS_FEEDBACK* fb);
// The truncation warning: RCode 1, WCode 3, `detail` in MdsWrn (none when
// null). Answers 1.
int32_t WarnTruncated(MDS_FEEDBACK* fb, const char* detail);

// --- Setting and spreading ---------------------------------------------------------

inline void SdSetZero(MDS_SDEC* sd) {
  sd->scale = 0;
  sd->length = 1;
  sd->sign = 1;
  sd->digits[0] = 0;
}

inline bool SdIsZero(const MDS_SDEC& sd) { return sd.length <= 1 && sd.digits[0] == 0; }

// Base-100 digits, most significant first, leading zero digits dropped;
// all zero (or none) gives the zero form. `count` is at most 255 once the
// leading zeros are gone. The precision is kept.
void SdSetDigits(MDS_SDEC* sd, const uint8_t* digits, int count, bool negative, int scale);

// Decimal digits 0 .. 9, most significant first, paired from the right (an
// odd count leaves a single digit first), leading zeros dropped. At most
// kSdMaxDecimal significant digits.
void SdSetDecimal(MDS_SDEC* sd, const uint8_t* decimal, int count, bool negative, int scale);

// The decimal digits of the work form's integer into `out` (room for
// kSdDecimalDigits), most significant first, without the leading 0 of a
// single first digit; zero gives one 0. Answers the count.
int SdDecimalDigits(const MDS_SDEC& sd, uint8_t* out);

// Base-100 digits at an even scale: an odd scale made even by multiplying
// the unscaled value by 10, then trailing zero digits dropped (scale - 2
// each) and leading ones. Zero leaves count 0.
struct EvenDigits {
  uint8_t d[MDS_SDEC_DIGITS + 1];
  int count;
  int scale;
};
void SdEvenDigits(const MDS_SDEC& sd, EvenDigits* out);

// --- Binary integers ---------------------------------------------------------------

// An unsigned binary integer with the room of any work form (512 decimal
// digits need 1701 bits) and of any magnitude-length field, kept trimmed.
class DecInt {
 public:
  static constexpr int kLimbs = 28;

  bool IsZero() const { return n_ == 0; }
  // Bytes in use, at least 1.
  int UsedBytes() const { return limbs::UsedBytes(v_, n_); }

  void SetU64(uint64_t v);
  // The work form's digits as an integer (its sign and scale apart).
  void FromSd(const MDS_SDEC& sd);
  // `len` bytes (at most kLimbs x 8), most or least significant first.
  void FromBigEndian(const uint8_t* bytes, int len);
  void FromLittleEndian(const uint8_t* bytes, int len);

  // x 10^k (k >= 0); false, the value then undefined, when it outgrows the
  // room.
  bool MulPow10(int k);
  // / 10^k truncated (k >= 0); answers true when non-zero digits were cut.
  bool DivPow10(int k);

  // Writes the value into exactly `len` bytes, leading zeros first (big
  // endian) or last (little endian); false, nothing written, when it does
  // not fit.
  bool StoreBigEndian(uint8_t* out, int len) const;
  bool StoreLittleEndian(uint8_t* out, int len) const;

  // The work form of sign x value x 10^-scale; consumes the value.
  void ToSd(bool negative, int scale, MDS_SDEC* sd);

  // Limbs for the formatter (least significant first) and their count.
  limbs::Limb* limbs() { return v_; }
  int count() const { return n_; }

 private:
  void ToSdTwoLimbs(bool negative, int scale, MDS_SDEC* sd);

  limbs::Limb v_[kLimbs];
  int n_ = 0;
};

}  // namespace mds::convert
