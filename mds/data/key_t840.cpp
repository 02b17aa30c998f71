#include "mds/data/key_t840.h"

#include <bit>

namespace mds::data {
namespace {

constexpr uint32_t kSign32 = 0x80000000u;
constexpr uint64_t kSign64 = 0x8000000000000000ull;

// The biased base-16 exponent of either width (bits 30..24 of the high word).
constexpr int HexExponent(uint32_t highWord) { return static_cast<int>((highWord >> 24) & 0x7F); }

}  // namespace

uint32_t T840ToIeeeSingle(uint32_t t840) {
  const uint32_t sign = t840 & kSign32;
  uint32_t fraction = t840 & 0x00FFFFFFu;
  if (fraction == 0) return 0;
  // 0.f x 16^(e-64) with bit 23 of f set is 1.f' x 2^(4e-257): IEEE's
  // biased exponent 4e - 257 + 127.
  int exponent = 4 * HexExponent(t840) - 130;
  const int shift = std::countl_zero(fraction) - 8;  // to bring the top bit to bit 23
  fraction <<= shift;
  exponent -= shift;
  if (exponent >= 0xFF) return sign | 0x7F800000u;  // beyond the largest: infinity
  if (exponent <= 0) {
    // Below the smallest normal number: a denormal keeps the fraction
    // shifted down with the implicit bit, or nothing is left.
    const int down = 1 - exponent;
    return down >= 24 ? sign : sign | (fraction >> down);
  }
  return sign | static_cast<uint32_t>(exponent) << 23 | (fraction & 0x007FFFFFu);
}

uint64_t T840ToIeeeDouble(uint64_t t840) {
  const uint64_t sign = t840 & kSign64;
  uint64_t fraction = t840 & 0x00FFFFFFFFFFFFFFull;
  if (fraction == 0) return 0;
  // With the top bit at bit 52: 4e - 260 + 1023. Every T840 exponent stays
  // inside IEEE double's range after normalizing.
  int exponent = 4 * HexExponent(static_cast<uint32_t>(t840 >> 32)) + 763;
  const int top = 63 - std::countl_zero(fraction);
  if (top > 52) {
    fraction >>= top - 52;
  } else {
    fraction <<= 52 - top;
  }
  exponent += top - 52;
  return sign | static_cast<uint64_t>(exponent) << 52 | (fraction & 0x000FFFFFFFFFFFFFull);
}

}  // namespace mds::data
