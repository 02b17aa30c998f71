/*
 * Checks both T840 to IEEE conversions against chosen bit patterns. The single-precision cases
 * compare the converted float by value and by sign bit, which tells -0.0 and the signed infinities
 * apart. The double-precision cases compare the exact result bits.
 */
#include "mds/data/key_t840.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using mds::data::T840ToIeeeDouble;
using mds::data::T840ToIeeeSingle;

// bit_cast reads the returned word as a float or double without pointer aliasing.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
double AsDouble(uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(KeyT840, SinglePrecision) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* label;
    uint32_t t840;
    float want;
  };
  // For example, 0x41100000 has exponent 0x41, which is 65, and fraction 0x100000, which is 1/16;
  // 1/16 x 16^(65-64) gives 1.0.
  const Case cases[] = {
      {"1.0", 0x41100000, 1.0f},
      {"-1.0", 0xC1100000, -1.0f},
      {"0.5", 0x40800000, 0.5f},
      {"100", 0x42640000, 100.0f},
      {"largest fraction", 0x41FFFFFF, 16.0f * (1.0f - std::ldexp(1.0f, -24))},
      {"unnormalized 1/16", 0x41010000, 0.0625f},
      {"zero fraction, any exponent", 0xC5000000, 0.0f},
      // Out of single precision's range (each wrapped into the sign bit
      // before it was clamped):
      {"largest", 0x7FFFFFFF, kInf},
      {"largest negative", 0xFFFFFFFF, -kInf},
      {"just above FLT_MAX", 0x61100000, kInf},  // 16^32 = 2^128
      {"just above FLT_MAX, fraction bits set", 0x611FFFFF, kInf},
      {"FLT_MAX", 0x60FFFFFF, std::numeric_limits<float>::max()},
      {"smallest normal 2^-126", 0x21400000, std::numeric_limits<float>::min()},
      {"largest denormal exponent 2^-127", 0x21200000, std::ldexp(1.0f, -127)},
      {"denormal 2^-128", 0x21100000, std::ldexp(1.0f, -128)},
      {"negative denormal", 0xA1100000, -std::ldexp(1.0f, -128)},
      {"smallest denormal 2^-149", 0x1B800000, std::ldexp(1.0f, -149)},  // 0.5 x 16^-37
      {"below the denormals", 0x00100000, 0.0f},
      {"negative below the denormals", 0x80100000, -0.0f},
  };
  for (const Case& c : cases) {
    const float got = AsFloat(T840ToIeeeSingle(c.t840));
    EXPECT_EQ(got, c.want) << c.label;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately.
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.label;
  }
}

TEST(KeyT840, DoublePrecision) {
  struct Case {
    const char* label;
    uint64_t t840;
    uint64_t want;
  };
  // 0x4110000000000000 is 1/16 x 16^1 = 1.0, and 0x3FF0000000000000 is IEEE double's 1.0.
  const Case cases[] = {
      {"1.0", 0x4110000000000000, 0x3FF0000000000000},
      {"-1.0", 0xC110000000000000, 0xBFF0000000000000},
      {"0.9375: top bits set, shifted right", 0x40F0000000000000, 0x3FEE000000000000},
      {"largest", 0x7FFFFFFFFFFFFFFF, 0x4FAFFFFFFFFFFFFF},
      {"smallest normalized", 0x0010000000000000, 0x2FB0000000000000},
      // Unnormalized fractions, brought up to the implicit bit:
      {"unnormalized 1/16", 0x4101000000000000, 0x3FB0000000000000},
      {"lowest fraction bit only", 0x4000000000000001, 0x3C70000000000000},
      {"zero fraction", 0x4200000000000000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T840ToIeeeDouble(c.t840), c.want) << c.label;
  }
  // Only the lowest fraction bit set at exponent 64 is 2^-56 x 16^0, and the conversion keeps it
  // exactly.
  EXPECT_EQ(AsDouble(T840ToIeeeDouble(0x4000000000000001)), std::ldexp(1.0, -56));
}

}  // namespace
