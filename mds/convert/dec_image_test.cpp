// The decimal image and its text: parsing fitted to the image's precision
// and scale or taking the text's own, the precision byte checked against the
// magnitude-length table, magnitudes that do not fit refused; the text of an
// image with each flag, and areas too small answered with the required size
// first.
#include "mds/convert/dec_image.h"

#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/mag_len.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// Each image is prefilled with 0xAB so that bytes left unwritten are visible.
TEST(DecTextToImage, FitsToTheImageOrTakesTheText) {
  const struct {
    const char* label;
    uint8_t p, s;
    std::string text;
    int32_t rc;
    // For a failure, the expected MdsWrn detail; an empty string on success skips the byte check.
    const char* result;  // the image's bytes, or the detail
  } cases[] = {
      {"precision 0 takes the text's", 0, 0, "123.45", 0, "05 02 00 00 30 39"},
      {"the same precision and scale", 5, 2, "-123.45", 0, "05 02 01 00 30 39"},
      {"more fraction digits", 7, 3, "123.45", 0, "07 03 00 01 E2 3A"},
      {"fewer fraction digits: cut", 5, 1, "123.45", 1, "05 01 00 00 04 D2"},
      {"too many digits", 3, 2, "123.45", 441, "TooManyDigits=5"},
      {"negative zero", 3, 2, "-0.00", 0, "03 02 00 00 00"},
      {"leading zeros and a sign at the end", 4, 1, "  007.5-", 0, "04 01 01 00 4B"},
      {"precision beyond the table", 148, 0, "1", 441, "Precision=148"},
      {"precision without magnitude bytes", 146, 0, "1", 405, ""},
      {"zero needs no magnitude byte", 146, 0, "0", 0, "92 00 00"},
      {"144 digits", 0, 0, std::string(144, '9'), 0, ""},
      {"145 digits", 0, 0, std::string(145, '9'), 443, "Too many digits=145"},
      {"bad character", 5, 2, "12;5", 443, "Bad char=;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint8_t image[64];
    std::fill(std::begin(image), std::end(image), 0xAB);
    image[0] = c.p;
    image[1] = c.s;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_DecTextToImage(nullptr, c.text.c_str(), image, &fb), c.rc);
    EXPECT_EQ(fb.RCode, c.rc);
    // Answers of 2 and above are failures; these must leave the sign byte at 0xAB, since the
    // header is written only after every check.
    if (c.rc >= 2) {
      EXPECT_STREQ(fb.MdsWrn, c.result);
      EXPECT_EQ(image[2], 0xAB);  // unwritten
      continue;
    }
    EXPECT_EQ(fb.WCode, c.rc == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    if (*c.result != '\0') {
      // Compared length is 3 plus the magnitude length of the precision byte after the call, which
      // for precision 0 is the text's own.
      EXPECT_EQ(HexOf(image, 3 + mds::convert::kMagLen[image[0]]), c.result);
    }
  }
}

// Each area is prefilled with '#', and `size` is the area size passed. The flags are 1 sign
// always, 2 minus only, 4 point and 8 groups.
TEST(ImageToDecText, FlagsAndSizes) {
  const struct {
    const char* label;
    const char* image;
    uint32_t size;
    uint32_t flags;
    int32_t rc;
    const char* result;  // the text, or the detail
  } cases[] = {
      {"sign always, point", "05 02 01 00 30 39", 20, 1 | 4, 0, "-123.45"},
      {"sign always, positive", "05 02 00 00 30 39", 20, 1, 0, "+12345"},
      {"minus only, positive", "05 02 00 00 30 39", 20, 2 | 4, 0, "123.45"},
      {"minus only, negative", "05 02 01 00 30 39", 20, 2 | 4, 0, "-123.45"},
      {"groups", "07 00 00 12 D6 87", 20, 4 | 8, 0, "1,234,567"},
      {"fraction only", "03 02 00 00 05", 20, 4, 0, ".05"},
      {"zero", "03 02 01 00 00", 20, 1 | 4, 0, "+.00"},
      {"exactly the estimate", "05 02 01 00 30 39", 9, 1 | 4, 0, "-123.45"},
      {"one short of the estimate", "05 02 01 00 30 39", 8, 1 | 4, 442, "ReqSize=9 InpSize=8"},
      {"the estimate falls short of a long scale", "01 0A 00 05", 5, 4, 442,
       "ReqSize=12 InpSize=5"},
      {"precision beyond the table", "C8 00 00 01", 20, 0, 441, "Precision=200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes image = Hex(c.image);
    // Padded with zeros to 64 bytes so every magnitude read stays inside the vector.
    image.resize(64, 0);
    char area[64];
    std::fill(std::begin(area), std::end(area), '#');
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_ImageToDecText(nullptr, area, c.size, image.data(), c.flags, &fb), c.rc);
    EXPECT_EQ(fb.RCode, c.rc);
    if (c.rc == 0) {
      EXPECT_STREQ(area, c.result);
    } else {
      EXPECT_STREQ(fb.MdsWrn, c.result);
      // The byte just past the passed size must stay '#', showing a refusal writes nothing beyond
      // the area.
      EXPECT_EQ(area[c.size], '#');  // nothing past the area
    }
  }
}

}  // namespace
