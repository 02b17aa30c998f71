/*
 * Tests the hexadecimal codec against tables of expected results and against what lands in
 * sentinel-filled buffers, then round-trips random data. The tables take overflow as -4, a bad
 * character as -2 and a dangling digit as -3.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "spi/text_codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexEncode, ResultsAndRoom) {
  const Bytes in = {0x00, 0xAB, 0xFF};
  const struct {
    int32_t capacity;
    int32_t want;
    std::string text;  // what lands in the buffer
  } cases[] = {
      {6, 6, "00ABFF"}, {7, 6, "00ABFF"}, {5, -4, "00AB"}, {1, -4, ""}, {0, -4, ""},
  };
  for (const auto& c : cases) {
    // The '*' fill shows how much was written and that nothing landed past it, including the
    // partial output of a failed encode.
    std::string buf(8, '*');
    EXPECT_EQ(Spi_HexEncodeText(in.data(), 3, buf.data(), c.capacity, 0), c.want) << c.capacity;
    EXPECT_EQ(buf, c.text + std::string(8 - c.text.size(), '*')) << c.capacity;
  }
  char buf[4];
  EXPECT_EQ(Spi_HexEncodeText(in.data(), 0, buf, sizeof buf, 0), 0);
  EXPECT_EQ(Spi_HexEncodeText(in.data(), 1, buf, sizeof buf, 1), 2) << "line length has no effect";
}

TEST(HexDecode, ResultsAndCodes) {
  const struct {
    const char* label;
    std::string text;
    int32_t capacity;
    int32_t want;
    Bytes bytes;
  } cases[] = {
      {"newlineBeforePair", std::string("00ab\nFF"), 8, 3, {0x00, 0xAB, 0xFF}},
      {"leadingNewlines", "\n\n7f", 8, 1, {0x7F}},
      {"onlyNewlines", "\n\n", 8, 0, {}},
      {"empty", "", 8, 0, {}},
      {"exactRoom", "0011", 2, 2, {0x00, 0x11}},
      {"trailingNewlineFits", "00\n", 1, 1, {0x00}},
      {"leftOver", "0011", 1, -4, {0x00}},
      {"noRoom", "00", 0, -4, {}},
      {"badSecondDigit", "0G", 8, -2, {}},
      {"badFirstDigit", "G0", 8, -2, {}},
      {"newlineInsidePair", "A\nB", 8, -2, {}},
      {"nulAfterNewline", std::string("\n\0", 2), 8, -2, {}},
      {"nulAsSecondDigit", std::string("0\0", 2), 8, -3, {}},
      {"nulWherePairBegins", std::string("00\0", 3), 8, -3, {0x00}},
      {"oneDigitLeft", "ABC", 8, -3, {0xAB}},
  };
  for (const auto& c : cases) {
    // Filled with 0xEE so that the byte after the expected output shows any write beyond what the
    // call reports.
    Bytes out(8, 0xEE);
    EXPECT_EQ(Spi_HexDecodeText(c.text.data(), static_cast<int32_t>(c.text.size()), out.data(),
                                c.capacity),
              c.want)
        << c.label;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())),
              c.bytes)
        << c.label;
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.label << ": wrote past what it reports";
  }
}

TEST(HexCodec, RandomRoundTrips) {
  std::mt19937 rng(42);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 199, so empty input is among the rounds.
    Bytes in(rng() % 200);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    const int32_t n = static_cast<int32_t>(in.size());
    std::string text(2 * in.size(), '\0');
    ASSERT_EQ(Spi_HexEncodeText(in.data(), n, text.data(), 2 * n, 0), 2 * n);
    if (n > 0) {
      std::string shorter(2 * in.size(), '\0');
      // One character short of twice the count must fail as overflow, not succeed with a shorter
      // text.
      ASSERT_EQ(Spi_HexEncodeText(in.data(), n, shorter.data(), 2 * n - 1, 0), -4);
    }
    Bytes out(in.size());
    // Decoding 2n characters into exactly n bytes must fill the whole buffer without reporting
    // left-over text.
    ASSERT_EQ(Spi_HexDecodeText(text.data(), 2 * n, out.data(), n), n);
    ASSERT_EQ(out, in);
  }
}

}  // namespace
