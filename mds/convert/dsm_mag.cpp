// Binary magnitude routines: each loads its operands eight bytes at a time,
// works on full limbs and finishes the top partial limb (fewer than eight
// bytes) with the same formula, so byte-exact results and carries come out
// as the byte-wise definitions give them.
#include "mds/convert/dsm_mag.h"

#include <algorithm>
#include <cstring>

#include "mds/convert/dsm_limbs.h"

namespace {

using mds::convert::limbs::Limb;
using mds::convert::limbs::Wide;
namespace limbs = mds::convert::limbs;

// Bytes of the partial top limb, and the limbs below it.
struct Split {
  // For length 13, full is 1 (bytes 0 to 7) and tail is 5 (bytes 8 to 12); a length that is a
  // multiple of 8 has tail 0 and no partial limb.
  int full;
  int tail;
  explicit Split(int length) : full(length / 8), tail(length % 8) {}
};

// Copies only `tail` bytes into a zeroed limb, so no byte past the length is read and the limb's
// upper bytes stay 0.
Limb LoadTail(const uint8_t* p, int tail) {
  Limb t = 0;
  std::memcpy(&t, p, tail);
  return t;
}

// Writes only the low `tail` bytes of v; whatever v holds above them (a carry, or the high bits of
// a negative difference) is left for the caller to read from v itself.
void StoreTail(uint8_t* p, int tail, Limb v) { std::memcpy(p, &v, tail); }

}  // namespace

extern "C" {

uint16_t Mds_DsmMagUsedLen(uint16_t length, const uint8_t* bytes) {
  return static_cast<uint16_t>(limbs::UsedBytes(bytes, length));
}

// Works from the top limb down, so the first unequal limb holds the most significant difference.
// For x ^ y = 0x000000FF00000000, countl_zero is 24, bit 39 is the highest that differs, and byte
// 39 / 8 = 4 of that limb is the one whose values are subtracted. The answer lies in -255..255.
int32_t Mds_DsmMagCompare(uint16_t length, const uint8_t* a, const uint8_t* b) {
  int i = length;
  for (; i >= 8; i -= 8) {
    const Limb x = spi::GetLE64(a + i - 8);
    const Limb y = spi::GetLE64(b + i - 8);
    if (x != y) {
      const int k = i - 8 + (63 - std::countl_zero(x ^ y)) / 8;
      return int32_t{a[k]} - int32_t{b[k]};
    }
  }
  // After the limb loop i is 0 to 7; the remaining low bytes are compared one at a time, starting
  // at byte i - 1.
  for (--i; i >= 0; --i) {
    if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
  }
  return 0;
}

uint32_t Mds_DsmMagAdd(uint16_t length, uint8_t* out, const uint8_t* a, const uint8_t* b,
                       uint32_t carry) {
  const Split s(length);
  unsigned long long c = carry;
  for (int i = 0; i < s.full; ++i) {
    unsigned long long r;
    // With a carry in of 0 or 1, at most one of the two adds can overflow (a + 1 wraps only to 0),
    // so c stays 0 or 1 from limb to limb.
    unsigned long long c2 = __builtin_uaddll_overflow(spi::GetLE64(a + 8 * i), c, &r);
    c2 += __builtin_uaddll_overflow(r, spi::GetLE64(b + 8 * i), &r);
    spi::PutLE64(out + 8 * i, r);
    c = c2;
  }
  // With no partial limb the limb carry is the answer; for length 0 that is the carry passed in,
  // unchanged.
  if (s.tail == 0) return static_cast<uint32_t>(c);
  const int at = 8 * s.full;
  // Tail values are below 2^56, so the carry out lands in the bits above 8 x tail: for tail 1,
  // 0xFF + 0x01 + 0 is 0x100, storing 0x00 and answering 1.
  const Limb sum = LoadTail(a + at, s.tail) + LoadTail(b + at, s.tail) + c;  // below 2^58
  StoreTail(out + at, s.tail, sum);
  return static_cast<uint32_t>(sum >> (8 * s.tail));
}

uint32_t Mds_DsmMagSub(uint16_t length, uint8_t* out, const uint8_t* a, const uint8_t* b,
                       uint32_t borrow) {
  const Split s(length);
  unsigned long long w = borrow;
  for (int i = 0; i < s.full; ++i) {
    unsigned long long r;
    unsigned long long w2 = __builtin_usubll_overflow(spi::GetLE64(a + 8 * i), w, &r);
    w2 += __builtin_usubll_overflow(r, spi::GetLE64(b + 8 * i), &r);
    spi::PutLE64(out + 8 * i, r);
    w = w2;
  }
  if (s.tail == 0) return w != 0 ? 1 : 0;
  const int at = 8 * s.full;
  // Done in signed 64 bits, so a negative result means the top partial limb borrowed. For tail 1,
  // 5 - 6 - 0 is -1; its two's-complement low byte 0xFF is stored and 1 is answered.
  const int64_t diff = static_cast<int64_t>(LoadTail(a + at, s.tail)) -
                       static_cast<int64_t>(LoadTail(b + at, s.tail)) - static_cast<int64_t>(w);
  StoreTail(out + at, s.tail, static_cast<Limb>(diff));
  return diff < 0 ? 1 : 0;
}

uint32_t Mds_DsmMagAddShort(uint16_t length, uint8_t* out, const uint8_t* a, uint16_t value) {
  const Split s(length);
  // The whole 16-bit value enters as the first carry; after the first full limb the carry is 0 or
  // 1. With length 0 nothing is written and the value itself is answered.
  unsigned long long c = value;
  for (int i = 0; i < s.full; ++i) {
    unsigned long long r;
    c = __builtin_uaddll_overflow(spi::GetLE64(a + 8 * i), c, &r);
    spi::PutLE64(out + 8 * i, r);
  }
  if (s.tail == 0) return static_cast<uint32_t>(c);
  const int at = 8 * s.full;
  const Limb sum = LoadTail(a + at, s.tail) + c;
  StoreTail(out + at, s.tail, sum);
  // For length 1, 0xF0 + 0x1234 is 0x1324: 0x24 is stored and 0x13 is carried out.
  return static_cast<uint32_t>(sum >> (8 * s.tail));
}

uint32_t Mds_DsmMagSubShort(uint16_t length, uint8_t* out, const uint8_t* a, uint16_t value) {
  const Split s(length);
  unsigned long long w = value;
  for (int i = 0; i < s.full; ++i) {
    unsigned long long r;
    w = __builtin_usubll_overflow(spi::GetLE64(a + 8 * i), w, &r);
    spi::PutLE64(out + 8 * i, r);
  }
  if (s.tail == 0) return w != 0 ? 1 : 0;
  const int at = 8 * s.full;
  const int64_t diff = static_cast<int64_t>(LoadTail(a + at, s.tail)) - static_cast<int64_t>(w);
  StoreTail(out + at, s.tail, static_cast<Limb>(diff));
  return diff < 0 ? 1 : 0;
}

uint32_t Mds_DsmMagMul(uint8_t* out, uint16_t lengthA, const uint8_t* a, uint16_t lengthB,
                       const uint8_t* b) {
  // One scratch block of 2 x (la + lb) limbs holds a (la limbs), b (lb limbs) and the product (the
  // remaining la + lb limbs).
  const int la = limbs::LimbsFor(lengthA);
  const int lb = limbs::LimbsFor(lengthB);
  limbs::Scratch scratch(2 * (la + lb));
  if (!scratch.ok()) {
    // Only for operands of thousands of bytes: fall back to bytes, no heap.
    std::memset(out, 0, lengthA + lengthB);
    // Schoolbook multiplication by bytes: row j adds a x b[j] into out from byte j. t is at most
    // 255 x 255 + 255 + 255 = 65535, so the carry stays below 256. The row's last carry goes to
    // out[j + lengthA], which no earlier row has written, so a plain store is enough.
    for (int j = 0; j < lengthB; ++j) {
      uint32_t carry = 0;
      for (int i = 0; i < lengthA; ++i) {
        const uint32_t t = uint32_t{a[i]} * b[j] + out[i + j] + carry;
        out[i + j] = static_cast<uint8_t>(t);
        carry = t >> 8;
      }
      out[j + lengthA] = static_cast<uint8_t>(carry);
    }
    return 0;
  }
  Limb* x = scratch.data();
  Limb* y = x + la;
  Limb* r = y + lb;
  const int na = limbs::Trim(x, limbs::Load(a, lengthA, x));
  const int nb = limbs::Trim(y, limbs::Load(b, lengthB, y));
  // A zero operand gives an all-zero product without calling Mul; out is still written in full.
  if (na == 0 || nb == 0) {
    std::memset(out, 0, lengthA + lengthB);
    return 0;
  }
  limbs::Mul(r, x, na, y, nb);
  limbs::Store(r, na + nb, out, lengthA + lengthB);
  return 0;
}

uint32_t Mds_DsmMagMulShort(uint16_t length, uint8_t* out, const uint8_t* a, uint32_t factor) {
  const Split s(length);
  Limb carry = 0;
  for (int i = 0; i < s.full; ++i) {
    // A limb times a 32-bit factor plus a carry below 2^32 keeps its high part below 2^32, and
    // that high part becomes the carry into the next limb.
    const Wide t = Wide{spi::GetLE64(a + 8 * i)} * factor + carry;
    spi::PutLE64(out + 8 * i, static_cast<Limb>(t));
    carry = static_cast<Limb>(t >> 64);
  }
  if (s.tail == 0) return static_cast<uint32_t>(carry);
  const int at = 8 * s.full;
  const Wide t = Wide{LoadTail(a + at, s.tail)} * factor + carry;
  StoreTail(out + at, s.tail, static_cast<Limb>(t));
  // The carry out is whatever lies above 8 x tail bits: for length 1, 0x80 x 256 is 0x8000,
  // storing 0x00 and answering 0x80.
  return static_cast<uint32_t>(t >> (8 * s.tail));
}

uint32_t Mds_DsmMagDivShort(uint16_t length, uint8_t* out, const uint8_t* a, uint32_t divisor) {
  if (divisor == 0) return 0;
  const Split s(length);
  Limb r = 0;
  // Division runs from the most significant end, the partial top limb first, because each
  // remainder becomes the high part of the next lower dividend.
  if (s.tail != 0) {
    const int at = 8 * s.full;
    const Limb top = LoadTail(a + at, s.tail);
    StoreTail(out + at, s.tail, top / divisor);
    r = top % divisor;
  }
  for (int i = s.full - 1; i >= 0; --i) {
    // r is always below the divisor, so the dividend r x 2^64 + limb gives a quotient that fits
    // one limb. Each limb is read before the same position is written, so out may be a.
    spi::PutLE64(out + 8 * i, limbs::Div128(r, spi::GetLE64(a + 8 * i), divisor, &r));
  }
  return static_cast<uint32_t>(r);
}

int32_t Mds_DsmMagDiv(uint16_t lengthU, uint8_t* quotient, const uint8_t* u, uint16_t lengthV,
                      const uint8_t* v, uint8_t* remainder, void* work) {
  const int lu = limbs::LimbsFor(lengthU);
  const int lv = limbs::LimbsFor(lengthV);
  auto* base = static_cast<uint8_t*>(work);
  // Rounds the work pointer up to a multiple of 8: a base ending in 3 moves up 5 bytes, which the
  // extra 8 bytes in MdsDsmMagDivWorkBytes cover.
  Limb* x = reinterpret_cast<Limb*>(base + (-reinterpret_cast<uintptr_t>(base) & 7));
  // Limb layout: dividend lu, divisor lv, quotient lu, remainder lv, then DivRem's area of lu + 1
  // + lv limbs, the sum MdsDsmMagDivWorkBytes counts.
  Limb* y = x + lu;
  Limb* q = y + lv;
  Limb* r = q + lu;
  Limb* area = r + lv;
  const int nv = limbs::Trim(y, limbs::Load(v, lengthV, y));
  if (nv == 0) return 0;
  const int nu = limbs::Trim(x, limbs::Load(u, lengthU, x));
  // Cleared first; with a zero dividend this zero quotient is what gets stored.
  std::memset(q, 0, sizeof(Limb) * lu);
  if (nu == 0) {
    std::memset(r, 0, sizeof(Limb) * lv);
  } else {
    limbs::DivRem(q, r, x, nu, y, nv, area);
    // Remainder limbs above the divisor's trimmed length are zeroed, so Store writes all lengthV
    // bytes from set limbs.
    std::memset(r + nv, 0, sizeof(Limb) * (lv - nv));
  }
  limbs::Store(q, lu, quotient, lengthU);
  limbs::Store(r, lv, remainder, lengthV);
  return 1;
}

void Mds_DsmMagShiftRight(uint16_t length, uint8_t* out, uint16_t sourceLength,
                          const uint8_t* source, uint32_t bits, uint8_t fill) {
  // bits 12 gives byteShift 1 and bitShift 4. byteShift is below 2^29 and i below 2^16, so from
  // cannot wrap.
  const uint32_t byteShift = bits / 8;
  const unsigned bitShift = bits % 8;
  // Increasing positions read at or above what they write: out may be source.
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t from = i + byteShift;
    if (from >= sourceLength) {
      out[i] = fill;
      continue;
    }
    // Each out byte joins the high bits of source[from] with the low bits of the next source byte.
    // Source bytes 0x34 0x12 0xF0 shifted by 4 give 0x23 0x01 0x0F. At the top of the source there
    // is no next byte, so the vacated bits stay 0; with bitShift 0 the byte is copied.
    unsigned v = source[from] >> bitShift;
    if (bitShift != 0 && from + 1 < sourceLength) v |= unsigned{source[from + 1]} << (8 - bitShift);
    out[i] = static_cast<uint8_t>(v);
  }
}

void Mds_DsmMagFromU32(uint16_t length, uint8_t* out, uint32_t value) {
  // Widened to 64 bits, so every byte above the 32-bit value comes out 0.
  Mds_DsmMagFromU64(length, out, value);
}

void Mds_DsmMagFromU64(uint16_t length, uint8_t* out, uint64_t value) {
  // Copies at most 8 bytes of the value and zero-fills the rest; a length under 8 drops the high
  // bytes.
  const int n = std::min<int>(length, 8);
  std::memcpy(out, &value, n);
  if (length > n) std::memset(out + n, 0, length - n);
}

uint32_t Mds_DsmMagToU32(uint16_t used, const uint8_t* bytes) {
  uint32_t v = 0;
  // Reads at most `used` bytes into a zeroed value, so a magnitude shorter than 4 bytes leaves the
  // upper bytes 0.
  std::memcpy(&v, bytes, std::min<int>(used, 4));
  return v;
}

uint64_t Mds_DsmMagToU64(uint16_t used, const uint8_t* bytes) {
  uint64_t v = 0;
  std::memcpy(&v, bytes, std::min<int>(used, 8));
  return v;
}

}  // extern "C"
