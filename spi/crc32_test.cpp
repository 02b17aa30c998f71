#include "spi/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Bit at a time from the polynomial alone, sharing nothing with the unit.
uint32_t ReferenceCrc(const uint8_t* p, std::size_t n) {
  uint32_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, CheckValues) {
  const struct {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"", 0},
      {"123456789", 0x2DFD2D88u},
      {"abc", 0xCA6598D0u},
  };
  for (const auto& c : cases) {
    uint32_t result = 0xDEADBEEF;
    const int32_t n = static_cast<int32_t>(std::strlen(c.text));
    EXPECT_EQ(Spi_Crc32Calc(n, &result, c.text), c.want) << c.text;
    EXPECT_EQ(result, c.want) << c.text;
  }
  uint32_t common = 0;
  EXPECT_NE(Spi_Crc32Calc(9, &common, "123456789"), 0xCBF43926u);
}

TEST(Crc32, NoBytesGiveZero) {
  for (int32_t length : {0, -1, INT32_MIN}) {
    uint32_t result = 0xDEADBEEF;
    EXPECT_EQ(Spi_Crc32Calc(length, &result, "abc"), 0u) << length;
    EXPECT_EQ(result, 0u) << length;
  }
}

// Every length around the folding thresholds (64-byte set-up, 16-byte
// lanes, 8-byte slices) at every alignment, against the bitwise reference
// and against zlib's common CRC, which differs only by the inversions.
TEST(Crc32, BothPathsAgreeWithReferenceAndZlib) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> buf(4096 + 16);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 1000u, 4095u, 4096u}) lengths.push_back(n);
  for (std::size_t offset = 0; offset < 16; offset += 3) {
    for (std::size_t n : lengths) {
      const uint8_t* p = buf.data() + offset;
      const uint32_t want = ReferenceCrc(p, n);
      ASSERT_EQ(spi::Crc32Update(0, {p, n}), want) << "n=" << n << " offset=" << offset;
      ASSERT_EQ(spi::Crc32UpdateTables(0, {p, n}), want) << "n=" << n << " offset=" << offset;
      ASSERT_EQ(~static_cast<uint32_t>(crc32(0xFFFFFFFFu, p, static_cast<uInt>(n))), want)
          << "n=" << n;
    }
  }
}

TEST(Crc32, PiecewiseEqualsWhole) {
  std::mt19937 rng(99);
  std::vector<uint8_t> buf(10000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const uint32_t whole = spi::Crc32Update(0, buf);
  for (std::size_t cut : {1u, 63u, 64u, 100u, 4999u, 9936u}) {
    const std::span<const uint8_t> all(buf);
    EXPECT_EQ(spi::Crc32Update(spi::Crc32Update(0, all.first(cut)), all.subspan(cut)), whole)
        << cut;
  }
}

}  // namespace
