// The writers from the work form: the host decimal image carries the
// column's value for every pairing of column scale and work-form scale,
// cutting surplus digits with the truncation warning and refusing what its
// magnitude cannot hold; the Oracle writer gives one value one form; the
// Morvane and packed writers at their limits; nothing is written past a
// column.
#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/sdec.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// Checks the decimal writers through their exported entries against expected bytes:
// Mds_SdToHostDec over every pairing of column scale and work-form scale, Mds_SdToOraNum for one
// encoding per value and at its limits, and Mds_SdToZqfDec and Mds_SdToPacked at their limits.
// Each table row names a column, a work form given as digit text with its scale, the expected
// return code, and the expected output as hex or detail text. The loops build both, call the
// writer with a null handle and a fresh feedback record, then compare code, feedback and bytes.
// Comparing a whole column also shows that nothing was written past it.
TEST(HostDecWriter, MagnitudeIsTheValueTimesTenToTheColumnScale) {
  // A row traces one scaling: NUMBER(5,1) given 150 at scale 2 is 1.50, and 1.50 times 10^1 is 15,
  // so the magnitude is 00 00 0F; NUMBER(5,-2) given 1234500 divides down to 12345 (30 39) and
  // expects header precision 7.
  const struct {
    const char* label;
    int16_t p, s;     // the column
    const char* sd;   // the work form's digits
    int scale;        // and scale
    int32_t rc;
    const char* image;  // HostDecStr, or the detail
  } cases[] = {
      {"NUMBER(5,1) 1.5 read as 150/2", 5, 1, "150", 2, 0, "p=5 s=1 n=3 +00 00 0F"},
      {"NUMBER(3,0) 100 read as 1/-2", 3, 0, "1", -2, 0, "p=3 s=0 n=2 +00 64"},
      {"scales equal", 5, 2, "-12345", 2, 0, "p=5 s=2 n=3 -00 30 39"},
      {"fewer fraction digits than the column", 5, 3, "12345", 2, 0, "p=5 s=3 n=3 +01 E2 3A"},
      {"more fraction digits, zero ones", 5, 1, "12340", 2, 0, "p=5 s=1 n=3 +00 04 D2"},
      {"more fraction digits, cut", 5, 1, "12345", 2, 1, "p=5 s=1 n=3 +00 04 D2"},
      {"negative column scale", 5, -2, "1234500", 0, 0, "p=7 s=-2 n=3 +00 30 39"},
      {"negative column scale, digits cut", 5, -2, "1234567", 0, 1, "p=7 s=-2 n=3 +00 30 39"},
      {"negative scales equal", 5, -2, "123", -2, 0, "p=7 s=-2 n=3 +00 00 7B"},
      {"negative column scale, lower work-form scale", 5, -2, "123", -4, 0, "p=7 s=-2 n=3 +00 30 0C"},
      {"FLOAT column of scale 0 loses the fraction", 38, 0, "15", 1, 1, "p=38 s=0 n=16 +" 
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
      {"precision below the scale", 2, 4, "12", 4, 0, "p=4 s=4 n=2 +00 0C"},
      {"a negative value cut to zero is non-negative", 3, 1, "-5", 2, 1, "p=3 s=1 n=2 +00 00"},
      {"zero", 5, 2, "0", 0, 0, "p=5 s=2 n=3 +00 00 00"},
      {"magnitude longer than its field", 3, 0, "100000", 0, 405, ""},
      {"scaling far beyond any field", 10, 140, "1", -200, 405, ""},
      {"precision 146 has no magnitude bytes", 10, 146, "1", 146, 405, ""},
      {"precision beyond the table", 5, 200, "1", 0, 441, "Precision=200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Column col(MDS_CAT_DECIMAL, 25, 22, c.p, c.s);
    const MDS_SDEC sd = Sd(c.sd, c.scale, c.p);
    uint8_t image[102];
    // Filling with 0xAB lets the last loop catch any byte the writer neither cleared nor wrote.
    std::fill(std::begin(image), std::end(image), 0xAB);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_SdToHostDec(nullptr, &sd, image, &col.col, 0, &fb), c.rc);
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_EQ(fb.WCode, c.rc == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    // Codes 0 and 1 both write the value, so the image is compared; from 2 on only the detail is
    // compared, and the host writer leaves MdsWrn empty on a truncation.
    if (c.rc < 2) {
      EXPECT_EQ(HostDecStr(image), c.image);
      EXPECT_STREQ(fb.MdsWrn, "");
    } else {
      EXPECT_STREQ(fb.MdsWrn, c.image);
    }
    // The image is cleared whole and nothing lies beyond it.
    const int used = c.rc < 2 ? 6 + image[4] : 0;
    // Byte 4 is the magnitude length after a 6-byte header, so with n=3 bytes 9 to 101 must be
    // zero; after a failure all 102 must be zero.
    for (int i = used; i < 102; ++i) ASSERT_EQ(image[i], 0) << i;
  }
}

// A negative NUMBER shorter than 20 digits always ends in 102, also when
// the fitting cut it down from 20: the key images compare these bytes, so
// one value has one form.
TEST(OraNumWriter, OneValueOneForm) {
  // NUMBER(38,2) given a 39-digit value at scale 38, -1.234..., is cut to -1.23 with ORADEC. It
  // must match the column given -1.23 exactly: length 4, exponent 3E, the digits 1 and 23 each
  // stored as 101 minus the digit (64, 4E), then terminator 66.
  Column cut(MDS_CAT_DECIMAL, 25, 22, 38, 2);
  const MDS_SDEC twenty = Sd("-123456789012345678901234567890123456789", 38);
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_SdToOraNum(nullptr, &twenty, cut.col.value, &cut.col, 0, 25, &fb), 1);
  EXPECT_STREQ(fb.MdsWrn, "ORADEC");
  Column direct(MDS_CAT_DECIMAL, 25, 22, 38, 2);
  const MDS_SDEC exact = Sd("-123", 2);
  EXPECT_EQ(Mds_SdToOraNum(nullptr, &exact, direct.col.value, &direct.col, 0, 25, &fb), 0);
  EXPECT_EQ(HexOf(cut.buffer.data(), 5), "04 3E 64 4E 66");
  EXPECT_EQ(cut.buffer, direct.buffer);

  // Twenty digits negative: no terminator, length byte 21.
  Column full(MDS_CAT_DECIMAL, 25, 22, 40, 0);
  // Forty digits make twenty base-100 digits, so the length byte is 21 and the last digit 90 is
  // stored as 101 - 90 with nothing after it.
  const MDS_SDEC forty = Sd("-1234567890123456789012345678901234567890", 0);
  EXPECT_EQ(Mds_SdToOraNum(nullptr, &forty, full.col.value, &full.col, 0, 25, &fb), 0);
  EXPECT_EQ(full.buffer[0], 21);
  EXPECT_EQ(full.buffer[21], 101 - 90);
}

// FLOAT(5) given 1.23456 keeps 1.2345 silently, and NUMBER(5,-2) turns 1234567 into 1234500 with
// ORADEC. A value below the exponent's reach is written as zero (01 80); one above it fails and
// leaves the column zero.
TEST(OraNumWriter, Limits) {
  const struct {
    const char* label;
    uint8_t adt;
    int16_t p, s;
    uint16_t valLen;
    const char* sd;
    int scale;
    int32_t rc;
    const char* detail;
    const char* bytes;  // the column after the call
  } cases[] = {
      {"FLOAT keeps P digits silently", 24, 5, 0, 6, "123456", 5, 0, "", "04 C1 02 18 2E 00"},
      {"FLOAT of an even precision drops a units digit", 24, 4, 0, 6, "123456", 5, 0, "",
       "04 C1 02 18 29 00"},
      {"NUMBER(5,-2) keeps hundreds", 25, 5, -2, 6, "1234567", 0, 1, "ORADEC",
       "04 C4 02 18 2E 00"},
      {"NUMBER: every digit below the scale", 25, 5, 2, 6, "1", 3, 1, "ORADEC", "01 80 00 00 00 00"},
      {"NUMBER: below the exponent's reach", 25, 38, 38, 22, "1", 200, 1, "BCDORA",
       "01 80" " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"NUMBER: above the exponent's reach", 25, 38, 0, 22, "1", -200, 441, "BCDORA overflow",
       "00 00" " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"negative: above the exponent's reach", 25, 38, 0, 22, "-1", -200, 441, "BCDORA overflow",
       "00 00" " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"column too short for the value", 25, 5, 1, 3, "15", 1, 405, "", "00 00 00"},
      {"NUMBER(38,1) with 20 digits loses the last one's units digit", 25, 38, 1, 22,
       "123456789012345678901234567890123456789", 2, 1, "ORADEC",
       "15 D3 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 51"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Column col(MDS_CAT_DECIMAL, c.adt, c.valLen, c.p, c.s);
    const MDS_SDEC sd = Sd(c.sd, c.scale, c.p);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_SdToOraNum(nullptr, &sd, col.col.value, &col.col, 0, c.adt, &fb), c.rc);
    EXPECT_STREQ(fb.MdsWrn, c.detail);
    EXPECT_EQ(HexOf(col.buffer), c.bytes);
  }
}

// Traced through the writer: 12.34 into DECIMAL(5,1) has exponent 1 and digits 12, 34, and the odd
// scale drops the units of 34 to give 12, 30 with ZQFDEC. MONEY(5) given 123456 drops the units of
// 56. -0.00001 at scale 2 is cut to zero, written with exponent -64 (C0 FF) and sign 1.
TEST(ZqfDecWriter, Limits) {
  const struct {
    const char* label;
    uint8_t adt;
    int16_t p, s;
    const char* sd;
    int scale;
    int32_t rc;
    const char* detail;
    const char* bytes;  // the first 8 bytes of the column
  } cases[] = {
      {"odd scale drops a units digit", 32, 5, 1, "1234", 2, 1, "ZQFDEC", "01 00 01 00 02 00 0C 1E"},
      {"odd scale, units digit zero", 32, 5, 1, "1230", 2, 0, "", "01 00 01 00 02 00 0C 1E"},
      {"MONEY keeps P digits", 33, 5, 0, "123456", 0, 1, "ZQFDEC", "03 00 01 00 03 00 0C 22"},
      {"below the exponent's reach", 32, 5, 2, "1", 200, 1, "BCDZQF", "C0 FF 01 00 00 00 00 00"},
      {"above the exponent's reach", 32, 5, 2, "1", -130, 441, "BCDZQF overflow",
       "00 00 00 00 00 00 00 00"},
      {"every digit below the scale", 32, 5, 2, "-1", 5, 1, "ZQFDEC", "C0 FF 01 00 00 00 00 00"},
      {"negative", 32, 5, 2, "-12345", 2, 0, "", "02 00 00 00 03 00 01 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Column col(MDS_CAT_DECIMAL, c.adt, 22, c.p, c.s);
    const MDS_SDEC sd = Sd(c.sd, c.scale, c.p);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_SdToZqfDec(nullptr, &sd, col.col.value, &col.col, 0, c.adt, &fb), c.rc);
    EXPECT_STREQ(fb.MdsWrn, c.detail);
    EXPECT_EQ(HexOf(col.buffer.data(), 8), c.bytes);
  }
  // A structure longer than its column is refused and the column kept.
  Column shortCol(MDS_CAT_DECIMAL, 32, 7, 5, 2);
  const MDS_SDEC sd = Sd("12345", 2);
  MDS_FEEDBACK fb = NewFeedback();
  // 123.45 needs the 6-byte header plus three digits, 9 bytes against a 7-byte column, so 405
  // comes before any byte is stored.
  EXPECT_EQ(Mds_SdToZqfDec(nullptr, &sd, shortCol.col.value, &shortCol.col, 0, 32, &fb), 405);
  EXPECT_EQ(HexOf(shortCol.buffer), "00 00 00 00 00 00 00");
}

// Packed columns are p/2+1 bytes with the sign in the last half-byte. NUMBER(3,-2) given 12345
// stores 123, while 123456 would need 1234 and answers 441; even precision 4 leaves the top
// half-byte 0 (01 23 4C).
TEST(PackedWriter, Limits) {
  const struct {
    const char* label;
    int16_t p, s;
    const char* sd;
    int scale;
    int32_t rc;
    const char* bytes;
  } cases[] = {
      {"negative scale drops the low digits", 3, -2, "12345", 0, 0, "12 3C"},
      {"negative scale overflow", 3, -2, "123456", 0, 441, "00 0C"},
      {"largest value", 5, 2, "-99999", 2, 0, "99 99 9D"},
      {"one more", 5, 2, "100000", 2, 441, "00 00 0C"},
      {"value scale negative", 5, 0, "12", -3, 0, "12 00 0C"},
      {"even precision pads", 4, 0, "1234", 0, 0, "01 23 4C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Column col(MDS_CAT_DECIMAL, 21, static_cast<uint16_t>(c.p / 2 + 1), c.p, c.s);
    const MDS_SDEC sd = Sd(c.sd, c.scale, c.p);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_SdToPacked(nullptr, &sd, col.col.value, &col.col, 0, &fb), c.rc);
    EXPECT_EQ(HexOf(col.buffer), c.bytes);
  }
}

}  // namespace
