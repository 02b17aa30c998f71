#include "mds/convert/dsm_decimal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mds/convert/dsm_mag.h"

namespace mds::convert::decimal {
namespace {

using limbs::Wide;

// floor(log10(2) x 2^64): with it, floor(b x log10(2)) is exact for every bit
// count a 16-bit byte length allows.
constexpr Limb kLog10Of2 = 0x4D104D427DE7FBCCull;

constexpr std::array<char, 200> MakePairs() {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr std::array<char, 200> kPairs = MakePairs();

// Exactly `count` digits of v (v < 10^count), ending at at + count.
void WriteDigits(char* at, Limb v, int count) {
  while (count >= 2) {
    count -= 2;
    std::memcpy(at + count, &kPairs[2 * (v % 100)], 2);
    v /= 100;
  }
  if (count == 1) at[0] = static_cast<char>('0' + v);
}

}  // namespace

int Digits(const Limb* v, int n, Limb* scratch) {
  if (n <= 1) return limbs::Digits64(n == 0 ? 0 : v[0]);
  // 10^k <= 2^(bits-1) <= v < 2^bits < 10^(k+2): k + 1 or k + 2 digits,
  // told apart by one comparison with 10^(k+1).
  const int bits = limbs::BitLength(v, n);
  const int k = static_cast<int>((Wide{static_cast<Limb>(bits - 1)} * kLog10Of2) >> 64);
  Limb* p = scratch;
  int np = 1;
  p[0] = 1;
  for (int e = k + 1; e > 0; e -= limbs::kChunkDigits) {
    const Limb carry =
        limbs::MulAdd1(p, p, np, limbs::kPow10[std::min(e, limbs::kChunkDigits)], 0);
    if (carry != 0) p[np++] = carry;
  }
  return limbs::Compare(v, n, p, np) >= 0 ? k + 2 : k + 1;
}

int ToChunks(Limb* v, int n, Limb* chunks) {
  if (n == 2 && v[1] < limbs::kChunk) {  // every 38-digit value: one division
    Limb low;
    chunks[1] = limbs::Div128(v[1], v[0], limbs::kChunk, &low);
    chunks[0] = low;
    v[0] = v[1] = 0;
    return 2;  // v >= 2^64 > 10^19: the quotient is not 0
  }
  int count = 0;
  while (n >= 2) {  // at least 2^64, so the quotient stays non-zero
    chunks[count++] = limbs::Div1(v, v, n, limbs::kChunk);
    n = limbs::Trim(v, n);
  }
  if (n == 1) {
    const Limb x = v[0];
    v[0] = 0;
    chunks[count++] = x % limbs::kChunk;
    if (x >= limbs::kChunk) chunks[count++] = x / limbs::kChunk;
  } else if (count == 0) {
    chunks[count++] = 0;
  }
  return count;
}

int Format(char* area, std::size_t size, const Limb* chunks, int count, int point,
           uint32_t flags) {
  const int digits = ChunkDigits(chunks, count);
  const bool dot = (flags & MDS_DSM_FMT_POINT) != 0 && point > 0;
  const int shown = dot ? std::max(digits, point) : digits;  // zero-completed
  const int integer = dot ? shown - point : shown;
  const int groups = (flags & MDS_DSM_FMT_GROUPS) != 0 && integer > 0 ? (integer - 1) / 3 : 0;
  const std::size_t total = static_cast<std::size_t>(shown) + (dot ? 1 : 0) + groups;
  if (total + 1 > size) {
    if (size > 0) area[0] = '\0';
    return -1;
  }
  // Plain digits at the end of the text first, then spread forward with the
  // separators: each separator still to come is one byte of slack between
  // the writer and the reader, so the writer never overtakes.
  char* plain = area + (total - shown);
  std::memset(plain, '0', shown - digits);
  char* end = plain + shown;
  for (int i = 0; i < count - 1; ++i) {
    end -= limbs::kChunkDigits;
    WriteDigits(end, chunks[i], limbs::kChunkDigits);
  }
  WriteDigits(end - (digits - limbs::kChunkDigits * (count - 1)), chunks[count - 1],
              digits - limbs::kChunkDigits * (count - 1));
  area[total] = '\0';
  if (total == static_cast<std::size_t>(shown)) return static_cast<int>(total);
  if (groups == 0) {  // the point alone: the integer digits move up by one
    std::memmove(area, plain, integer);
    area[integer] = '.';
    return static_cast<int>(total);
  }
  char* w = area;
  const char* r = plain;
  for (int i = 0; i < shown; ++i) {
    if (dot && i == integer) {
      *w++ = '.';
    } else if (i > 0 && i < integer && groups > 0 && (integer - i) % 3 == 0) {
      *w++ = ',';
    }
    *w++ = *r++;
  }
  return static_cast<int>(total);
}

bool AppendDigits(Limb* v, int* n, int capacity, const char* digits, int count) {
  bool fits = true;
  for (int i = 0; i < count;) {
    const int k = std::min(count - i, limbs::kChunkDigits);
    const Limb carry = limbs::MulAdd1(v, v, *n, limbs::kPow10[k], ParseChunk(digits + i, k));
    if (carry != 0) {
      if (*n < capacity) {
        v[(*n)++] = carry;
      } else {
        fits = false;
      }
    }
    i += k;
  }
  return fits;
}

}  // namespace mds::convert::decimal
