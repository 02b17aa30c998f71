// Number operations into numbers the caller built: the hot-path forms of the
// Mds_Dsm* operations, which allocate nothing for numbers of the system's
// sizes (a few hundred bytes; the work areas of longer ones come from the
// heap).
//
// Each writes its result into `out` (a DsmLocal, a DsmWrap area or a heap
// number), which may be one of the operands: operands are read in full
// before anything is written. Results follow the same sign rules as the
// heap operations. Each answers 0, or on failure reports into `fb` (which
// it neither checks nor clears) and leaves `out` as it was:
//   440 with "MagLen=%u" when `out` has less room than the result needs;
//   800 "VUM_DSMNUM" when a work area of a long operand finds no heap.
// The value conversions call these where a heap number would be made and
// freed per value.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "mds/convert/dsm_limbs.h"
#include "mds/convert/dsm_num.h"
#include "spi/byte_order.h"
#include "spi/mds_feedback.h"

namespace mds::convert {

int32_t DsmSetU64(VUM_DSMNUM* out, uint64_t magnitude, int sign, MDS_FEEDBACK* fb);
int32_t DsmSetInt64(VUM_DSMNUM* out, int64_t value, MDS_FEEDBACK* fb);
int32_t DsmCopyTo(const VUM_DSMNUM& a, VUM_DSMNUM* out, MDS_FEEDBACK* fb);

int32_t DsmAddTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DsmSubTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
inline int32_t DsmMulTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb);

// Mds_DsmDiv's quotient (toward minus infinity) when `floor`, else
// Mds_DsmDivRem's truncated quotient and remainder with its sign rule. Either
// output may be null; they must not be the same number. With `floor` the
// remainder is not written.
inline int32_t DsmDivTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool floor,
                        VUM_DSMNUM* quotient, VUM_DSMNUM* remainder, MDS_FEEDBACK* fb);

int32_t DsmShiftRightTo(const VUM_DSMNUM& a, uint32_t bits, VUM_DSMNUM* out, MDS_FEEDBACK* fb);

// a x 10^k; a / 10^k truncated, *inexact telling whether digits were lost
// (k >= 0).
int32_t DsmMulPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DsmDivPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, bool* inexact,
                      MDS_FEEDBACK* fb);

// Decimal digits of |a| (1 for zero); -1 only when a number of hundreds of
// bytes finds no heap for its work area.
int32_t DsmDigits(const VUM_DSMNUM& a);

// Bytes a sum (or difference) and a product need at most; the heap
// operations size their results with these.
inline uint32_t DsmSumRoom(const VUM_DSMNUM& a, const VUM_DSMNUM& b) {
  return uint32_t{a.usedLen > b.usedLen ? a.usedLen : b.usedLen} + 1;
}
inline uint32_t DsmProductRoom(const VUM_DSMNUM& a, const VUM_DSMNUM& b) {
  return uint32_t{a.usedLen} + b.usedLen;
}

// Writes a magnitude of `n` 64-bit limbs (least significant first) and a
// sign into `out`.
int32_t DsmPutLimbs(VUM_DSMNUM* out, const uint64_t* limbs, int n, int sign, MDS_FEEDBACK* fb);

// Reports 440 "MagLen=%u" for a result of `needed` bytes; answers 440.
int32_t DsmReportTooLong(MDS_FEEDBACK* fb, uint64_t needed);
// Reports 800 "VUM_DSMNUM"; answers 800.
int32_t DsmReportNoMemory(MDS_FEEDBACK* fb);

// --- Products and quotients of 128-bit values ---------------------------------
// Inline: the 38-digit decimals of most columns are multiplied and divided
// here, in registers, with one load per operand and one store per result.
// Anything longer, or numbers with less room than a limb pair, go to the
// general forms.

namespace detail {

int32_t MulGeneral(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DivGeneral(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool floor, VUM_DSMNUM* quotient,
                   VUM_DSMNUM* remainder, MDS_FEEDBACK* fb);

// The low 128 bits of a number of at most 16 used bytes; bytes above the
// used length are zero, so one with 16 bytes of room is read whole.
inline limbs::Wide Low128(const VUM_DSMNUM& a) {
  if (a.allocLen >= 16) {
    return limbs::Wide{spi::GetLE64(a.mag)} | limbs::Wide{spi::GetLE64(a.mag + 8)} << 64;
  }
  limbs::Wide v = 0;
  std::memcpy(&v, a.mag, a.usedLen);
  return v;
}

// Writes a 128-bit magnitude into a number with at least 16 bytes of room.
inline void Store128(VUM_DSMNUM* out, limbs::Wide v, bool negative) {
  const uint64_t lo = static_cast<uint64_t>(v);
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  const int old = out->usedLen;
  spi::PutLE64(out->mag, lo);
  spi::PutLE64(out->mag + 8, hi);
  if (old > 16) std::memset(out->mag + 16, 0, old - 16);
  const int bits = hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(lo);
  out->usedLen = static_cast<uint16_t>(bits == 0 ? 1 : (bits + 7) / 8);
  out->sign = static_cast<int16_t>(negative && v != 0 ? -1 : 1);
}

}  // namespace detail

inline int32_t DsmMulTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb) {
  if (a.usedLen <= 8 && b.usedLen <= 8 && a.allocLen >= 8 && b.allocLen >= 8 &&
      out->allocLen >= 16) {
    const limbs::Wide p = limbs::Wide{spi::GetLE64(a.mag)} * spi::GetLE64(b.mag);
    detail::Store128(out, p, (a.sign < 0) != (b.sign < 0));
    return 0;
  }
  return detail::MulGeneral(a, b, out, fb);
}

inline int32_t DsmDivTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool floor,
                        VUM_DSMNUM* quotient, VUM_DSMNUM* remainder, MDS_FEEDBACK* fb) {
  if (floor) remainder = nullptr;
  if (a.usedLen > 16 || b.usedLen > 16 || (quotient != nullptr && quotient->allocLen < 16) ||
      (remainder != nullptr && remainder->allocLen < 16)) {
    return detail::DivGeneral(a, b, floor, quotient, remainder, fb);
  }
  const limbs::Wide x = detail::Low128(a);
  const limbs::Wide y = detail::Low128(b);
  limbs::Wide q = 0;
  limbs::Wide r = 0;
  if (y >> 64 == 0 && y != 0) {  // a limb divisor: two hardware divisions
    const uint64_t d = static_cast<uint64_t>(y);
    const uint64_t hi = static_cast<uint64_t>(x >> 64);
    uint64_t rest;
    const uint64_t low = limbs::Div128(hi % d, static_cast<uint64_t>(x), d, &rest);
    q = limbs::Wide{hi / d} << 64 | low;
    r = rest;
  } else if (y != 0) {
    q = x / y;
    r = x - q * y;
  }
  const bool negative = (a.sign < 0) != (b.sign < 0);
  if (floor && negative && r != 0) ++q;
  if (quotient != nullptr) detail::Store128(quotient, q, negative);
  if (remainder != nullptr) detail::Store128(remainder, r, negative);
  return 0;
}

}  // namespace mds::convert
