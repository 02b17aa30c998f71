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

TEST(OracleImages, TimestampsAndIntervalsConvertBothWays) {
  struct Case {
    uint16_t type;
    const char* text;
    std::vector<uint8_t> image;
  };
  const Case kCases[] = {
      {kTimestampType, "0001-01-01 00:00:00.000000000", {100, 101, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {kTimestampType, "2000-02-29 12:34:56.000000001",
       {120, 100, 2, 29, 13, 35, 57, 0, 0, 0, 1}},
      {kTimestampZoneType, "2000-01-01 00:30:00.000000000 -08:00",
       {120, 100, 1, 1, 9, 31, 1, 0, 0, 0, 0, 12, 60}},
      {kYearMonthType, "+5-11", {0x80, 0, 0, 5, 71}},
      {kYearMonthType, "-0-01", {0x80, 0, 0, 0, 59}},
      {kDaySecondType, "+0 00:00:00.000000000", {0x80, 0, 0, 0, 60, 60, 60, 0x80, 0, 0, 0}},
      {kDaySecondType, "-1 00:00:00.000000001",
       {0x7F, 0xFF, 0xFF, 0xFF, 60, 60, 60, 0x7F, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> image(DatetimeImageSize(c.type));
    ASSERT_TRUE(TextToDatetimeImage(c.type, c.text, image));
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(DatetimeImageToText(c.type, c.image), c.text);
  }
  // A byte outside its field, an image cut short, a text of no value.
  EXPECT_EQ(DatetimeImageToText(kTimestampType, std::vector<uint8_t>{120, 100, 13, 1, 1, 1, 1, 0,
                                                                     0, 0, 0}),
            "");
  EXPECT_EQ(DatetimeImageToText(kYearMonthType, std::vector<uint8_t>{0x80, 0, 0}), "");
  std::vector<uint8_t> image(11);
  EXPECT_FALSE(TextToDatetimeImage(kTimestampType, "2000-02-30 00:00:00", image));
  EXPECT_FALSE(TextToDatetimeImage(kDaySecondType, "1 25:00:00", image));
}

}  // namespace
}  // namespace nds::standin::oci
