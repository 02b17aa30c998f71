/*
 * Checks the base64 encoder and decoder of spi/text_codecs.h against fixed cases, then against
 * random inputs. The fixed cases pin each return value and each output byte, including what stays
 * written when the output runs out of room. The cases show a return of -4 when the output lacks
 * room, -3 when a lone character is left over after the last full group, and -2 when a character
 * outside the alphabet is met. The random round trips tie the encoder's reported size to a length
 * worked out from the input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "spi/text_codecs.h"

namespace {

// Runs the encoder into a 64-byte buffer filled with '*', so the text it wrote is whatever comes
// before the first '*' left over. This works because '*' is not in the encoder's alphabet and
// every case's capacity is at most 64.
std::string Encode(const std::string& in, int32_t capacity, int32_t groupsPerLine,
                   int32_t* result) {
  std::string buf(64, '*');
  *result = Spi_B64EncodeText(in.data(), static_cast<int32_t>(in.size()), buf.data(), capacity,
                              groupsPerLine);
  return buf.substr(0, buf.find('*'));
}

// The groupsPerLine cases show a newline after each full line of groups, the last one included,
// and none after a short line. With capacity short, the groups that fit stay written: "ManM" at
// capacity 7 keeps "TWFu", and "ManMan" at capacity 9 keeps both groups but not the final newline.
TEST(Base64Encode, ResultsAndRoom) {
  const struct {
    std::string in;
    int32_t capacity;
    int32_t groupsPerLine;
    int32_t want;
    std::string text;
  } cases[] = {
      {"Man", 64, 0, 4, "TWFu"},
      {"Ma", 64, 0, 4, "TWE="},
      {"M", 64, 0, 4, "TQ=="},
      {"", 64, 0, 0, ""},
      {"foobar", 64, 0, 8, "Zm9vYmFy"},
      {"fooba", 64, 0, 8, "Zm9vYmE="},
      {"foob", 64, 0, 8, "Zm9vYg=="},
      {"Man", 4, 0, 4, "TWFu"},
      {"M", 3, 0, -4, ""},
      {"ManM", 7, 0, -4, "TWFu"},
      {"ManMan", 64, 1, 10, "TWFu\nTWFu\n"},
      {"ManMan", 9, 1, -4, "TWFu\nTWFu"},
      {"ManManMa", 64, 2, 13, "TWFuTWFu\nTWE="},
      {"Ma", 64, 1, 4, "TWE="},
      {"ManManM", 64, 3, 12, "TWFuTWFuTQ=="},
  };
  for (const auto& c : cases) {
    int32_t result = 0;
    const std::string text = Encode(c.in, c.capacity, c.groupsPerLine, &result);
    EXPECT_EQ(result, c.want) << c.in << " cap " << c.capacity << " gpl " << c.groupsPerLine;
    EXPECT_EQ(text, c.text) << c.in << " cap " << c.capacity << " gpl " << c.groupsPerLine;
  }
}

// The output is 8 '*' bytes. Each case checks the expected bytes and also checks that the byte
// just past them is still '*'. "danglingAfterGroup" shows that a group decoded before an error
// stays written.
TEST(Base64Decode, ResultsAndCodes) {
  const struct {
    const char* label;
    std::string text;
    int32_t capacity;
    int32_t want;
    std::string bytes;
  } cases[] = {
      {"full", "TWFu", 8, 3, "Man"},
      {"onePad", "TWE=", 8, 2, "Ma"},
      {"twoPads", "TQ==", 8, 1, "M"},
      {"noPads", "TQ", 8, 1, "M"},
      {"empty", "", 8, 0, ""},
      {"padOnly", "=", 8, 0, ""},
      {"dangling", "T", 8, -3, ""},
      {"danglingAfterGroup", "TWFuT", 8, -3, "Man"},
      {"blank", "TW Fu", 8, 3, "Man"},
      {"newline", "TW\nFu", 8, 3, "Man"},
      {"allSkipped", "\b\t\n\v\f\r \\\x7fTWFu", 8, 3, "Man"},
      {"foreign", "TW#u", 8, -2, ""},
      {"nul", std::string("TW\0u", 4), 8, -2, ""},
      {"highCode", "TW\x80u", 8, -2, ""},
      {"padEndsText", "TWFu=#not read", 8, 3, "Man"},
      {"groupNoRoom", "TWFu", 2, -4, ""},
      {"twoCharsNoRoom", "TQ", 0, -4, ""},
      {"threeCharsNoRoom", "TWE", 1, -4, ""},
      {"exactRoom", "TWFuTWE", 5, 5, "ManMa"},
  };
  for (const auto& c : cases) {
    std::string out(8, '*');
    EXPECT_EQ(Spi_B64DecodeText(c.text.data(), static_cast<int32_t>(c.text.size()), out.data(),
                                c.capacity),
              c.want)
        << c.label;
    EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes) << c.label;
    EXPECT_EQ(out[c.bytes.size()], '*') << c.label << ": wrote past what it reports";
  }
}

// Exact room succeeds and one character less overflows, for every length
// and line setting: the encoder's room answers match the output's size.
TEST(Base64Codec, RandomRoundTrips) {
  // The fixed seed makes every run draw the same inputs.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> in(rng() % 200);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    const int32_t n = static_cast<int32_t>(in.size());
    const int32_t groupsPerLine = static_cast<int32_t>(rng() % 4);
    // Only full input triples count toward lines. For n = 8 with 2 groups per line, (8 / 3) / 2 =
    // 1 newline, and size = 4 * ((8 + 2) / 3) + 1 = 13. That is "TWFuTWFu\nTWE=" from the fixed
    // cases.
    const int32_t newlines = groupsPerLine > 0 ? (n / 3) / groupsPerLine : 0;
    const int32_t size = 4 * ((n + 2) / 3) + newlines;
    std::string text(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(Spi_B64EncodeText(in.data(), n, text.data(), size, groupsPerLine), size);
    if (size > 0) {
      ASSERT_EQ(Spi_B64EncodeText(in.data(), n, text.data(), size - 1, groupsPerLine), -4);
    }
    std::vector<uint8_t> out(in.size());
    // Decoding with room for exactly n bytes must succeed and skip the newlines.
    ASSERT_EQ(Spi_B64DecodeText(text.data(), size, out.data(), n), n);
    ASSERT_EQ(out, in);
  }
}

}  // namespace
