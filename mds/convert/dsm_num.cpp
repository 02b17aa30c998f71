// The heap forms of the number operations: each checks its feedback record,
// sizes its result as the operation needs, makes it on the heap and fills it
// through the caller-built forms of dsm_ops.h.
#include "mds/convert/dsm_num.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "mds/convert/dec_rescale.h"
#include "mds/convert/dsm_limbs.h"
#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_ops.h"
#include "mds/convert/dsm_text.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"

namespace {

using namespace mds::convert;

// The largest byte length a number can have; every size check below compares against it.
constexpr uint32_t kMaxLength = UINT16_MAX;

// A heap number while it is being made: freed unless handed out.
class Made {
 public:
  Made() = default;
  // Frees the number unless HandOut passed it on, so each early return releases it.
  ~Made() { Mds_DsmFree(num_); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  // 440 beyond the 16-bit length, 800 without memory.
  int32_t Alloc(uint64_t length, MDS_FEEDBACK* fb) {
    // Checked before narrowing to uint16_t, so a length of 65536 is reported instead of being cut
    // to 0.
    if (length > kMaxLength) return DsmReportTooLong(fb, length);
    return Mds_DsmAlloc(static_cast<uint16_t>(length), &num_, fb);
  }
  VUM_DSMNUM* get() { return num_; }
  // Hands the number to *out when rc is success; answers rc.
  int32_t HandOut(int32_t rc, VUM_DSMNUM** out) {
    // Only success moves ownership; on failure num_ stays set and the destructor frees it.
    if (spi::IsSuccess(rc)) {
      *out = num_;
      num_ = nullptr;
    }
    return rc;
  }

 private:
  VUM_DSMNUM* num_ = nullptr;
};

// Makes a number of `length` bytes and fills it with `fill(number)`.
template <typename Fill>
int32_t Make(uint64_t length, VUM_DSMNUM** out, MDS_FEEDBACK* fb, Fill fill) {
  // The fill's result decides whether the number is handed out or freed.
  Made made;
  if (int32_t rc = made.Alloc(length, fb); rc != MDS_RET_OK) return rc;
  return made.HandOut(fill(made.get()), out);
}

int32_t MakeInt64(int64_t value, uint16_t length, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  return Make(length, out, fb, [&](VUM_DSMNUM* n) { return DsmSetInt64(n, value, fb); });
}

// |a|^e for |a| >= 2 and e >= 2, by squaring from the exponent's top bit
// down: the same products, in the same order, as a^(e >> 1) squared (times
// a for an odd e) taken recursively.
int32_t PowerOf(const VUM_DSMNUM& a, uint32_t e, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  using limbs::Limb;
  // bits below is the bit length of |a|.
  const int la = limbs::LimbsFor(a.usedLen);
  limbs::Scratch base(la);
  if (!base.ok()) return DsmReportNoMemory(fb);
  const int na = limbs::Trim(base.data(), limbs::Load(a.mag, a.usedLen, base.data()));
  const uint64_t bits = static_cast<uint64_t>(limbs::BitLength(base.data(), na));
  // |a| is at least 2^(bits - 1), so |a|^e has at least (bits - 1) x e + 1 bits: for a = 2 (bits
  // 2) and e = 10 that is 11, the bit length of 1024. A lower bound that is already too large
  // fails before any multiplication.
  const uint64_t fewestBits = (bits - 1) * e + 1;
  if (fewestBits > 8ull * kMaxLength) return DsmReportTooLong(fb, (fewestBits + 7) / 8);
  // cap limbs hold bits x e bits, the most any power up to e can need, plus two limbs for products
  // stored before trimming.
  const int cap = static_cast<int>((bits * e + 63) / 64 + 2);
  limbs::Scratch area(2 * cap);
  if (!area.ok()) return DsmReportNoMemory(fb);
  Limb* r = area.data();
  Limb* t = r + cap;
  // r starts as |a|, which accounts for the exponent's top bit.
  std::memcpy(r, base.data(), sizeof(Limb) * na);
  int nr = na;
  // Starts one bit below e's top bit. For e = 5 (binary 101), bit 1 squares to a^2 and swaps it
  // into r; bit 0 squares to a^4 and multiplies by a into r, giving a^5. With e >= 2 the loop runs
  // at least once.
  for (int bit = 30 - std::countl_zero(e); bit >= 0; --bit) {
    limbs::Mul(t, r, nr, r, nr);
    int nt = limbs::Trim(t, 2 * nr);
    if ((e >> bit) & 1) {
      limbs::Mul(r, t, nt, base.data(), na);
      nr = limbs::Trim(r, nt + na);
    } else {
      // Swapping instead of copying leaves the square in r for the next round.
      std::swap(r, t);
      nr = nt;
    }
  }
  const int used = limbs::UsedBytes(r, nr);
  // The lower bound passed, so the exact length is checked here.
  if (used > static_cast<int>(kMaxLength)) return DsmReportTooLong(fb, static_cast<uint64_t>(used));
  // The result is negative only for a negative base with an odd exponent.
  const int sign = a.sign < 0 && (e & 1) != 0 ? -1 : 1;
  return Make(static_cast<uint64_t>(used), out, fb,
              [&](VUM_DSMNUM* n) { return DsmPutLimbs(n, r, nr, sign, fb); });
}

// The low bits modulo 2^(bits - 1), negated for a negative number, and the
// most negative value for a negative number of magnitude exactly 2^(bits - 1).
template <typename Signed>
Signed ToSigned(const VUM_DSMNUM& num, std::make_unsigned_t<Signed> low) {
  using Unsigned = std::make_unsigned_t<Signed>;
  // kTop is the sign bit of Signed; masking it off keeps the low 31 (or 63) bits.
  constexpr Unsigned kTop = Unsigned{1} << (8 * sizeof(Signed) - 1);
  const Signed value = static_cast<Signed>(low & (kTop - 1));
  if (num.sign >= 0) return value;
  // For int32_t, a negative magnitude of exactly 0x80000000 in 4 used bytes is INT32_MIN, which
  // -value could not produce.
  if (num.usedLen == sizeof(Signed) && low == kTop) return std::numeric_limits<Signed>::min();
  return static_cast<Signed>(-value);
}

}  // namespace

extern "C" {

int32_t Mds_DsmAlloc(uint16_t length, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  // A number has at least one byte: its used length is never below 1.
  const uint16_t room = length == 0 ? 1 : length;
  // Header and magnitude share one block; the magnitude bytes start right after the header.
  void* block = spi::CrtAlloc(sizeof(VUM_DSMNUM) + room);
  if (block == nullptr) return DsmReportNoMemory(fb);
  auto* num = static_cast<VUM_DSMNUM*>(block);
  DsmWrap(num, reinterpret_cast<uint8_t*>(num + 1), room);
  *out = num;
  return MDS_RET_OK;
}

void Mds_DsmFree(VUM_DSMNUM* num) {
  if (num == nullptr) return;
  num->id = 0;
  spi::CrtFree(num);
}

int32_t Mds_DsmFromInt32(MDS_CTL_HDL*, int32_t value, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  // Four bytes hold any 32-bit magnitude, 2^31 included.
  return MakeInt64(value, 4, out, fb);
}

int32_t Mds_DsmFromInt64(MDS_CTL_HDL*, uint32_t low, uint32_t high, VUM_DSMNUM** out,
                         MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  // The two halves form the bit pattern, which is then read as a two's-complement int64_t.
  const uint64_t bits = uint64_t{high} << 32 | low;
  return MakeInt64(static_cast<int64_t>(bits), 8, out, fb);
}

int32_t Mds_DsmFromUint64(MDS_CTL_HDL*, uint32_t low, uint32_t high, VUM_DSMNUM** out,
                          MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  const uint64_t value = uint64_t{high} << 32 | low;
  return Make(8, out, fb, [&](VUM_DSMNUM* n) { return DsmSetU64(n, value, 1, fb); });
}

int32_t Mds_DsmFromDecStr(MDS_CTL_HDL*, const char* text, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  const DecStrScan scan = ScanDecStr(text);
  if (scan.count == 0) return spi::Fail(fb, MDS_RET_IMGSDSTRVAL, "StringEmpty");
  // Four bits per digit cover the roughly 3.32 bits a decimal digit needs: 3 digits get (12 + 7) /
  // 8 = 2 bytes, enough for 999.
  const uint64_t length = (4ull * scan.count + 7) / 8;
  return Make(length, out, fb, [&](VUM_DSMNUM* n) {
    return DsmFromDigitsTo(scan.digits, scan.count, scan.negative, n, fb);
  });
}

int32_t Mds_DsmFromNumText(MDS_CTL_HDL* hdl, const char* text, VUM_DSMNUM** out,
                           int16_t precision, int16_t scale, int32_t rounding, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  NumTextScan scan;
  if (int32_t rc = ScanNumText(text, &scan, fb); rc != MDS_RET_OK) return spi::Report(fb, rc);
  Made made;
  if (int32_t rc = made.Alloc((4ull * scan.count + 7) / 8, fb); rc != MDS_RET_OK) return rc;
  if (int32_t rc = DsmFromDigitsTo(scan.digits, scan.count, scan.negative, made.get(), fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  // A precision of 0 or below, or a scan that already has the requested precision and scale, hands
  // the number out unchanged.
  if (precision <= 0 || (scan.significant == precision && scan.fraction == scale)) {
    return made.HandOut(MDS_RET_OK, out);
  }
  // Mds_DecRescale builds *out from the scanned number; made still owns the scanned number and
  // frees it on return.
  return Mds_DecRescale(hdl, made.get(), out, static_cast<int16_t>(scan.significant),
                        static_cast<int16_t>(scan.fraction), precision, scale, rounding, fb);
}

// Only the lowest 4 bytes are read; ToSigned applies the sign.
int32_t Mds_DsmToInt32(const VUM_DSMNUM* num, int32_t* out) {
  *out = ToSigned<int32_t>(*num, Mds_DsmMagToU32(num->usedLen, num->mag));
  return MDS_RET_OK;
}

int32_t Mds_DsmToInt64(const VUM_DSMNUM* num, int64_t* out) {
  *out = ToSigned<int64_t>(*num, Mds_DsmMagToU64(num->usedLen, num->mag));
  return MDS_RET_OK;
}

// The sign is not used: a negative number gives its magnitude.
int32_t Mds_DsmToUint64(const VUM_DSMNUM* num, uint64_t* out) {
  *out = Mds_DsmMagToU64(num->usedLen, num->mag);
  return MDS_RET_OK;
}

int32_t Mds_DsmCompareMag(const VUM_DSMNUM* a, const VUM_DSMNUM* b) {
  // Used lengths are compared first, and a longer used length is the larger magnitude (3 against 1
  // answers 2). Equal lengths fall through to a byte comparison.
  if (a->usedLen != b->usedLen) return int32_t{a->usedLen} - int32_t{b->usedLen};
  return Mds_DsmMagCompare(a->usedLen, a->mag, b->mag);
}

int32_t Mds_DsmAdd(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  return Make(DsmSumRoom(*a, *b), out, fb,
              [&](VUM_DSMNUM* n) { return DsmAddTo(*a, *b, n, fb); });
}

int32_t Mds_DsmAddInt32(MDS_CTL_HDL* hdl, const VUM_DSMNUM* a, int32_t b, VUM_DSMNUM** out,
                        MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  DsmLocal<4> operand;
  // operand lives on the stack, and Mds_DsmAdd enters the feedback record again.
  DsmSetInt64(operand.get(), b, fb);  // 4 bytes hold every 32-bit magnitude
  return Mds_DsmAdd(hdl, a, operand.get(), out, fb);
}

int32_t Mds_DsmSub(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  return Make(DsmSumRoom(*a, *b), out, fb,
              [&](VUM_DSMNUM* n) { return DsmSubTo(*a, *b, n, fb); });
}

int32_t Mds_DsmMul(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  return Make(DsmProductRoom(*a, *b), out, fb,
              [&](VUM_DSMNUM* n) { return DsmMulTo(*a, *b, n, fb); });
}

int32_t Mds_DsmDiv(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  // A quotient's magnitude is never larger than a's, so a->usedLen bytes are enough.
  return Make(a->usedLen, out, fb,
              [&](VUM_DSMNUM* n) { return DsmDivTo(*a, *b, true, n, nullptr, fb); });
}

int32_t Mds_DsmDivRem(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b,
                      VUM_DSMNUM** quotient, VUM_DSMNUM** remainder, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  Made q;
  Made r;
  // Both results are allocated before dividing, and both are freed if any step fails.
  if (int32_t rc = q.Alloc(a->usedLen, fb); rc != MDS_RET_OK) return rc;
  if (int32_t rc = r.Alloc(b->usedLen, fb); rc != MDS_RET_OK) return rc;
  const int32_t rc = DsmDivTo(*a, *b, false, q.get(), r.get(), fb);
  if (rc != MDS_RET_OK) return rc;
  // rc is success at this point, so both hand-outs move their numbers.
  q.HandOut(rc, quotient);
  return r.HandOut(rc, remainder);
}

int32_t Mds_DsmPow(MDS_CTL_HDL*, const VUM_DSMNUM* a, const VUM_DSMNUM* b, VUM_DSMNUM** out,
                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  // A negative zero exponent is accepted as zero.
  if (b->sign < 0 && !DsmIsZero(*b)) return spi::Fail(fb, MDS_RET_IMGSMVALBND, "yIsNeg");
  // The zero base is checked before the zero exponent, so 0 to the power 0 gives 0.
  if (DsmIsZero(*a)) return MakeInt64(0, 1, out, fb);
  if (DsmIsZero(*b)) return MakeInt64(1, 1, out, fb);
  // Parity comes from the lowest magnitude byte.
  const bool odd = (b->mag[0] & 1) != 0;
  if (a->usedLen == 1 && a->mag[0] == 1) {
    return MakeInt64(a->sign < 0 && odd ? -1 : 1, 1, out, fb);
  }
  if (b->usedLen == 1 && b->mag[0] == 1) {
    return Make(a->usedLen, out, fb, [&](VUM_DSMNUM* n) { return DsmCopyTo(*a, n, fb); });
  }
  // |a| >= 2: an exponent beyond 32 bits needs far more than 65535 bytes.
  if (b->usedLen > 4) return DsmReportTooLong(fb, UINT32_MAX);
  return PowerOf(*a, Mds_DsmMagToU32(b->usedLen, b->mag), out, fb);
}

int32_t Mds_DsmShiftRight(MDS_CTL_HDL*, const VUM_DSMNUM* a, int32_t bits, VUM_DSMNUM** out,
                          MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (bits < 0) return spi::Fail(fb, MDS_RET_IMGSMVALBND, "sIsNeg");
  const uint32_t k = static_cast<uint32_t>(bits);
  // Each whole byte shifted out shortens the result: usedLen 3 shifted by 12 keeps 2 bytes, and a
  // shift of all the bits or more keeps 1.
  const uint64_t room = k < 8u * a->usedLen ? a->usedLen - k / 8 : 1;
  return Make(room, out, fb,
              [&](VUM_DSMNUM* n) { return DsmShiftRightTo(*a, k, n, fb); });
}

}  // extern "C"
