// The readers into the work form: packed signs by the common convention,
// decimal text laid out by the column (fields cut short by a NUL or an early
// point, negative scales, the column's length as the bound), and values
// whose own bytes claim more than their format or column holds, refused with
// the nearest code instead of read.
#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/sdec.h"

using namespace std::string_literals;

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// A column holding `bytes` at the start of a buffer of exactly `valLen`
// bytes, so that a read past it is caught.
struct Held {
  // Only the first valLen bytes of the case are copied, so a case whose bytes claim more than its
  // column (such as a length byte past the column) still leaves just the column's own bytes in the
  // buffer.
  Held(uint8_t adt, int16_t p, int16_t s, uint16_t valLen, const Bytes& bytes)
      : c(MDS_CAT_DECIMAL, adt, valLen, p, s) {
    std::copy(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), valLen),
              c.buffer.begin());
  }
  Column c;
};

using Reader = int32_t (*)(MDS_CTL_HDL*, const uint8_t*, MDS_SDEC*, const MDS_RRS_COL*, uint32_t,
                           MDS_FEEDBACK*);

// The readers ignore the control handle and the trailing flags argument, so nullptr and 0 stand
// there; the value is the column's own pointer, the bytes Held placed.
int32_t Read(Reader reader, Held& h, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  return reader(nullptr, h.c.col.value, sd, &h.c.col, 0, fb);
}

// With P = 3 and S = 1 the field is 3 / 2 + 1 = 2 bytes: half-bytes 1, 2, 3, then the sign under
// test, so every accepted sign reads 123 at scale 1; 0 and 9 fall to SignOf's default and give 443
// with the half-byte in the detail.
TEST(PackedReader, SignHalfBytesByTheCommonConvention) {
  const struct {
    uint8_t half;
    int32_t rc;
    const char* result;  // SdStr, or the detail
  } cases[] = {
      {0xA, 0, "+123/1"}, {0xB, 0, "-123/1"}, {0xC, 0, "+123/1"},
      {0xD, 0, "-123/1"}, {0xE, 0, "+123/1"}, {0xF, 0, "+123/1"},
      {0x0, 443, "Bad sign=0"}, {0x9, 443, "Bad sign=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.half);
    // 0x30 | half puts the digit 3 in the high half of the last byte and the sign under test in
    // the low half.
    Held h(21, 3, 1, 2, {0x12, static_cast<uint8_t>(0x30 | c.half)});
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    EXPECT_EQ(Read(Mds_PackedToSd, h, &sd, &fb), c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
  }
}

// Traces: 0x1A carries the half-byte 10 and 0xFC the half-byte 15, both over 9. For P = 4 the
// field is 3 bytes and first = 2 * 3 - 1 - 4 = 1, so half-byte 0 (the F pad) is never read. P = 5
// needs 3 bytes against a valLen of 2, hence 407 with ValLen=3.
TEST(PackedReader, DigitsAboveNineAndFieldsLongerThanTheColumnAreRefused) {
  const struct {
    const char* label;
    int16_t p, s;
    uint16_t valLen;
    Bytes bytes;
    int32_t rc;
    const char* result;
  } cases[] = {
      {"A as a digit", 3, 0, 2, {0x1A, 0x3C}, 443, "Bad digit=10"},
      {"F as the last digit", 3, 0, 2, {0x12, 0xFC}, 443, "Bad digit=15"},
      {"even precision: the pad is no digit", 4, 2, 3, {0xF1, 0x23, 0x4C}, 0, "+1234/2"},
      {"negative zero reads as zero", 5, 2, 3, {0x00, 0x00, 0x0D}, 0, "+0/0"},
      {"negative scale", 3, -2, 2, {0x12, 0x3D}, 0, "-123/-2"},
      {"field past the column", 5, 0, 2, {0x12, 0x34}, 407, " ValLen=3"},
      {"negative precision", -1, 0, 2, {0x0C}, 441, "Precision=-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Held h(21, c.p, c.s, c.valLen, c.bytes);
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    EXPECT_EQ(Read(Mds_PackedToSd, h, &sd, &fb), c.rc);
    // The failure code must be stored in the feedback as well as returned.
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
    // The read value takes its precision from the column, not from the digits read.
    if (c.rc == 0) {
      EXPECT_EQ(sd.precision, c.p);
    }
  }
}

// The text is read within the column's value length and by the column's
// layout; a NUL or the text's end leaves the missing fraction digits as
// zeros, a point inside the integer field ends the integer part there.
TEST(DecTextReader, LaysTheTextOutByTheColumn) {
  // Traces: "+0.123" with P = 5, S = 3 has a two-character integer field, whose point ends it,
  // then reads the three fraction digits 123. "+05" and NULs with P = 5, S = 2 read 5 and the NUL
  // ends the digits, so two zero fraction digits make 500 at scale 2. With a negative scale
  // integerEnd is the whole rest, so "+123000" is read whole. The last case fills the
  // 510-character integer field with nines, and its first fraction digit is digit 511.
  const struct {
    const char* label;
    int16_t p, s;
    std::string text;  // the column value, exactly valLen bytes
    int32_t rc;
    std::string result;
  } cases[] = {
      {"full field", 7, 2, "+00012.50", 0, "+1250/2"},
      {"blank sign", 5, 2, " 123.45", 0, "+12345/2"},
      {"no sign character", 5, 2, "123.45\0"s, 0, "+12345/2"},
      {"NUL after the point keeps the scale", 5, 2, "+005.\0\0"s, 0, "+500/2"},
      {"NUL inside the fraction", 5, 2, "+005.1\0"s, 0, "+510/2"},
      {"NUL inside the integer field", 5, 2, "+05\0\0\0\0"s, 0, "+500/2"},
      {"point inside the integer field", 5, 3, "+0.123", 0, "+123/3"},
      {"zero fraction only", 5, 2, "-000.05", 0, "-5/2"},
      {"zero scale: no point", 3, 0, "+123\0"s, 0, "+123/0"},
      // With a negative scale every character after the sign is a digit of
      // the integer part, and the scale is S.
      {"negative scale: every character a digit", 3, -1, "+0120", 0, "+120/-1"},
      {"negative scale, negative value", 3, -2, "-1200", 0, "-1200/-2"},
      {"negative scale: a text longer than P - S is read whole", 3, -2, "+123000", 0,
       "+123000/-2"},
      {"negative scale: 123 hundreds", 5, -2, "+00123", 0, "+123/-2"},
      {"bad character", 5, 2, "+1x3.45", 443, "Bad char=x"},
      {"bad fraction character", 5, 2, "+123.4-", 443, "Bad char=-"},
      {"as many digits as a work form holds", 510, 0, "+" + std::string(510, '9'), 0,
       "+" + std::string(510, '9') + "/0"},
      {"leading zeros are not counted", 520, 0, "+" + std::string(10, '0') + std::string(510, '9'),
       0, "+" + std::string(510, '9') + "/0"},
      {"one digit more than a work form holds", 511, 0, "+" + std::string(511, '9'), 443,
       "Too many digits=511"},
      {"the one digit more in the fraction", 512, 2, "+" + std::string(510, '9') + ".99", 443,
       "Too many digits=511"},
  };
  // The column's length is the text's length, so valLen is both the text and the bound the reader
  // gets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Column col(MDS_CAT_DECIMAL, 22, static_cast<uint16_t>(c.text.size()), c.p, c.s);
    std::copy(c.text.begin(), c.text.end(), col.buffer.begin());
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    EXPECT_EQ(Mds_DecStrToSd(nullptr, reinterpret_cast<const char*>(col.col.value),
                             col.col.valLen, &sd, &col.col, 0, &fb),
              c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
  }
}

// A text length beyond the column's value is never followed: the converter
// passes the column's length, and the reader stops at the length it is
// given whatever the layout asks for.
TEST(DecTextReader, ReadsNoFurtherThanTheLengthGiven) {
  // With valLen 4, P = 5 and S = 2 the integer field is the 3 characters after the sign, "123"; no
  // separator is left, and both fraction digits come from the text's end as zeros, giving 12300 at
  // scale 2.
  Column col(MDS_CAT_DECIMAL, 22, 4, 5, 2);  // a text shorter than P + 2: 123.00
  const std::string text = "+123";
  std::copy(text.begin(), text.end(), col.buffer.begin());
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SDEC sd{};
  EXPECT_EQ(Mds_DecStrToSd(nullptr, reinterpret_cast<const char*>(col.col.value), 4, &sd,
                           &col.col, 0, &fb),
            0);
  EXPECT_EQ(SdStr(sd), "+12300/2");
}

// Traces: "1.5" has exponent 0xC1, so e = 0, and digits 0x02 - 1 = 1 and 0x33 - 1 = 50, scale 2 *
// (2 - 1 - 0) = 2, giving 150/2. "100" has e = 1 and one digit 1, scale 2 * (0 - 1) = -2. 102 ends
// a negative mantissa only after its first byte, so as the first byte it reads 101 - 102 = -1.
// Length 0x16 = 22 exceeds 21 and is reported as ValLen=23.
TEST(OraNumReader, DigitAndLengthBytesOutsideTheFormatAreRefused) {
  const struct {
    const char* label;
    uint16_t valLen;
    Bytes bytes;
    int32_t rc;
    const char* result;
  } cases[] = {
      {"1.5", 6, {0x03, 0xC1, 0x02, 0x33}, 0, "+150/2"},
      {"-1.5", 6, {0x04, 0x3E, 0x64, 0x33, 0x66}, 0, "-150/2"},
      {"100", 6, {0x02, 0xC2, 0x02}, 0, "+1/-2"},
      {"-100", 6, {0x03, 0x3D, 0x64, 0x66}, 0, "-1/-2"},
      {"negative without terminator", 6, {0x03, 0x3E, 0x64, 0x33}, 0, "-150/2"},
      {"positive digit byte 0", 6, {0x02, 0xC1, 0x00}, 443, "Bad digit=-1"},
      {"positive digit byte 101", 6, {0x02, 0xC1, 0x65}, 443, "Bad digit=100"},
      {"negative digit byte 1", 6, {0x03, 0x3E, 0x01, 0x66}, 443, "Bad digit=100"},
      {"negative first byte 102", 6, {0x02, 0x3E, 0x66}, 443, "Bad digit=-1"},
      {"length past the column", 4, {0x04, 0xC1, 0x02, 0x03}, 407, " ValLen=5"},
      {"length past the format", 30, {0x16, 0xC1}, 407, " ValLen=23"},
      {"length 0", 6, {0x00}, 407, " ValLen=1"},
      {"one byte that is not zero", 6, {0x01, 0x00}, 407, " ValLen=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The column's precision 10 and scale 2 do not shape this read: the bytes alone give the
    // digits and scale.
    Held h(25, 10, 2, c.valLen, c.bytes);
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    EXPECT_EQ(Read(Mds_OraNumToSd, h, &sd, &fb), c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
  }
}

// The two structures differ in two ways the cases exercise. The Sybase reader takes the precision
// from the column and treats any non-zero sign byte as negative. The SQL Server reader takes the
// precision from the value's first byte and treats any sign byte other than 1 as negative, and it
// reads its scale byte as signed, so 0xFE is scale -2.
TEST(NumericStructReaders, PrecisionBytesAreCheckedBeforeUse) {
  const struct {
    const char* label;
    uint8_t adt;
    int16_t p, s;
    uint16_t valLen;
    Bytes bytes;
    int32_t rc;
    const char* result;
  } cases[] = {
      {"Sybase -123.45", 26, 5, 2, 6, {0x05, 0x02, 0x01, 0x00, 0x30, 0x39}, 0, "-12345/2"},
      {"Sybase magnitude past the column", 26, 10, 2, 6, {0x0A, 0x02, 0x00}, 407, " ValLen=8"},
      {"Sybase column precision beyond the table", 26, 148, 0, 70, {}, 441, "Precision=148"},
      {"SQL Server -123.45", 29, 5, 2, 19, {0x05, 0x02, 0x00, 0x39, 0x30}, 0, "-12345/2"},
      {"SQL Server signed scale", 29, 5, 0, 19, {0x05, 0xFE, 0x01, 0x39, 0x30}, 0, "+12345/-2"},
      {"SQL Server precision 148", 29, 38, 0, 19, {0x94, 0x00, 0x01, 0x01}, 441, "Precision=148"},
      {"SQL Server precision 147 has no magnitude", 29, 38, 0, 19, {0x93, 0x00, 0x01, 0x01}, 0,
       "+0/0"},
      {"SQL Server 38 digits read 16 bytes", 29, 38, 0, 19,
       Hex("26 00 01 FF FF FF FF 3F 22 8A 09 7A C4 86 5A A8 4C 3B 4B"), 0,
       "+99999999999999999999999999999999999999/0"},
      {"SQL Server structure past the column", 29, 5, 0, 18, {0x05}, 407, " ValLen=19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Held h(c.adt, c.p, c.s, c.valLen, c.bytes);
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    // ADT 26 picks the Sybase reader, 29 the SQL Server one.
    EXPECT_EQ(Read(c.adt == 26 ? Mds_SybNumToSd : Mds_MssNumToSd, h, &sd, &fb), c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
    if (c.rc == 0) {
      EXPECT_EQ(sd.precision, c.p);
    }
  }
}

// The lambda builds the structure under test: three little-endian 16-bit fields, e, sign and n in
// that order, then one byte per digit. A case may list fewer digit bytes than n claims, as the one
// past the column does.
TEST(ZqfDecReader, CountsAndDigitsOutsideTheStructureAreRefused) {
  auto zqf = [](int16_t e, int16_t sign, int16_t n, Bytes digits) {
    Bytes b(6);
    spi::PutLE16(&b[0], static_cast<uint16_t>(e));
    spi::PutLE16(&b[2], static_cast<uint16_t>(sign));
    spi::PutLE16(&b[4], static_cast<uint16_t>(n));
    b.insert(b.end(), digits.begin(), digits.end());
    return b;
  };
  const struct {
    const char* label;
    uint16_t valLen;
    Bytes bytes;
    int32_t rc;
    const char* result;
  } cases[] = {
      {"123.45", 22, zqf(2, 1, 3, {1, 23, 45}), 0, "+12345/2"},
      {"-0.0012", 22, zqf(-1, 0, 1, {12}), 0, "-12/4"},
      {"zero", 22, zqf(-64, 1, 0, {}), 0, "+0/0"},
      {"leading zero digit dropped", 22, zqf(2, 1, 2, {0, 7}), 0, "+7/0"},
      {"digit 100", 22, zqf(1, 1, 1, {100}), 443, "Bad digit=100"},
      {"count 17", 30, zqf(1, 1, 17, Bytes(17, 1)), 407, " Digits=17"},
      {"count -1", 22, zqf(1, 1, -1, {}), 407, " Digits=-1"},
      {"digits past the column", 8, zqf(1, 1, 3, {1, 2}), 407, " ValLen=9"},
  };
  // Each reader is given the same column precision 10 and scale 2; only valLen varies, so the
  // refusals come from the value's own fields and the column's length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Held h(32, 10, 2, c.valLen, c.bytes);
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SDEC sd{};
    EXPECT_EQ(Read(Mds_ZqfDecToSd, h, &sd, &fb), c.rc);
    EXPECT_EQ(c.rc == 0 ? SdStr(sd) : std::string(fb.MdsWrn), c.result);
  }
}

// Each entry check is made before any byte of the value is read. A null feedback gives 11. So does
// a feedback not made by NewFeedback, which is left untouched. A null column or a null value gives
// 10, with the missing argument named in the detail.
TEST(Readers, EntryChecks) {
  Column col(MDS_CAT_DECIMAL, 21, 2, 3, 0);
  MDS_SDEC sd{};
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_PackedToSd(nullptr, col.col.value, &sd, &col.col, 0, nullptr), 11);
  MDS_FEEDBACK foreign{};
  EXPECT_EQ(Mds_PackedToSd(nullptr, col.col.value, &sd, &col.col, 0, &foreign), 11);
  EXPECT_EQ(foreign.RCode, 0);
  EXPECT_EQ(Mds_PackedToSd(nullptr, col.col.value, &sd, nullptr, 0, &fb), 10);
  EXPECT_STREQ(fb.MdsWrn, " MDS_RRS_COL");
  EXPECT_EQ(Mds_OraNumToSd(nullptr, nullptr, &sd, &col.col, 0, &fb), 10);
  EXPECT_STREQ(fb.MdsWrn, " InpValue");
  // A successful read must clear the return code, the warning code and the detail that an earlier
  // call left in the feedback.
  fb = spi::testing::StaleFeedback();
  col.buffer = {0x12, 0x3C};
  col.col.value = col.buffer.data();
  EXPECT_EQ(Mds_PackedToSd(nullptr, col.col.value, &sd, &col.col, 0, &fb), 0);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_EQ(fb.WCode, 0);
  EXPECT_STREQ(fb.MdsWrn, "");
}

}  // namespace
