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

#include <cstdint>

#include "mds/convert/dsm_num.h"
#include "spi/mds_feedback.h"

namespace mds::convert {

int32_t DsmSetU64(VUM_DSMNUM* out, uint64_t magnitude, int sign, MDS_FEEDBACK* fb);
int32_t DsmSetInt64(VUM_DSMNUM* out, int64_t value, MDS_FEEDBACK* fb);
int32_t DsmCopyTo(const VUM_DSMNUM& a, VUM_DSMNUM* out, MDS_FEEDBACK* fb);

int32_t DsmAddTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DsmSubTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DsmMulTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb);

// Mds_DsmDiv's quotient (toward minus infinity) when `floor`, else
// Mds_DsmDivRem's truncated quotient and remainder with its sign rule. Either
// output may be null; they must not be the same number.
int32_t DsmDivTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool floor, VUM_DSMNUM* quotient,
                 VUM_DSMNUM* remainder, MDS_FEEDBACK* fb);

int32_t DsmShiftRightTo(const VUM_DSMNUM& a, uint32_t bits, VUM_DSMNUM* out, MDS_FEEDBACK* fb);

// a x 10^k; a / 10^k truncated, *inexact telling whether digits were lost.
int32_t DsmMulPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, MDS_FEEDBACK* fb);
int32_t DsmDivPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, bool* inexact,
                      MDS_FEEDBACK* fb);

// Decimal digits of |a| (1 for zero); -1 only when a number of hundreds of
// bytes finds no heap for its work area.
int32_t DsmDigits(const VUM_DSMNUM& a);

// Bytes the product, sum or power needs at most; the heap operations size
// their results with these.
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

}  // namespace mds::convert
