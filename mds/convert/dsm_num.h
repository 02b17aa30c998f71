// VUM_DSMNUM: the store's signed multi-precision integer, and the number
// operations on it.
//
// The value conversions, the decimal formats and the image descriptor work
// decimals of up to 240 digits through these numbers: scaling by powers of
// ten, division with remainder, comparison with limits such as 2^63,
// conversion between digit texts and binary magnitudes.
//
// A number is a sign and a binary magnitude, little-endian base 256 (byte 0
// least significant). Invariants every operation keeps and relies on: zero
// is one byte 0 with sign +1; bytes from the used length up to the allocated
// length are zero; the used length is the position of the highest non-zero
// byte plus 1, at least 1, and never above the allocated length.
//
// Heap numbers (Mds_DsmAlloc and every operation below that hands out a
// number) are one block, header then magnitude, freed by Mds_DsmFree. A
// caller may build a number in its own storage instead (DsmLocal, or
// DsmWrap over an area of its own); such numbers are never freed. The
// operations with a `To` suffix in mds/convert/dsm_ops.h write into those
// and allocate nothing.
//
// No shared state: every call works on the numbers it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through by the operations, never read

constexpr uint16_t VUM_DSMNUM_ID = 0x1010;

typedef struct VUM_DSMNUM {
  uint16_t id;        // 0x1010
  int16_t sign;       // +1 or -1; +1 for zero
  uint16_t usedLen;   // highest non-zero byte + 1, at least 1
  uint16_t allocLen;  // bytes available at mag
  uint8_t* mag;       // little-endian base 256
} VUM_DSMNUM;

// --- Heap numbers ------------------------------------------------------------
// Each operation checks its feedback record on entry (11 when it is not
// one), hands out a new heap number in *out on success and nothing on
// failure; its inputs are never changed. A result longer than the 16-bit
// length can hold answers 440 "MagLen=%u" (the bytes it needed). *out may be one of the inputs'
// pointers only if the caller keeps the old pointer to free it.

// A zeroed number of `length` bytes (used 1, sign +1). 800 "VUM_DSMNUM".
int32_t Mds_DsmAlloc(uint16_t length, VUM_DSMNUM** out, MDS_FEEDBACK* fb);
// Frees a heap number (null is allowed).
void Mds_DsmFree(VUM_DSMNUM* num);

int32_t Mds_DsmFromInt32(MDS_CTL_HDL* hdl, int32_t value, VUM_DSMNUM** out, MDS_FEEDBACK* fb);
// The signed 64-bit value high << 32 | low.
int32_t Mds_DsmFromInt64(MDS_CTL_HDL* hdl, uint32_t low, uint32_t high, VUM_DSMNUM** out,
                         MDS_FEEDBACK* fb);
int32_t Mds_DsmFromUint64(MDS_CTL_HDL* hdl, uint32_t low, uint32_t high, VUM_DSMNUM** out,
                          MDS_FEEDBACK* fb);

// An optionally signed digit string after blanks, up to the first
// non-digit. 443 "StringEmpty" without a digit.
int32_t Mds_DsmFromDecStr(MDS_CTL_HDL* hdl, const char* text, VUM_DSMNUM** out, MDS_FEEDBACK* fb);

// A decimal text with sign, point, blanks and "," read to its NUL (at most
// 240 digits kept), fitted to precision and scale by Mds_DecRescale when
// precision > 0 and the text's digit count or fraction count differ from
// them. 443 "Bad char=%c" / "Too many digits=%hd"; the rescale's warning 1
// (truncated digits) or 441 pass through. `rounding` is passed on unread:
// digits are truncated, never rounded.
int32_t Mds_DsmFromNumText(MDS_CTL_HDL* hdl, const char* text, VUM_DSMNUM** out,
                           int16_t precision, int16_t scale, int32_t rounding, MDS_FEEDBACK* fb);

// The magnitude's lowest 4 (8) bytes modulo 2^31 (2^63), negated for sign
// -1; a negative number of magnitude exactly 2^31 (2^63) gives the most
// negative value. Callers compare with the limits before converting.
int32_t Mds_DsmToInt32(const VUM_DSMNUM* num, int32_t* out);
int32_t Mds_DsmToInt64(const VUM_DSMNUM* num, int64_t* out);
// The magnitude's low 64 bits; the sign is not read.
int32_t Mds_DsmToUint64(const VUM_DSMNUM* num, uint64_t* out);

// Negative, 0 or positive as |a| is below, equal to or above |b|: the
// difference of the used lengths when they differ, else that of the first
// unequal bytes from the top.
int32_t Mds_DsmCompareMag(const VUM_DSMNUM* a, const VUM_DSMNUM* b);

int32_t Mds_DsmAdd(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb);
int32_t Mds_DsmAddInt32(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, int32_t b, VUM_DSMNUM** out,
                        MDS_FEEDBACK* fb);
int32_t Mds_DsmSub(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb);
int32_t Mds_DsmMul(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb);
// Quotient rounded toward minus infinity (-7 / 2 = -4, 7 / -2 = -4). A zero
// divisor gives quotient 0.
int32_t Mds_DsmDiv(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb);
// Quotient truncated toward zero, and a remainder of |a| mod |b| that is
// negative whenever the operands' signs differ (and it is not zero), positive
// otherwise, whatever the dividend's sign: -7, 2 gives -3 and -1; 7, -2 gives
// -3 and -1; -7, -2 gives 3 and 1. So quotient x divisor + remainder equals
// the dividend only when the divisor is positive or the remainder is zero.
// No caller reads the remainder's sign. A zero divisor gives 0 and 0.
int32_t Mds_DsmDivRem(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b,
                      VUM_DSMNUM** quotient, VUM_DSMNUM** remainder, MDS_FEEDBACK* fb);
// a to the power b. 0^b is 0 (0^0 too), a^0 is 1. 440 "yIsNeg" for b < 0.
int32_t Mds_DsmPow(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb);
// The magnitude shifted right by `bits`, sign kept (+1 for zero). 440
// "sIsNeg" for bits < 0.
int32_t Mds_DsmShiftRight(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, int32_t bits, VUM_DSMNUM** out,
                          MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::convert {

// Points `num` at `area` as a zero number of `length` bytes; clears the area.
inline void DsmWrap(VUM_DSMNUM* num, uint8_t* area, uint16_t length) {
  std::memset(area, 0, length);
  *num = VUM_DSMNUM{VUM_DSMNUM_ID, 1, 1, length, area};
}

inline bool DsmIsZero(const VUM_DSMNUM& num) { return num.usedLen == 1 && num.mag[0] == 0; }

// A number in the caller's own storage with room for N bytes; never freed.
// Not copyable: the header points into the object itself.
template <uint16_t N>
class DsmLocal {
  static_assert(N >= 1);

 public:
  DsmLocal() { DsmWrap(&num_, area_, N); }
  DsmLocal(const DsmLocal&) = delete;
  DsmLocal& operator=(const DsmLocal&) = delete;

  VUM_DSMNUM* get() { return &num_; }
  const VUM_DSMNUM* get() const { return &num_; }
  VUM_DSMNUM& operator*() { return num_; }
  const VUM_DSMNUM& operator*() const { return num_; }
  VUM_DSMNUM* operator->() { return &num_; }
  const VUM_DSMNUM* operator->() const { return &num_; }

 private:
  VUM_DSMNUM num_;
  uint8_t area_[N];
};

}  // namespace mds::convert
