// Number arithmetic: sign rules over the limb kernel, with the operands that
// fit one limb (the 64-bit values, the 38-digit products) kept out of it.
#include "mds/convert/dsm_ops.h"

#include <algorithm>
#include <cstring>

#include "mds/convert/dsm_decimal.h"
#include "mds/convert/dsm_limbs.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

using limbs::Limb;
using limbs::Wide;

// Maps a negative flag to the -1/+1 values that the `sign` field holds.
int SignOf(bool negative) { return negative ? -1 : 1; }
// Any sign below zero counts as negative, so only the sign test matters and not the exact stored
// value.
bool Negative(const VUM_DSMNUM& a) { return a.sign < 0; }

// The low limb. Bytes above the used length are zero, so a number with
// eight bytes of room is read in one load.
Limb Low64(const VUM_DSMNUM& a) {
  if (a.allocLen >= 8) return spi::GetLE64(a.mag);
  Limb v = 0;
  // This path runs only with less than eight bytes of room. Callers reach Low64 only when usedLen
  // is at most 8. `v` starts at zero, so the bytes above the used length stay zero.
  std::memcpy(&v, a.mag, a.usedLen);
  return v;
}

int LoadNum(const VUM_DSMNUM& a, Limb* out) {
  // Load fills limbs from the magnitude bytes, and the trimmed count is what the rest of the file
  // uses. A count of 0 is how zero reaches Write, which then gives it sign +1.
  return limbs::Trim(out, limbs::Load(a.mag, a.usedLen, out));
}

// Writes trimmed limbs and a sign; the caller checked the room.
void Write(VUM_DSMNUM* out, const Limb* r, int n, int sign) {
  const int used = limbs::UsedBytes(r, n);
  // The old used length is taken before the store so that the stale tail can be cleared after it.
  const int old = out->usedLen;
  limbs::Store(r, n, out->mag, used);
  // Clearing the bytes between the new and the old used length keeps bytes above usedLen zero.
  // Low64 and Low128 rely on that to read a whole limb in one load.
  if (old > used) std::memset(out->mag + used, 0, old - used);
  out->usedLen = static_cast<uint16_t>(used);
  // A result with no limbs is zero and gets sign +1 whatever sign was asked for, so no negative
  // zero is written.
  out->sign = static_cast<int16_t>(n == 0 ? 1 : sign);
}

int32_t Put(VUM_DSMNUM* out, const Limb* r, int n, int sign, MDS_FEEDBACK* fb) {
  n = limbs::Trim(r, n);
  const int used = limbs::UsedBytes(r, n);
  // The room check counts only the trimmed bytes, and it runs before Write. On failure `out` keeps
  // its value and 440 is reported.
  if (used > out->allocLen) return DsmReportTooLong(fb, static_cast<uint64_t>(used));
  Write(out, r, n, sign);
  return MDS_RET_OK;
}

int32_t PutWide(VUM_DSMNUM* out, Wide v, int sign, MDS_FEEDBACK* fb) {
  // The low limb comes first. For example, 2^64 + 5 becomes {5, 1}, and a zero high limb is
  // trimmed away by Put.
  const Limb r[2] = {static_cast<Limb>(v), static_cast<Limb>(v >> 64)};
  return Put(out, r, 2, sign, fb);
}

// Both operands as trimmed limbs at the front of one scratch area, and
// behind them the limbs `extra(la, lb)` asks for (la, lb: the operands'
// limbs), for the result and any work.
class Operands {
 public:
  // `la` and `lb` are declared before `scratch_`, so they are initialized first and can size the
  // scratch area. `x` gets `la` limbs even when its trimmed count `na` is smaller, which keeps `y`
  // and `rest` at fixed offsets.
  template <typename Extra>
  Operands(const VUM_DSMNUM& a, const VUM_DSMNUM& b, Extra extra)
      : la(limbs::LimbsFor(a.usedLen)), lb(limbs::LimbsFor(b.usedLen)),
        scratch_(la + lb + extra(la, lb)) {
    // When allocation fails, nothing is loaded and `na` and `nb` stay 0. Every caller tests ok()
    // before using the pointers.
    if (!scratch_.ok()) return;
    na = LoadNum(a, x());
    nb = LoadNum(b, y());
  }
  bool ok() const { return scratch_.ok(); }
  Limb* x() { return scratch_.data(); }
  Limb* y() { return scratch_.data() + la; }
  Limb* rest() { return scratch_.data() + la + lb; }

  const int la;
  const int lb;
  int na = 0;
  int nb = 0;

 private:
  limbs::Scratch scratch_;
};

// Computes a plus b with b's sign replaced by `bNegative`, so subtraction only flips that flag.
// Equal signs add the magnitudes. Differing signs subtract the smaller magnitude from the larger,
// and the result takes the larger one's sign.
int32_t AddSigned(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool bNegative, VUM_DSMNUM* out,
                  MDS_FEEDBACK* fb) {
  const bool aNegative = Negative(a);
  // Two one-limb operands need no scratch, because their sum fits 128 bits. For example, 2^64-1
  // plus 1 gives Wide 2^64, which is written as limbs {0, 1}.
  if (a.usedLen <= 8 && b.usedLen <= 8) {
    const Limb x = Low64(a);
    const Limb y = Low64(b);
    if (aNegative == bNegative) return PutWide(out, Wide{x} + y, SignOf(aNegative), fb);
    // Equal magnitudes count the second as larger; the result is zero anyway.
    if (x > y) return PutWide(out, x - y, SignOf(aNegative), fb);
    return PutWide(out, y - x, SignOf(bNegative), fb);
  }
  // The result area has one limb beyond the longer operand to hold the carry of an addition.
  Operands ops(a, b, [](int la, int lb) { return std::max(la, lb) + 1; });
  if (!ops.ok()) return DsmReportNoMemory(fb);
  const Limb* x = ops.x();
  const Limb* y = ops.y();
  Limb* r = ops.rest();
  const int na = ops.na;
  const int nb = ops.nb;
  if (aNegative == bNegative) {
    const int n = std::max(na, nb);
    // The carry out of the top limb is stored as limb n. Put trims it when it is zero.
    r[n] = limbs::Add(r, x, na, y, nb);
    return Put(out, r, n + 1, SignOf(aNegative), fb);
  }
  // Only a strictly larger |a| takes this branch. Equal magnitudes go to the second subtraction,
  // which yields zero, and Put writes zero with sign +1.
  if (limbs::Compare(x, na, y, nb) > 0) {
    limbs::Sub(r, x, na, y, nb);
    // A difference never has more limbs than its larger operand.
    return Put(out, r, na, SignOf(aNegative), fb);
  }
  limbs::Sub(r, y, nb, x, na);
  return Put(out, r, nb, SignOf(bNegative), fb);
}

}  // namespace

int32_t DsmReportNoMemory(MDS_FEEDBACK* fb) {
  return spi::Fail(fb, MDS_RET_SYS_MALLOC, "VUM_DSMNUM");
}

int32_t DsmReportTooLong(MDS_FEEDBACK* fb, uint64_t needed) {
  // The needed length is clamped to UINT32_MAX before the cast, so the %u detail cannot wrap.
  return spi::FailF(fb, MDS_RET_IMGSMVALBND, "MagLen=%u",
                    static_cast<unsigned>(std::min<uint64_t>(needed, UINT32_MAX)));
}

int32_t DsmPutLimbs(VUM_DSMNUM* out, const uint64_t* r, int n, int sign, MDS_FEEDBACK* fb) {
  // Any negative `sign` becomes -1, and everything else becomes +1.
  return Put(out, r, n, sign < 0 ? -1 : 1, fb);
}

int32_t DsmSetU64(VUM_DSMNUM* out, uint64_t magnitude, int sign, MDS_FEEDBACK* fb) {
  return PutWide(out, magnitude, sign < 0 ? -1 : 1, fb);
}

int32_t DsmSetInt64(VUM_DSMNUM* out, int64_t value, MDS_FEEDBACK* fb) {
  // Negating in unsigned arithmetic gives INT64_MIN the magnitude 2^63. Negating the signed value
  // would overflow.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  return PutWide(out, magnitude, SignOf(value < 0), fb);
}

int32_t DsmCopyTo(const VUM_DSMNUM& a, VUM_DSMNUM* out, MDS_FEEDBACK* fb) {
  // Copying a number onto itself returns at once and leaves its stored sign as it is.
  if (&a == out) return MDS_RET_OK;
  if (a.usedLen > out->allocLen) return DsmReportTooLong(fb, a.usedLen);
  const int old = out->usedLen;
  std::memcpy(out->mag, a.mag, a.usedLen);
  // Bytes between the new and the old used length are cleared, as Write does.
  if (old > a.usedLen) std::memset(out->mag + a.usedLen, 0, old - a.usedLen);
  out->usedLen = a.usedLen;
  // The copied sign is normalized: zero becomes +1 and any negative value becomes -1.
  out->sign = static_cast<int16_t>(DsmIsZero(a) ? 1 : SignOf(Negative(a)));
  return MDS_RET_OK;
}

int32_t DsmAddTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb) {
  return AddSigned(a, b, Negative(b), out, fb);
}

int32_t DsmSubTo(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out, MDS_FEEDBACK* fb) {
  // a - b runs as a + (-b). Only b's sign flag is flipped, and its magnitude is read as it is.
  return AddSigned(a, b, !Negative(b), out, fb);
}

int32_t detail::MulGeneral(const VUM_DSMNUM& a, const VUM_DSMNUM& b, VUM_DSMNUM* out,
                           MDS_FEEDBACK* fb) {
  // The product is negative when exactly one operand is. Put drops that sign for a zero product.
  const int sign = SignOf(Negative(a) != Negative(b));
  // Two one-limb operands give their full 128-bit product without scratch.
  if (a.usedLen <= 8 && b.usedLen <= 8) return PutWide(out, Wide{Low64(a)} * Low64(b), sign, fb);
  // `la + lb` limbs hold any product of the two operands.
  Operands ops(a, b, [](int la, int lb) { return la + lb; });
  if (!ops.ok()) return DsmReportNoMemory(fb);
  Limb* r = ops.rest();
  // A zero operand skips the kernel. A count of 0 makes Put write zero with sign +1, and `r` is
  // never read.
  if (ops.na == 0 || ops.nb == 0) return Put(out, r, 0, 1, fb);
  limbs::Mul(r, ops.x(), ops.na, ops.y(), ops.nb);
  return Put(out, r, ops.na + ops.nb, sign, fb);
}

// Divides the magnitudes and then applies the signs. For `floor`, the quotient magnitude is raised
// by one when the signs differ and a remainder is left. For example, -7 / 2 gives 3 remainder 1,
// and the floor result is -4.
int32_t detail::DivGeneral(const VUM_DSMNUM& a, const VUM_DSMNUM& b, bool floor,
                           VUM_DSMNUM* quotient, VUM_DSMNUM* remainder, MDS_FEEDBACK* fb) {
  const bool negative = Negative(a) != Negative(b);
  // quotient (one limb spare for the floor step), remainder, the division's
  // own area
  Operands ops(a, b, [](int la, int lb) { return (la + 1) + lb + limbs::DivWorkLimbs(la, lb); });
  if (!ops.ok()) return DsmReportNoMemory(fb);
  Limb* x = ops.x();
  Limb* y = ops.y();
  Limb* q = ops.rest();
  // Scratch is laid out as x, y, q (`la + 1` limbs), r (`lb` limbs), then the division's work
  // area.
  Limb* r = q + ops.la + 1;
  Limb* work = r + ops.lb;
  const int na = ops.na;
  const int nb = ops.nb;
  int nq = 0;
  int nr = 0;
  if (nb == 0) {
    // A zero divisor answers zero quotient and remainder.
  } else if (na < nb) {
    std::memcpy(r, x, sizeof(Limb) * na);
    nr = na;
  } else if (nb == 1 && na <= 2) {
    const Limb d = y[0];
    const Limb hi = na == 2 ? x[1] : 0;
    q[1] = hi / d;
    q[0] = limbs::Div128(hi % d, x[0], d, &r[0]);
    nq = 2;
    nr = 1;
  } else {
    limbs::DivRem(q, r, x, na, y, nb, work);
    // A quotient of na-limb by nb-limb magnitudes needs at most na - nb + 1 limbs. Trim removes
    // the unused top.
    nq = na - nb + 1;
    nr = nb;
  }
  nq = limbs::Trim(q, nq);
  nr = limbs::Trim(r, nr);
  // `q[nq]` is cleared to take the carry of adding one, which is why q has `la + 1` limbs. For
  // example, q = 2^64-1 plus one gives limbs {0, 1}.
  if (floor && negative && nr != 0) {
    q[nq] = 0;
    const Limb one = 1;
    q[nq] += limbs::Add(q, q, nq, &one, 1);
    nq = limbs::Trim(q, nq + 1);
  }
  // With `floor`, no remainder is written even when one is passed.
  const bool wantRemainder = remainder != nullptr && !floor;
  // Both room checks come before either write, so a failure leaves both outputs unchanged. The
  // operands are already in scratch, so an output may be one of them.
  if (quotient != nullptr && limbs::UsedBytes(q, nq) > quotient->allocLen) {
    return DsmReportTooLong(fb, static_cast<uint64_t>(limbs::UsedBytes(q, nq)));
  }
  if (wantRemainder && limbs::UsedBytes(r, nr) > remainder->allocLen) {
    return DsmReportTooLong(fb, static_cast<uint64_t>(limbs::UsedBytes(r, nr)));
  }
  if (quotient != nullptr) Write(quotient, q, nq, SignOf(negative));
  if (wantRemainder) Write(remainder, r, nr, SignOf(negative));
  return MDS_RET_OK;
}

int32_t DsmShiftRightTo(const VUM_DSMNUM& a, uint32_t bits, VUM_DSMNUM* out, MDS_FEEDBACK* fb) {
  const int la = limbs::LimbsFor(a.usedLen);
  limbs::Scratch scratch(la);
  if (!scratch.ok()) return DsmReportNoMemory(fb);
  Limb* x = scratch.data();
  const int na = LoadNum(a, x);
  // Shifting by at least the magnitude's bit length gives zero. This is decided before any limb
  // arithmetic.
  if (bits >= 8u * a.usedLen) return Put(out, x, 0, 1, fb);
  // The shift splits into whole limbs dropped and a shift inside each limb. For example, 70 bits
  // gives whole 1 and part 6.
  const int whole = static_cast<int>(bits / 64);
  const unsigned part = bits % 64;
  const int n = na - whole;
  for (int i = 0; i < n; ++i) {
    Limb v = x[i + whole] >> part;
    // Each limb takes its high bits from the next limb up. This is skipped when part is 0, because
    // a shift by 64 is undefined. The reads are at or above index i, so the loop can work in
    // place.
    if (part != 0 && i + whole + 1 < na) v |= x[i + whole + 1] << (64 - part);
    x[i] = v;
  }
  return Put(out, x, std::max(n, 0), SignOf(Negative(a)), fb);
}

int32_t DsmMulPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, MDS_FEEDBACK* fb) {
  const int la = limbs::LimbsFor(a.usedLen);
  // The loop runs ceil(k / kChunkDigits) times, at most k / kChunkDigits + 1. Each pass adds at
  // most one limb, so this size covers the result.
  const int cap = la + std::max(k, 0) / limbs::kChunkDigits + 2;
  limbs::Scratch scratch(cap);
  if (!scratch.ok()) return DsmReportNoMemory(fb);
  Limb* x = scratch.data();
  int n = LoadNum(a, x);
  // Powers of ten are applied in chunks of up to kChunkDigits. For example, with 19-digit chunks,
  // k = 40 multiplies by 10^19, 10^19, then 10^2. A zero value or k <= 0 leaves `a` as it is.
  for (int e = k; e > 0 && n > 0; e -= limbs::kChunkDigits) {
    const Limb carry = limbs::MulAdd1(x, x, n, limbs::kPow10[std::min(e, limbs::kChunkDigits)], 0);
    // A nonzero carry becomes the new top limb.
    if (carry != 0) x[n++] = carry;
  }
  return Put(out, x, n, SignOf(Negative(a)), fb);
}

int32_t DsmDivPow10To(const VUM_DSMNUM& a, int32_t k, VUM_DSMNUM* out, bool* inexact,
                      MDS_FEEDBACK* fb) {
  const int la = limbs::LimbsFor(a.usedLen);
  limbs::Scratch scratch(la);
  if (!scratch.ok()) return DsmReportNoMemory(fb);
  Limb* x = scratch.data();
  int n = LoadNum(a, x);
  bool lost = false;
  for (int e = k; e > 0 && n > 0; e -= limbs::kChunkDigits) {
    // `lost` notes any nonzero chunk remainder. Trimming after each step lets a quotient that
    // reaches zero end the loop.
    lost |= limbs::Div1(x, x, n, limbs::kPow10[std::min(e, limbs::kChunkDigits)]) != 0;
    n = limbs::Trim(x, n);
  }
  const int32_t rc = Put(out, x, n, SignOf(Negative(a)), fb);
  // `*inexact` is written only on success.
  if (rc == MDS_RET_OK) *inexact = lost;
  return rc;
}

int32_t DsmDigits(const VUM_DSMNUM& a) {
  const int la = limbs::LimbsFor(a.usedLen);
  // The first `la` limbs hold the value, and the area after them is passed to decimal::Digits as
  // its work area.
  limbs::Scratch scratch(2 * la + 2);
  if (!scratch.ok()) return -1;
  const int n = LoadNum(a, scratch.data());
  return decimal::Digits(scratch.data(), n, scratch.data() + la);
}

}  // namespace mds::convert
