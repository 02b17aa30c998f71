// Decimal digits to and from limb magnitudes: the kernel under the digit
// routines, the text parsers and the formatter.
//
// Digits travel in chunks of 19 (10^19 is the largest power of ten a limb
// holds), so a 38-digit value is two multiply-adds one way and two limb
// divisions the other, and a 240-digit value thirteen passes. Private to
// mds/convert; no state, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/convert/dsm_limbs.h"
#include "spi/byte_order.h"

namespace mds::convert::decimal {

using limbs::Limb;

// Decimal digits of the trimmed magnitude v[0..n), 1 for zero. `scratch`
// holds n + 2 limbs.
int Digits(const Limb* v, int n, Limb* scratch);

// Limbs of the chunk array ToChunks fills for an n-limb magnitude.
constexpr int ChunksFor(int n) { return n + n / 32 + 2; }

// Splits the trimmed magnitude v[0..n) into base-10^19 chunks, least
// significant first, the top chunk non-zero unless the value is 0; answers
// the chunk count (at least 1). v is consumed (left zero).
int ToChunks(Limb* v, int n, Limb* chunks);

// Digits of the value the chunks hold.
inline int ChunkDigits(const Limb* chunks, int count) {
  return limbs::kChunkDigits * (count - 1) + limbs::Digits64(chunks[count - 1]);
}

// Text of the chunks with the formatter's point and group flags
// (MDS_DSM_FMT_*), NUL-terminated: the text length, or -1 (with a NUL at
// area[0] when size > 0) when the area cannot hold text and NUL.
int Format(char* area, std::size_t size, const Limb* chunks, int count, int point,
           uint32_t flags);

// The value of eight digit characters, all eight at once: digit pairs,
// then pairs of pairs, then the two halves.
inline Limb Parse8(const char* digits) {
  Limb v = spi::GetLE64(digits) - 0x3030303030303030ull;
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
       ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
      32;
  return v;
}

// The value of `count` (at most 19) characters "0".."9".
inline Limb ParseChunk(const char* digits, int count) {
  Limb v = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8) v = v * 100000000 + Parse8(digits + i);
  for (; i < count; ++i) v = v * 10 + static_cast<Limb>(digits[i] - '0');
  return v;
}

// v[0..n) := v x 10^count + the value of `count` digit characters, in
// chunks of 19 with `n` growing as the value does, up to `capacity` limbs.
// Answers false when the value outgrew the capacity (v then holds it modulo
// 2^(64 x capacity)).
bool AppendDigits(Limb* v, int* n, int capacity, const char* digits, int count);

}  // namespace mds::convert::decimal
