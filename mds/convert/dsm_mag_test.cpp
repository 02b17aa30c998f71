// The magnitude routines at every length from 0 to 20 bytes (the eight-byte
// loads and the partial top limb), against byte-at-a-time references written
// here from the definitions; and the digit routines' own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mds::convert::testing::MagHex;

// The expected output bytes, with the carry or borrow out.
struct Sum {
  Bytes out;
  uint32_t carry;
};

// The byte-wise definition: each byte's sum plus carry, low 8 bits stored, the rest carried into
// the next byte.
Sum RefAdd(const Bytes& a, const Bytes& b, uint32_t carry) {
  Bytes out(a.size());
  uint64_t c = carry;
  for (std::size_t i = 0; i < a.size(); ++i) {
    c += uint64_t{a[i]} + b[i];
    out[i] = static_cast<uint8_t>(c);
    c >>= 8;
  }
  return {out, static_cast<uint32_t>(c)};
}

// d lies in -256..255; a negative d borrows 1 and stores d + 256.
Sum RefSub(const Bytes& a, const Bytes& b, uint32_t borrow) {
  Bytes out(a.size());
  int w = static_cast<int>(borrow);
  for (std::size_t i = 0; i < a.size(); ++i) {
    int d = int{a[i]} - b[i] - w;
    w = d < 0 ? 1 : 0;
    out[i] = static_cast<uint8_t>(d + 256 * w);
  }
  return {out, static_cast<uint32_t>(w)};
}

Sum RefMulShort(const Bytes& a, uint32_t factor) {
  Bytes out(a.size());
  uint64_t c = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    c += uint64_t{a[i]} * factor;
    out[i] = static_cast<uint8_t>(c);
    c >>= 8;
  }
  return {out, static_cast<uint32_t>(c)};
}

// Long division from the top byte; r stays below the divisor, so r << 8 easily fits 64 bits.
Sum RefDivShort(const Bytes& a, uint32_t divisor) {
  Bytes out(a.size());
  uint64_t r = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    r = r << 8 | a[i];
    out[i] = static_cast<uint8_t>(r / divisor);
    r %= divisor;
  }
  return {out, static_cast<uint32_t>(r)};
}

int RefCompare(const Bytes& a, const Bytes& b) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return int{a[i]} - int{b[i]};
  }
  return 0;
}

// Kind 0 is random, 1 is all 0xFF, 2 is all zero, and 3 is mostly 0 to 2 with a 0xFF about one
// time in four, so long carry and borrow chains occur.
Bytes Random(std::mt19937& rng, std::size_t n, int kind) {
  Bytes v(n);
  for (auto& byte : v) {
    switch (kind) {
      case 0: byte = static_cast<uint8_t>(rng()); break;
      case 1: byte = 0xFF; break;  // carries run through everything
      case 2: byte = 0; break;
      default: byte = rng() % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng() % 3); break;
    }
  }
  return v;
}

TEST(DsmMag, RoutinesMatchByteReferences) {
  std::mt19937 rng(17);
  // Lengths 0 to 20 cover no limb, one and two full limbs, and every partial top limb of 1 to 7
  // bytes.
  for (int length = 0; length <= 20; ++length) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE("length " + std::to_string(length) + " round " + std::to_string(round));
      // a's kind follows round % 4 and b's follows round / 4 % 4, so the 40 rounds pair each kind
      // of a with each kind of b.
      const Bytes a = Random(rng, length, round % 4);
      const Bytes b = Random(rng, length, (round / 4) % 4);
      const uint16_t n = static_cast<uint16_t>(length);
      // The carry or borrow passed in alternates between 0 and 1.
      const uint32_t bit = round % 2;
      Bytes out(length);

      Sum want = RefAdd(a, b, bit);
      EXPECT_EQ(Mds_DsmMagAdd(n, out.data(), a.data(), b.data(), bit), want.carry);
      EXPECT_EQ(out, want.out);
      want = RefSub(a, b, bit);
      EXPECT_EQ(Mds_DsmMagSub(n, out.data(), a.data(), b.data(), bit), want.carry);
      EXPECT_EQ(out, want.out);

      // Every third round uses 0xFFFF, the largest short value.
      const uint16_t value = static_cast<uint16_t>(round % 3 == 0 ? 0xFFFF : rng());
      Bytes valueBytes(length, 0);
      for (int i = 0; i < length && i < 2; ++i) valueBytes[i] = static_cast<uint8_t>(value >> (8 * i));
      if (length >= 2) {  // the short value fits the reference's operand
        want = RefAdd(a, valueBytes, 0);
        EXPECT_EQ(Mds_DsmMagAddShort(n, out.data(), a.data(), value), want.carry);
        EXPECT_EQ(out, want.out);
        want = RefSub(a, valueBytes, 0);
        EXPECT_EQ(Mds_DsmMagSubShort(n, out.data(), a.data(), value), want.carry);
        EXPECT_EQ(out, want.out);
      }

      // Every fifth round multiplies by 256, one more than a byte, and divides by 255.
      const uint32_t factor = round % 5 == 0 ? 256 : 1 + rng() % 255;
      want = RefMulShort(a, factor);
      EXPECT_EQ(Mds_DsmMagMulShort(n, out.data(), a.data(), factor), want.carry);
      EXPECT_EQ(out, want.out);
      const uint32_t divisor = round % 5 == 0 ? 255 : 1 + rng() % 255;
      want = RefDivShort(a, divisor);
      EXPECT_EQ(Mds_DsmMagDivShort(n, out.data(), a.data(), divisor), want.carry);
      EXPECT_EQ(out, want.out);

      EXPECT_EQ(Mds_DsmMagCompare(n, a.data(), b.data()), RefCompare(a, b));
      EXPECT_EQ(Mds_DsmMagCompare(n, a.data(), a.data()), 0);

      // In place: out is the first operand.
      Bytes inPlace = a;
      want = RefAdd(a, b, 0);
      Mds_DsmMagAdd(n, inPlace.data(), inPlace.data(), b.data(), 0);
      EXPECT_EQ(inPlace, want.out);
    }
  }
}

TEST(DsmMag, ShortValuesCarryAcrossLengths) {
  // A one-byte magnitude carries out what no longer fits.
  uint8_t x = 0xF0;
  // 0xF0 + 0x1234 is 0x1324: 0x24 stays and 0x13 is carried.
  EXPECT_EQ(Mds_DsmMagAddShort(1, &x, &x, 0x1234), 0x13u);
  EXPECT_EQ(x, 0x24);
  x = 5;
  // 5 - 6 wraps to 0xFF with borrow 1.
  EXPECT_EQ(Mds_DsmMagSubShort(1, &x, &x, 6), 1u);
  EXPECT_EQ(x, 0xFF);
  x = 0x80;
  // 0x80 x 256 is 0x8000: the byte becomes 0 and 0x80 is carried.
  EXPECT_EQ(Mds_DsmMagMulShort(1, &x, &x, 256), 0x80u);
  EXPECT_EQ(x, 0);
  uint8_t y = 9;
  EXPECT_EQ(Mds_DsmMagDivShort(1, &y, &y, 0), 0u);  // no divisor: untouched
  EXPECT_EQ(y, 9);
}

TEST(DsmMag, MulWritesWholeProduct) {
  const uint8_t a[] = {0xFF, 0xFF, 0xFF};
  const uint8_t b[] = {0xFF, 0xFF};
  uint8_t out[5];
  std::memset(out, 0xAB, sizeof out);  // not zeroed beforehand: written anyway
  EXPECT_EQ(Mds_DsmMagMul(out, 3, a, 2, b), 0u);
  // 0xFFFFFF x 0xFFFF = 2^40 - 2^24 - 2^16 + 1 = 0xFFFEFF0001, which fills all five bytes.
  EXPECT_EQ(MagHex(out, 5), "fffeff0001");
  const uint8_t zero[] = {0, 0};
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(Mds_DsmMagMul(out, 3, a, 2, zero), 0u);
  // A zero factor clears every byte that held 0xAB.
  EXPECT_EQ(MagHex(out, 5), "0");
}

TEST(DsmMag, ShiftRightFillsTheVacatedTop) {
  const uint8_t source[] = {0x34, 0x12, 0xF0};
  uint8_t out[5];
  // 0xF01234 shifted by 4 is 0x0F0123 in bytes 23 01 0F; the two upper bytes take fill 0.
  Mds_DsmMagShiftRight(5, out, 3, source, 4, 0);
  EXPECT_EQ(MagHex(out, 5), "f0123");
  // A shift of 8 moves 0x12 and 0xF0 down; positions 2 to 4 lie past the source and get fill 0xEE.
  Mds_DsmMagShiftRight(5, out, 3, source, 8, 0xEE);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xF0);
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_EQ(out[4], 0xEE);
  // A 24-bit shift uses up all three source bytes, so only fill remains.
  Mds_DsmMagShiftRight(2, out, 3, source, 24, 0);
  EXPECT_EQ(MagHex(out, 2), "0");
  Mds_DsmMagShiftRight(2, out, 3, source, 0, 0);  // cut to the out length
  EXPECT_EQ(MagHex(out, 2), "1234");
}

// The integer routines read no byte at or above the used length: the
// vectors end exactly there, so the address checker sees any overrun.
TEST(DsmMag, IntegersInAndOut) {
  for (int used = 1; used <= 10; ++used) {
    Bytes v(used);
    // Bytes 0x11, 0x22 and so on give each position a distinct value, so a misplaced or extra byte
    // changes the result.
    for (int i = 0; i < used; ++i) v[i] = static_cast<uint8_t>(0x11 * (i + 1));
    const uint64_t want64 = [&] {
      uint64_t r = 0;
      // want64 is built from the lowest min(used, 8) bytes, highest first.
      for (int i = std::min(used, 8) - 1; i >= 0; --i) r = r << 8 | v[i];
      return r;
    }();
    EXPECT_EQ(Mds_DsmMagToU64(static_cast<uint16_t>(used), v.data()), want64) << used;
    EXPECT_EQ(Mds_DsmMagToU32(static_cast<uint16_t>(used), v.data()), static_cast<uint32_t>(want64)) << used;

    // Pre-filled with 0xCC so any byte left unwritten shows up.
    Bytes out(used, 0xCC);
    Mds_DsmMagFromU64(static_cast<uint16_t>(used), out.data(), 0x0807060504030201ull);
    for (int i = 0; i < used; ++i) EXPECT_EQ(out[i], i < 8 ? i + 1 : 0) << used;
    std::fill(out.begin(), out.end(), 0xCC);
    Mds_DsmMagFromU32(static_cast<uint16_t>(used), out.data(), 0x04030201u);
    for (int i = 0; i < used; ++i) EXPECT_EQ(out[i], i < 4 ? i + 1 : 0) << used;
  }
}

TEST(DsmMag, FromDigitsReportsEveryOverflow) {
  const struct {
    int length;
    uint8_t start;
    const char* digits;
    const char* hex;
    int32_t over;
  } cases[] = {
      {1, 0, "255", "ff", 0},
      {1, 0, "256", "0", 1},
      {1, 0, "259", "3", 1},  // 25 x 10 fits; adding the 9 does not
      {1, 0, "1000", "e8", 1},
      {1, 2, "5", "19", 0},    // in-out: 2 then the digit 5
      {2, 0, "65535x99", "ffff", 0},
      {3, 0, "", "0", 0},
      {9, 0, "18446744073709551616", "10000000000000000", 0},
      {8, 0, "18446744073709551616", "0", 1},
      {8, 0, "99999999999999999999999", "2c7e14af67fffff", 1},
  };
  // Each case first writes `start` into the low byte of a zeroed magnitude. The lengths 9 and 8
  // show 2^64 fitting with a byte to spare and wrapping to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    Bytes v(c.length, 0);
    v[0] = c.start;
    EXPECT_EQ(Mds_DsmMagFromDigits(static_cast<uint16_t>(c.length), v.data(), c.digits), c.over);
    EXPECT_EQ(MagHex(v.data(), c.length), c.hex);
  }
}

TEST(DsmMag, FromBase100) {
  const struct {
    int length;
    uint8_t start;
    std::vector<uint8_t> digits;
    const char* hex;
    int32_t over;
  } cases[] = {
      {4, 0, {5, 12}, "200", 0},          // 512: the first digit gives its units only
      {4, 0, {12, 5}, "4b5", 0},          // 1205
      {4, 3, {5}, "23", 0},               // 3 x 10 + 5
      {4, 3, {15}, "13b", 0},             // 3 x 100 + 15
      {4, 0, {}, "0", 0},
      {8, 0, {9, 22, 33, 72, 3, 68, 54, 77, 58, 8}, "8000000000000000", 0},  // 2^63
      {8, 0, {18, 44, 67, 44, 7, 37, 9, 55, 16, 16}, "0", 1},                // 2^64
      {2, 0, {6, 55, 35}, "ffff", 0},
      {2, 0, {6, 55, 36}, "0", 1},
  };
  // {6, 55, 35} is 65535 and fills both bytes. {6, 55, 36} is 65536, which two bytes hold only
  // modulo 256^2, so it reads 0 with overflow 1. The ten-digit cases take a second chunk of one
  // digit.
  for (const auto& c : cases) {
    Bytes v(c.length, 0);
    v[0] = c.start;
    EXPECT_EQ(Mds_DsmMagFromBase100(static_cast<uint16_t>(c.length), v.data(),
                                    static_cast<uint16_t>(c.digits.size()), c.digits.data()),
              c.over);
    EXPECT_EQ(MagHex(v.data(), c.length), c.hex);
  }
}

// Decimal digit counts at every power of ten to 10^60 and one below it,
// with the magnitude's length longer than its value.
TEST(DsmMag, DigitsAtPowersOfTen) {
  // 32 bytes hold 256 bits, well above the 200 bits 10^60 needs, so the length stays longer than
  // the value.
  Bytes power(32, 0);
  power[0] = 1;
  for (int k = 0; k <= 60; ++k) {
    EXPECT_EQ(Mds_DsmMagDigits(32, power.data()), k + 1) << k;
    if (k > 0) {
      Bytes below(32);
      // power - 1 is the largest value with k digits.
      Mds_DsmMagSubShort(32, below.data(), power.data(), 1);
      EXPECT_EQ(Mds_DsmMagDigits(32, below.data()), k) << k;
    }
    // Advances to the next power of ten after both checks.
    Mds_DsmMagMulShort(32, power.data(), power.data(), 10);
  }
  const uint8_t zero[3] = {0, 0, 0};
  EXPECT_EQ(Mds_DsmMagDigits(3, zero), 1);
  // Length 0 counts as zero, which has one digit.
  EXPECT_EQ(Mds_DsmMagDigits(0, zero), 1);
}

TEST(DsmMag, FormatExamplesAndSmallAreas) {
  const struct {
    uint64_t value;
    int point;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {5, 3, MDS_DSM_FMT_POINT, ".005"},
      {5, 2, MDS_DSM_FMT_POINT, ".05"},
      {123, 3, MDS_DSM_FMT_POINT, ".123"},
      {1234567, 0, MDS_DSM_FMT_GROUPS, "1,234,567"},
      {123, 0, MDS_DSM_FMT_GROUPS, "123"},
      {1234, 0, MDS_DSM_FMT_GROUPS, "1,234"},
      {123456, 2, MDS_DSM_FMT_POINT | MDS_DSM_FMT_GROUPS, "1,234.56"},
      {12345, 2, MDS_DSM_FMT_POINT | MDS_DSM_FMT_GROUPS, "123.45"},
      {1234567, 3, MDS_DSM_FMT_GROUPS, "1,234,567"},  // no point without flag 4
      {0, 0, 0, "0"},
      {0, 2, MDS_DSM_FMT_POINT, ".00"},
      {7, 0, MDS_DSM_FMT_POINT, "7"},
  };
  for (const auto& c : cases) {
    uint8_t bytes[8];
    // Format consumes the bytes, so each case sets them again.
    Mds_DsmMagFromU64(8, bytes, c.value);
    char area[32];
    EXPECT_EQ(Mds_DsmMagFormat(area, sizeof area, 8, bytes, 0, c.point, c.flags),
              static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_STREQ(area, c.text);
  }
  uint8_t bytes[1] = {7};
  char one = '#';
  EXPECT_EQ(Mds_DsmMagFormat(&one, 0, 1, bytes, 0, 0, 0), -1);
  EXPECT_EQ(one, '#');  // no byte to write even a NUL into
  // One byte holds only the NUL, not the digit 7 as well.
  EXPECT_EQ(Mds_DsmMagFormat(&one, 1, 1, bytes, 0, 0, 0), -1);
  EXPECT_EQ(one, '\0');
  // A failed format does not consume the magnitude; a successful one zeroes it.
  EXPECT_EQ(bytes[0], 7);
}

}  // namespace
