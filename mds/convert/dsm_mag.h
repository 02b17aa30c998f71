// Magnitude routines: unsigned little-endian base-256 byte arrays with
// explicit lengths, the layer under the number operations.
//
// The decimal formats call several of them directly on their own work
// areas. They allocate nothing (the long division works in the caller's
// work area) and report overflow by their result; none reads or writes a
// byte outside the lengths it is given. Where a routine writes `out` from
// `a` (or `b`), the arrays may be the same; otherwise they must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags of Mds_DsmMagFormat.
constexpr uint32_t MDS_DSM_FMT_POINT = 4;   // "." before the last p digits
constexpr uint32_t MDS_DSM_FMT_GROUPS = 8;  // "," after every third integer digit

extern "C" {

// Highest non-zero byte position + 1, at least 1.
uint16_t Mds_DsmMagUsedLen(uint16_t length, const uint8_t* bytes);

// Compares two magnitudes of `length` bytes from the top byte down: the
// difference of the first unequal bytes, 0 when all are equal.
int32_t Mds_DsmMagCompare(uint16_t length, const uint8_t* a, const uint8_t* b);

// out = a + b + carry over `length` bytes; answers the carry out.
uint32_t Mds_DsmMagAdd(uint16_t length, uint8_t* out, const uint8_t* a, const uint8_t* b,
                       uint32_t carry);
// out = a - b - borrow modulo 256^length; answers 1 when it wrapped.
uint32_t Mds_DsmMagSub(uint16_t length, uint8_t* out, const uint8_t* a, const uint8_t* b,
                       uint32_t borrow);
// out = a + value; answers what is carried out of the length.
uint32_t Mds_DsmMagAddShort(uint16_t length, uint8_t* out, const uint8_t* a, uint16_t value);
// out = a - value modulo 256^length; answers 1 when it wrapped.
uint32_t Mds_DsmMagSubShort(uint16_t length, uint8_t* out, const uint8_t* a, uint16_t value);

// out (lengthA + lengthB bytes, all written) = a x b. The product always
// fits, so the answer is 0.
uint32_t Mds_DsmMagMul(uint8_t* out, uint16_t lengthA, const uint8_t* a, uint16_t lengthB,
                       const uint8_t* b);
// out = a x factor modulo 256^length (factor at most 256, any 32-bit value
// works); answers what is carried out of the length.
uint32_t Mds_DsmMagMulShort(uint16_t length, uint8_t* out, const uint8_t* a, uint32_t factor);
// out = a / divisor; answers the remainder. The divisor is 1 to 255 (any
// non-zero 32-bit value works); 0 leaves out untouched and answers 0.
uint32_t Mds_DsmMagDivShort(uint16_t length, uint8_t* out, const uint8_t* a, uint32_t divisor);

// Long division: quotient (lengthU bytes) and remainder (lengthV bytes) of
// u by v, every byte of both written. A dividend shorter than the divisor
// gives quotient 0 and the dividend as remainder. A zero divisor leaves
// everything untouched and answers 0; otherwise the answer is 1. `work`
// holds MdsDsmMagDivWorkBytes(lengthU, lengthV) bytes, any alignment.
int32_t Mds_DsmMagDiv(uint16_t lengthU, uint8_t* quotient, const uint8_t* u, uint16_t lengthV,
                      const uint8_t* v, uint8_t* remainder, void* work);

// out (`length` bytes) = source (`sourceLength` bytes) shifted right by
// `bits`; out bytes wholly above the shifted source are set to `fill`, the
// vacated bits of the top partial byte are 0. Callers pass fill 0.
void Mds_DsmMagShiftRight(uint16_t length, uint8_t* out, uint16_t sourceLength,
                          const uint8_t* source, uint32_t bits, uint8_t fill);

// The value's bytes into `length` bytes (cut when shorter), the rest zero.
void Mds_DsmMagFromU32(uint16_t length, uint8_t* out, uint32_t value);
void Mds_DsmMagFromU64(uint16_t length, uint8_t* out, uint64_t value);
// The value of the lowest 4 (8) bytes, reading no byte at or above `used`.
uint32_t Mds_DsmMagToU32(uint16_t used, const uint8_t* bytes);
uint64_t Mds_DsmMagToU64(uint16_t used, const uint8_t* bytes);

// bytes := bytes x 10 + digit for each of "0".."9" up to the first other
// character. Answers 1 when the value outgrew the length (the bytes then
// hold it modulo 256^length), else 0.
int32_t Mds_DsmMagFromDigits(uint16_t length, uint8_t* bytes, const char* digits);
// bytes := bytes x 100 + digit for each base-100 digit, most significant
// first; a first digit below 10 makes bytes x 10 + digit. Answers 1 on
// overflow as above, else 0.
int32_t Mds_DsmMagFromBase100(uint16_t length, uint8_t* bytes, uint16_t count,
                              const uint8_t* digits);

// Decimal digits of the magnitude, 1 for zero (-1 only when a magnitude of
// hundreds of bytes finds no heap for its work area).
int32_t Mds_DsmMagDigits(uint16_t length, const uint8_t* bytes);

// Writes the decimal digits of the magnitude as text with a NUL into
// `area`. Flag MDS_DSM_FMT_POINT with point > 0 puts "." before the last
// `point` digits, completing a shorter value with leading zeros (5 with
// point 3 is ".005"); MDS_DSM_FMT_GROUPS puts "," after every third digit
// of the integer part, never first. No sign is written. The digits are
// counted before anything is written: an area that cannot hold the text
// and its NUL answers -1 with only a NUL written (when the area has a byte),
// and the magnitude is left as it was (likewise when a magnitude of hundreds
// of bytes finds no heap for its work area); otherwise the answer is the text's
// length and the magnitude is consumed (zero). `digitEstimate` is the
// caller's size estimate and is not needed here.
int32_t Mds_DsmMagFormat(char* area, uint32_t areaSize, uint16_t length, uint8_t* bytes,
                         int32_t digitEstimate, int32_t point, uint32_t flags);

}  // extern "C"

// Work-area bytes Mds_DsmMagDiv needs for these lengths.
constexpr std::size_t MdsDsmMagDivWorkBytes(uint16_t lengthU, uint16_t lengthV) {
  const std::size_t lu = (lengthU + 7u) / 8u;
  const std::size_t lv = (lengthV + 7u) / 8u;
  // dividend, divisor, quotient, remainder, the division's own area, alignment
  return 8 * (lu + lv + lu + lv + (lu + 1 + lv)) + 8;
}
