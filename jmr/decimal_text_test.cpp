// The text images of stored decimals and big integers: the texts
// themselves, and what the store's decimal text reader makes of them, which
// must be the Java value truncated toward zero to the column's scale.
#include "jmr/decimal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/sdec.h"

namespace jmr {
namespace {

using mds::convert::testing::Column;
using spi::testing::NewFeedback;
using mds::convert::testing::SdStr;

std::string TextOf(const MDS_HOST_DECTEXT& image) { return std::string(image.text); }

// What the store reads from the image into a decimal column of (P, S).
std::string StoreReads(const MDS_HOST_DECTEXT& image, int16_t p, int16_t s) {
  Column col(MDS_CAT_DECIMAL, 22, 64, p, s);
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SDEC sd{};
  const int32_t rc = Mds_DecStrToSd(nullptr, image.text, image.textLength, &sd, &col.col, 0, &fb);
  return rc == 0 ? SdStr(sd) : "rc " + std::to_string(rc) + " " + fb.MdsWrn;
}

TEST(DecimalText, BuildsTheColumnLayoutOfTheJavaValue) {
  const struct {
    const char* label;
    const char* digits;
    int32_t p, s;
    bool negative;
    int16_t colP, colS;
    TextBuild result;
    const char* text;
    int length;
    const char* stored;  // the store's reading: unscaled digits / column scale
  } cases[] = {
      // The examples the text form comes from.
      {"all digits fit", "12345", 5, 2, false, 5, 2, TextBuild::kExact, "+123.45", 7, "+12345/2"},
      {"fraction digits absent", "5", 1, 0, false, 5, 2, TextBuild::kExact, "+005.", 7, "+500/2"},
      {"integer column drops the fraction", "12345", 5, 2, false, 5, 0,
       TextBuild::kDroppedDigits, "+00123", 6, "+123/0"},
      {"negative scale counts hundreds", "12345", 5, 0, false, 5, -2, TextBuild::kDroppedDigits,
       "+123", 4, "+123/-2"},
      {"scale equals precision", "005", 3, 3, false, 3, 3, TextBuild::kExact, "+.005", 5,
       "+5/3"},
      // The value is the number Java passed, never its digits by position.
      {"one digit at scale 3 is 0.005", "5", 1, 3, false, 3, 3, TextBuild::kExact, "+.005", 5,
       "+5/3"},
      {"123.45 at scale -2 is one hundred", "12345", 5, 2, false, 5, -2,
       TextBuild::kDroppedDigits, "+1", 2, "+1/-2"},
      {"45 at scale -2 is zero hundreds", "45", 2, 0, false, 5, -2, TextBuild::kDroppedDigits,
       "+0", 2, "+0/0"},
      {"zero fraction digits dropped silently", "12300", 5, 2, false, 5, 0, TextBuild::kExact,
       "+00123", 6, "+123/0"},
      {"negative value", "12345", 5, 2, true, 7, 3, TextBuild::kExact, "-0123.45", 9,
       "-123450/3"},
      {"Java negative scale", "12", 2, -3, false, 7, 2, TextBuild::kExact, "+12000.", 9,
       "+1200000/2"},
      {"precision below the scale", "12", 2, 4, false, 2, 4, TextBuild::kExact, "+.0012", 6,
       "+12/4"},
      {"precision below the scale, digits dropped", "123", 3, 5, false, 2, 4,
       TextBuild::kDroppedDigits, "+.0012", 6, "+12/4"},
      {"zero", "0", 1, 0, false, 5, 2, TextBuild::kExact, "+000.", 7, "+0/0"},
      {"missing Java digits count as zeros", "12", 4, 0, false, 5, 0, TextBuild::kExact,
       "+01200", 6, "+1200/0"},
      {"only the first p digits", "12345", 2, 0, false, 5, 0, TextBuild::kExact, "+00012", 6,
       "+12/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MDS_HOST_DECTEXT image;
    ASSERT_EQ(BuildDecimalText(c.digits, c.p, c.s, c.negative, c.colP, c.colS, &image), c.result);
    EXPECT_EQ(TextOf(image), c.text);
    EXPECT_EQ(image.textLength, c.length);
    EXPECT_EQ(image.precision, c.colP);
    EXPECT_EQ(image.scale, c.colS);
    EXPECT_EQ(image.sign, c.negative ? 0 : 1);
    EXPECT_EQ(StoreReads(image, c.colP, c.colS), c.stored);
  }
}

TEST(DecimalText, RefusesWhatTheColumnCannotHoldAndBadPrecisions) {
  const struct {
    const char* label;
    const char* digits;
    int32_t p, s;
    int16_t colP, colS;
    TextBuild result;
  } cases[] = {
      {"123456 into (5, 0)", "123456", 6, 0, 5, 0, TextBuild::kTooLarge},
      {"12.5 into (3, 3)", "125", 3, 1, 3, 3, TextBuild::kTooLarge},
      {"1 into (3, 3)", "1", 1, 0, 3, 3, TextBuild::kTooLarge},
      {"0.012 into (2, 4)", "12", 2, 3, 2, 4, TextBuild::kTooLarge},
      {"1234500 into (4, -2)", "1234500", 7, 0, 4, -2, TextBuild::kTooLarge},
      {"Java negative scale too large", "1", 1, -5, 5, 0, TextBuild::kTooLarge},
      {"precision 243", "1", 243, 0, 5, 0, TextBuild::kBadPrecision},
      {"precision -1", "1", -1, 0, 5, 0, TextBuild::kBadPrecision},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MDS_HOST_DECTEXT image;
    EXPECT_EQ(BuildDecimalText(c.digits, c.p, c.s, false, c.colP, c.colS, &image), c.result);
  }
  // A Java precision of 242 is taken when the value fits.
  MDS_HOST_DECTEXT image;
  EXPECT_EQ(BuildDecimalText(std::string(242, '0') + "", 242, 0, false, 38, 0, &image),
            TextBuild::kExact);
  EXPECT_EQ(StoreReads(image, 38, 0), "+0/0");
}

TEST(IntegerText, SignDigitsAndNul) {
  MDS_HOST_DECTEXT image;
  ASSERT_EQ(BuildIntegerText("9223372036854775808", 19, true, &image), TextBuild::kExact);
  EXPECT_EQ(TextOf(image), "-9223372036854775808");
  EXPECT_EQ(image.textLength, 20);
  EXPECT_EQ(image.precision, 19);
  EXPECT_EQ(image.scale, 0);
  EXPECT_EQ(image.sign, 0);

  ASSERT_EQ(BuildIntegerText("1", 1, false, &image), TextBuild::kExact);
  EXPECT_EQ(TextOf(image), "+1");
  EXPECT_EQ(image.sign, 1);

  // The sign, 240 digits and the NUL fill the text area; more cannot go in.
  EXPECT_EQ(BuildIntegerText(std::string(240, '9'), 240, false, &image), TextBuild::kExact);
  EXPECT_EQ(BuildIntegerText(std::string(241, '9'), 241, false, &image),
            TextBuild::kBadPrecision);
  EXPECT_EQ(BuildIntegerText("1", -1, false, &image), TextBuild::kBadPrecision);
}

}  // namespace
}  // namespace jmr
