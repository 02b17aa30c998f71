// The magnitude-length table: the bytes a binary magnitude needs to hold
// any value of p decimal digits (10^p - 1, at least 1 byte), for p = 0 ..
// 144, followed by three zero entries (p = 145 .. 147).
//
// One constant table per process. The image descriptor points at it, and
// the decimal formats size every binary magnitude from it (the decimal
// image, the numeric structures, the host decimal image).
#pragma once

#include <array>
#include <cstdint>

// Entries with a length: p = 0 .. 144.
constexpr int IMG_MAGLEN_PRECISIONS = 145;
// Entries in all, the three zero ones included: p = 0 .. 147.
constexpr int IMG_MAGLEN_ENTRIES = IMG_MAGLEN_PRECISIONS + 3;

namespace mds::convert {

namespace detail {

// From the exact value: 10^p kept in 32-bit words while p grows.
constexpr std::array<int16_t, IMG_MAGLEN_ENTRIES> MakeMagLen() {
  std::array<int16_t, IMG_MAGLEN_ENTRIES> t{};
  uint32_t words[16] = {1};  // 10^144 < 2^480
  for (int p = 0; p < IMG_MAGLEN_PRECISIONS; ++p) {
    // 10^p - 1 has the bit length of 10^p, since 10^p (p > 0) is no power of two.
    int bits = 0;
    for (int w = 15; w >= 0 && bits == 0; --w) {
      for (int b = 31; b >= 0; --b) {
        if ((words[w] >> b) & 1) {
          bits = 32 * w + b + 1;
          break;
        }
      }
    }
    t[p] = static_cast<int16_t>(p == 0 ? 1 : (bits + 7) / 8);
    uint64_t carry = 0;
    for (uint32_t& word : words) {
      const uint64_t v = uint64_t{word} * 10 + carry;
      word = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  return t;
}

}  // namespace detail

inline constexpr std::array<int16_t, IMG_MAGLEN_ENTRIES> kMagLen = detail::MakeMagLen();
static_assert(kMagLen[2] == 1 && kMagLen[3] == 2 && kMagLen[38] == 16 && kMagLen[39] == 17);
static_assert(kMagLen[144] == 60 && kMagLen[145] == 0 && kMagLen[147] == 0);

// True when the table has an entry for precision p (0 .. 147); a precision
// taken from a value's own byte is checked with this before it is used.
constexpr bool MagLenKnown(int p) { return p >= 0 && p < IMG_MAGLEN_ENTRIES; }

}  // namespace mds::convert
