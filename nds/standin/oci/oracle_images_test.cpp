// The NUMBER and DATE images against the bytes the client's documentation
// gives for them, both ways.
#include <gtest/gtest.h>

#include <vector>

#include "nds/standin/oci/oracle_images.h"

namespace nds::standin::oci {
namespace {

TEST(OracleImages, NumbersConvertBothWays) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;  // without the length byte
  };
  const Case kCases[] = {
      {"0", {0x80}},
      {"1", {0xC1, 0x02}},
      {"100", {0xC2, 0x02}},
      {"123.45", {0xC2, 0x02, 0x18, 0x2E}},
      {"0.5", {0xC0, 0x33}},
      {"0.001", {0xBF, 0x0B}},
      {"-1", {0x3E, 0x64, 0x66}},
      {"-123.45", {0x3D, 0x64, 0x4E, 0x38, 0x66}},
      {"99999999999", {0xC6, 0x0A, 0x64, 0x64, 0x64, 0x64, 0x64}},
  };
  for (const Case& c : kCases) {
    const auto image = TextToNumberImage(c.text);
    ASSERT_TRUE(image.has_value()) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(image->begin() + 1, image->begin() + 1 + (*image)[0]), c.bytes)
        << c.text;
    EXPECT_EQ(NumberImageToText(*image), c.text);
  }
  // As SQLite prints numbers.
  EXPECT_EQ(NumberImageToText(*TextToNumberImage("1.5e+20")), "150000000000000000000");
  EXPECT_EQ(NumberImageToText(*TextToNumberImage("2.5E-3")), "0.0025");
  EXPECT_EQ(NumberImageToText(*TextToNumberImage("007.50")), "7.5");
  EXPECT_FALSE(TextToNumberImage("abc").has_value());
  EXPECT_FALSE(TextToNumberImage("1e300").has_value());
  EXPECT_EQ(NumberImageToText(std::vector<uint8_t>{5, 0xC1}), "");  // cut short
}

TEST(OracleImages, DatesConvertBothWays) {
  const auto image = DateImage(2026, 12, 15, 19, 55, 0);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()),
            (std::vector<uint8_t>{120, 126, 12, 15, 20, 56, 1}));
  EXPECT_EQ(DateImageToText(image), "2026-12-15 19:55:00");
  EXPECT_EQ(DateImageToText(std::vector<uint8_t>{1, 2, 3}), "");
}

}  // namespace
}  // namespace nds::standin::oci
