// The arithmetic kernel under the multi-precision numbers: magnitudes as
// arrays of 64-bit limbs, least significant first.
//
// A magnitude's bytes (little-endian base 256) are its limbs' bytes on this
// little-endian host, so the byte-wise routines load their operands eight
// bytes at a time, work in limbs with 128-bit intermediates and store the
// bytes back. Private to mds/convert; no state, no allocation except the
// scratch buffer below, which takes the heap only beyond its inline room.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "spi/byte_order.h"
#include "spi/crt_alloc.h"

namespace mds::convert::limbs {

using Limb = uint64_t;
using Wide = unsigned __int128;

constexpr int LimbsFor(int bytes) { return (bytes + 7) / 8; }

// 10^0 .. 10^19: every power of ten a limb holds.
inline constexpr Limb kPow10[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};
constexpr int kChunkDigits = 19;  // decimal digits per limb chunk
constexpr Limb kChunk = kPow10[kChunkDigits];

// `len` bytes as limbs (the top limb zero-extended); answers the limb count.
inline int Load(const uint8_t* bytes, int len, Limb* out) {
  const int full = len / 8;
  for (int i = 0; i < full; ++i) out[i] = spi::GetLE64(bytes + 8 * i);
  const int tail = len % 8;
  if (tail == 0) return full;
  Limb t = 0;
  std::memcpy(&t, bytes + 8 * full, tail);
  out[full] = t;
  return full + 1;
}

// Writes exactly `len` bytes from the limbs; limbs past `n` count as zero.
inline void Store(const Limb* in, int n, uint8_t* bytes, int len) {
  const int full = len / 8;
  int i = 0;
  for (; i < full && i < n; ++i) spi::PutLE64(bytes + 8 * i, in[i]);
  if (i < full) {
    std::memset(bytes + 8 * i, 0, 8 * (full - i));
    i = full;
  }
  const int tail = len % 8;
  if (tail == 0) return;
  const Limb t = full < n ? in[full] : 0;
  std::memcpy(bytes + 8 * full, &t, tail);
}

// The limb count without zero limbs on top.
inline int Trim(const Limb* p, int n) {
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// Highest non-zero byte + 1, at least 1; `n` is a trimmed count.
inline int UsedBytes(const Limb* p, int n) {
  if (n == 0) return 1;
  return 8 * (n - 1) + (64 - std::countl_zero(p[n - 1]) + 7) / 8;
}

inline int BitLength(const Limb* p, int n) {
  return n == 0 ? 0 : 64 * (n - 1) + (64 - std::countl_zero(p[n - 1]));
}

// Highest non-zero byte + 1 of a byte array, at least 1.
inline int UsedBytes(const uint8_t* bytes, int len) {
  while (len > 8 && spi::GetLE64(bytes + len - 8) == 0) len -= 8;
  while (len > 1 && bytes[len - 1] == 0) --len;
  return len < 1 ? 1 : len;
}

// (hi:lo) / d with hi < d; the quotient fits one limb.
inline Limb Div128(Limb hi, Limb lo, Limb d, Limb* rem) {
#if defined(__x86_64__)
  Limb q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  const Wide n = (Wide{hi} << 64) | lo;
  *rem = static_cast<Limb>(n % d);
  return static_cast<Limb>(n / d);
#endif
}

// Three-way comparison of two trimmed magnitudes.
inline int Compare(const Limb* a, int na, const Limb* b, int nb) {
  if (na != nb) return na < nb ? -1 : 1;
  for (int i = na - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// r = a + b over max(na, nb) limbs; answers the carry. r may be a or b.
inline Limb Add(Limb* r, const Limb* a, int na, const Limb* b, int nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  unsigned long long carry = 0;
  int i = 0;
  for (; i < nb; ++i) {
    unsigned long long s;
    carry = __builtin_uaddll_overflow(a[i], carry, &s);
    carry += __builtin_uaddll_overflow(s, b[i], &s);
    r[i] = s;
  }
  for (; i < na; ++i) {
    unsigned long long s;
    carry = __builtin_uaddll_overflow(a[i], carry, &s);
    r[i] = s;
  }
  return carry;
}

// r = a - b over na limbs (nb <= na); answers the borrow. r may be a or b.
inline Limb Sub(Limb* r, const Limb* a, int na, const Limb* b, int nb) {
  unsigned long long borrow = 0;
  int i = 0;
  for (; i < nb; ++i) {
    unsigned long long d;
    borrow = __builtin_usubll_overflow(a[i], borrow, &d);
    borrow += __builtin_usubll_overflow(d, b[i], &d);
    r[i] = d;
  }
  for (; i < na; ++i) {
    unsigned long long d;
    borrow = __builtin_usubll_overflow(a[i], borrow, &d);
    r[i] = d;
  }
  return borrow;
}

// r = a * m + add over n limbs; answers the limb carried out. r may be a.
inline Limb MulAdd1(Limb* r, const Limb* a, int n, Limb m, Limb add) {
  Limb carry = add;
  for (int i = 0; i < n; ++i) {
    const Wide t = Wide{a[i]} * m + carry;
    r[i] = static_cast<Limb>(t);
    carry = static_cast<Limb>(t >> 64);
  }
  return carry;
}

// q = a / d from the top limb down (q may be a); answers the remainder.
inline Limb Div1(Limb* q, const Limb* a, int n, Limb d) {
  Limb r = 0;
  for (int i = n - 1; i >= 0; --i) q[i] = Div128(r, a[i], d, &r);
  return r;
}

// r = a * b, na + nb limbs; r overlaps neither operand.
void Mul(Limb* r, const Limb* a, int na, const Limb* b, int nb);

// Long division of trimmed magnitudes, nb >= 1 and b[nb-1] != 0: q gets
// na - nb + 1 limbs (when na >= nb), rem gets nb limbs. `work` holds
// na + 1 + nb limbs. q and rem overlap nothing.
void DivRem(Limb* q, Limb* rem, const Limb* a, int na, const Limb* b, int nb, Limb* work);

// Limbs of the long division's work area.
constexpr int DivWorkLimbs(int na, int nb) { return na + 1 + nb; }

// Decimal digits of a limb value (1 for 0).
inline int Digits64(Limb v) {
  v |= 1;  // 0 counts one digit; an even v and v + 1 have the same count
  const int bits = 64 - std::countl_zero(v);
  const int guess = (bits * 1233) >> 12;  // digits - 1 or digits
  return guess + (v >= kPow10[guess] ? 1 : 0);
}

// Scratch limbs: inline up to kInline, else from the C heap (null when it
// has none: check ok()).
class Scratch {
 public:
  static constexpr int kInline = 128;
  explicit Scratch(int n)
      : p_(n <= kInline ? inline_ : static_cast<Limb*>(spi::CrtAlloc(sizeof(Limb) * n))) {}
  ~Scratch() {
    if (p_ != inline_) spi::CrtFree(p_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  bool ok() const { return p_ != nullptr; }
  Limb* data() { return p_; }

 private:
  Limb inline_[kInline];
  Limb* p_;
};

}  // namespace mds::convert::limbs
