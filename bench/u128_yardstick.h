// The yardstick of the decimal benchmarks: the same values converted through
// unsigned __int128 and std::to_chars, the way one would write it without a
// multi-precision library. A benchmark's time beside its yardstick's gives
// the ratio its goal is stated in.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace bench {

using U128 = unsigned __int128;

constexpr uint64_t kTen19 = 10000000000000000000ull;

inline U128 U128FromText(const char* text) {
  U128 v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<unsigned>(*text - '0');
  return v;
}

// The decimal digits of v without a NUL: 19 digits per 64-bit piece, as one
// would write it for __int128 (its own division by 10 calls the run time
// per digit). Answers the end of the text.
inline char* U128ToText(U128 v, char* out) {
  if (v <= UINT64_MAX) return std::to_chars(out, out + 20, static_cast<uint64_t>(v)).ptr;
  const U128 high = v / kTen19;
  const uint64_t low = static_cast<uint64_t>(v - high * kTen19);
  out = U128ToText(high, out);
  char piece[20];
  const char* end = std::to_chars(piece, piece + 20, low).ptr;
  const std::size_t n = end - piece;
  std::memset(out, '0', 19 - n);
  std::memcpy(out + 19 - n, piece, n);
  return out + 19;
}

}  // namespace bench
