// The decimal converters: which column and host ADTs pair, what a route
// needs from the request, and the routes whose answers the format tables do
// not show: the Sybase numeric written at the column's precision, the text
// column bounded by its length, money and the SQL Server structure at their
// limits, and a truncation's detail as the dispatcher's message builder
// folds it in.
#include "mds/convert/img_cvt_dec.h"

#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/sdec.h"
#include "spi/feedback.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

TEST(ImgCvtDec, PairsEachDecimalColumnWithTheHostDecimalImageOnly) {
  const struct {
    bool toHost;
    uint8_t inCat, inAdt, outCat, outAdt;
    const char* detail;
  } cases[] = {
      {true, 3, 23, 28, 220, " Cat=3 InpAdt=23"},
      {true, 3, 36, 28, 220, " Cat=3 InpAdt=36"},
      {true, 1, 21, 28, 220, " Cat=1 InpAdt=21"},
      {true, 3, 21, 28, 221, " Cat=28 OutAdt=221"},
      {true, 3, 25, 28, 227, " Cat=28 OutAdt=227"},
      {true, 3, 25, 5, 220, " Cat=5 OutAdt=220"},
      {false, 28, 220, 3, 21, " Cat=28 InpAdt=220"},
      {false, 28, 228, 3, 21, " Cat=28 InpAdt=228"},
      {false, 28, 221, 3, 23, " Cat=3 OutAdt=23"},
      {false, 28, 221, 1, 4, " Cat=1 OutAdt=4"},
      {false, 28, 221, 3, 20, " Cat=3 OutAdt=20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    MDS_IMG_CVTDESC req{};
    MDS_FEEDBACK fb = NewFeedback();
    const uint32_t word = mds::convert::CvtWord(c.inCat, c.inAdt, c.outCat, c.outAdt);
    const int32_t rc = c.toHost ? Mds_ImgCvtDec(nullptr, &req, word, &fb, 0)
                                : Mds_ImgCvtDecFromHost(nullptr, &req, word, &fb, 0);
    EXPECT_EQ(rc, 403);
    EXPECT_EQ(fb.RCode, 403);
    EXPECT_STREQ(fb.MdsWrn, c.detail);
    EXPECT_STREQ(fb.MdsTxt, "");  // the dispatcher builds the line
  }
}

// Without a descriptor (mode 2 on the column side) only the routes that
// take nothing from the column run.
TEST(ImgCvtDec, RoutesWithoutTheColumnDescriptor) {
  const struct {
    bool toHost;
    uint8_t adt;
    int32_t rc;
  } cases[] = {
      {true, 21, 10}, {true, 22, 10}, {true, 25, 10}, {true, 26, 10}, {true, 27, 10},
      {true, 32, 10}, {true, 29, 0},  {true, 35, 0},  {false, 21, 10}, {false, 22, 10},
      {false, 26, 10}, {false, 32, 10}, {false, 27, 0}, {false, 31, 0}, {false, 29, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt) + (c.toHost ? " to host" : " from host"));
    uint8_t column[32] = {0x05, 0x02, 0x01, 0x39, 0x30};
    Bytes text = HostTextImage(5, 2, "+123.45");
    uint8_t host[102];
    MDS_IMG_CVTDESC req{};
    req.FmtId = MDS_IMG_CVTDESC_FMTID;
    req.IModeId = 2;
    req.OModeId = 2;
    req.InpValue = c.toHost ? static_cast<void*>(column) : text.data();
    req.OutValue = c.toHost ? static_cast<void*>(host) : column;
    MDS_FEEDBACK fb = NewFeedback();
    const int32_t rc =
        c.toHost ? Mds_ImgCvtDec(nullptr, &req, mds::convert::CvtWord(3, c.adt, 28, 220), &fb, 0)
                 : Mds_ImgCvtDecFromHost(nullptr, &req, mds::convert::CvtWord(28, 221, 3, c.adt),
                                         &fb, 0);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 10) {
      EXPECT_STREQ(fb.MdsWrn, " MDS_RRS_COL");
    }
  }
}

TEST(ImgCvtDec, MissingValuesAreNamed) {
  CvtInstance inst;
  Column c(MDS_CAT_DECIMAL, 21, 2, 3, 0);
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, c, 220, nullptr, &fb), 10);
  EXPECT_STREQ(fb.MdsWrn, " OutValue");
  c.col.value = nullptr;
  uint8_t host[102];
  EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, c, 220, host, &fb), 10);
  EXPECT_STREQ(fb.MdsWrn, " InpValue");
}

// Written at the column's precision and scale, so that reading the column
// back gives the value written, whatever the row held before.
TEST(ImgCvtDec, SybaseNumericTakesTheColumnsPrecisionAndScale) {
  CvtInstance inst;
  for (const Bytes& before : {Bytes(6, 0), Hex("01 00 00 07 00 00"), Hex("FF FF FF FF FF FF")}) {
    SCOPED_TRACE(HexOf(before));
    Column c(MDS_CAT_DECIMAL, 26, 6, 7, 2);
    c.buffer = before;
    c.col.value = c.buffer.data();
    Bytes host = HostTextImage(7, 2, "+00000.05");
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), c, &fb), 0);
    EXPECT_EQ(HexOf(c.buffer), "07 02 00 00 00 05");
    MDS_SDEC sd{};
    ASSERT_EQ(Mds_SybNumToSd(inst.hdl(), c.col.value, &sd, &c.col, 0, &fb), 0);
    EXPECT_EQ(SdStr(sd), "+5/2");
  }
  // A text beyond the column's precision is refused and the column kept.
  Column c(MDS_CAT_DECIMAL, 26, 6, 7, 2);
  Bytes host = HostTextImage(7, 2, "+123456.00");
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), c, &fb), 441);
  EXPECT_STREQ(fb.MdsWrn, "TooManyDigits=8");
  EXPECT_EQ(HexOf(c.buffer), "00 00 00 00 00 00");
}

TEST(ImgCvtDec, TextColumnIsBoundedByItsLength) {
  CvtInstance inst;
  // Written: the text, then the rest of the column cleared.
  Column c(MDS_CAT_DECIMAL, 22, 7, 5, 2);
  std::fill(c.buffer.begin(), c.buffer.end(), '#');
  Bytes host = HostTextImage(5, 2, "+123.45");
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), c, &fb), 0);
  EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.end()), "+123.45");
  Bytes shorter = HostTextImage(5, 2, "+1.5");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, shorter.data(), c, &fb), 0);
  EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.end()), std::string("+1.5\0\0\0", 7));

  // A text longer than the column: refused whole.
  Bytes longer = HostTextImage(5, -2, "+12345600");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, longer.data(), c, &fb), 442);
  EXPECT_STREQ(fb.MdsWrn, "ReqSize=9 InpSize=7");
  EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.end()), std::string("+1.5\0\0\0", 7));
  // One character more than the column holds: refused too, the buffer
  // ending at the column's length.
  Bytes oneLonger = HostTextImage(5, 2, "+123.456");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, oneLonger.data(), c, &fb), 442);
  EXPECT_STREQ(fb.MdsWrn, "ReqSize=8 InpSize=7");
  EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.end()), std::string("+1.5\0\0\0", 7));

  // Read back within the column: its buffer ends at its length.
  uint8_t image[102];
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, c, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=5 s=2 n=3 +00 00 96");

  // A negative scale: the text holds the digits of the unscaled integer,
  // "+0123" in a (3,-1) column being 1230.
  Column negative(MDS_CAT_DECIMAL, 22, 5, 3, -1);
  Bytes tens = HostTextImage(3, -1, "+0123");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, tens.data(), negative, &fb), 0);
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, negative, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=4 s=-1 n=2 +00 7B");
}

// Decimal text of a negative scale S holds the unscaled integer: all its
// characters after the sign are the integer part and the scale is S (Part
// 3.121 step 2). 12345 written as "+123" into a column of scale -2 is
// 123 x 10^2 = 12300, stored exactly and read back so, into an Oracle
// NUMBER, a Morvane DECIMAL and a text column alike.
TEST(ImgCvtDec, NegativeScaleTextIsTheUnscaledInteger) {
  CvtInstance inst;
  uint8_t image[102];
  MDS_FEEDBACK fb = NewFeedback();

  Column number(MDS_CAT_DECIMAL, 25, 6, 5, -2);
  Bytes host = HostTextImage(5, -2, "+123");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), number, &fb), 0)
      << fb.MdsWrn;
  EXPECT_EQ(fb.WCode, 0);
  EXPECT_EQ(HexOf(number.buffer), "03 C3 02 18 00 00");  // 1.23 x 100^2
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, number, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=7 s=-2 n=3 +00 00 7B");

  // The widest text of the column, its P - S = 7 digits: 12345 x 100.
  Bytes widest = HostTextImage(5, -2, "+0012345");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, widest.data(), number, &fb), 0);
  EXPECT_EQ(HexOf(number.buffer), "04 C4 02 18 2E 00");
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, number, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=7 s=-2 n=3 +00 30 39");

  Column morvane(MDS_CAT_DECIMAL, 32, 22, 5, -2);
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), morvane, &fb), 0)
      << fb.MdsWrn;
  EXPECT_EQ(fb.WCode, 0);
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, morvane, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=7 s=-2 n=3 +00 00 7B");

  Column text(MDS_CAT_DECIMAL, 22, 6, 5, -2);
  Bytes stored = HostTextImage(5, -2, "+00123");
  ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, stored.data(), text, &fb), 0);
  ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, text, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=7 s=-2 n=3 +00 00 7B");
}

TEST(ImgCvtDec, MoneyAtItsLimits) {
  const struct {
    const char* label;
    uint8_t adt;
    const char* text;
    int32_t rc;
    const char* bytes;  // the column, or the detail
  } cases[] = {
      {"4-byte highest", 28, "+214748.3647", 0, "FF FF FF 7F"},
      {"4-byte one above", 31, "+214748.3648", 405, ""},
      {"4-byte lowest", 28, "-214748.3648", 0, "00 00 00 80"},
      {"4-byte one below", 31, "-214748.3649", 404, ""},
      {"8-byte one below", 30, "-922337203685477.5809", 404, ""},
      {"8-byte -1", 30, "-.0001", 0, "FF FF FF FF FF FF FF FF"},
      {"too many digits", 27, "+12345678901234567890", 441, "TooManyDigits=24"},
      {"bad character", 27, "+12x", 443, "Bad char=x"},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const bool wide = c.adt == 27 || c.adt == 30;
    Column col(MDS_CAT_DECIMAL, c.adt, wide ? 8 : 4, wide ? 19 : 10, 4);
    Bytes host = HostTextImage(col.col.decP, 4, c.text);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, host.data(), col, &fb), c.rc);
    EXPECT_EQ(c.rc < 2 ? HexOf(col.buffer) : std::string(fb.MdsWrn), c.bytes);
  }
}

TEST(ImgCvtDec, MoneyIntoTheHostImage) {
  const struct {
    uint8_t adt;
    int16_t p, s;
    const char* bytes;
    int32_t rc;
    const char* image;
  } cases[] = {
      {27, 19, 4, "FF FF FF FF FF FF FF FF", 0, "p=19 s=4 n=8 -00 00 00 00 00 00 00 01"},
      {30, 19, 4, "00 00 00 80 00 00 00 00", 0, "p=19 s=4 n=8 -80 00 00 00 00 00 00 00"},
      {28, 10, 4, "39 30 00 00", 0, "p=10 s=4 n=5 +00 00 00 30 39"},
      {31, 10, 2, "39 30 00 00", 1, "p=10 s=2 n=5 +00 00 00 00 7B"},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Column col(MDS_CAT_DECIMAL, c.adt, static_cast<uint16_t>(Hex(c.bytes).size()), c.p, c.s);
    col.buffer = Hex(c.bytes);
    col.col.value = col.buffer.data();
    uint8_t image[102];
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, col, 220, image, &fb), c.rc);
    EXPECT_EQ(HostDecStr(image), c.image);
  }
}

TEST(ImgCvtDec, SqlServerStructureAtItsLimits) {
  CvtInstance inst;
  // Into the host image: bytes beyond the precision's magnitude length
  // would be lost, so they are refused.
  Column col(MDS_CAT_DECIMAL, 29, 19, 38, 0);
  col.buffer = Hex("05 02 01 39 30 00 01 00 00 00 00 00 00 00 00 00 00 00 00");
  col.col.value = col.buffer.data();
  uint8_t image[102];
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, col, 220, image, &fb), 405);
  col.buffer[6] = 0;
  EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, col, 220, image, &fb), 0);
  EXPECT_EQ(HostDecStr(image), "p=5 s=2 n=3 +00 30 39");
  col.buffer[0] = 148;
  EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, col, 220, image, &fb), 441);
  EXPECT_STREQ(fb.MdsWrn, "Precision=148");

  // From text: 39 digits need 17 bytes, one more than the structure's.
  Column out(MDS_CAT_DECIMAL, 29, 19, 38, 0);
  Bytes wide = HostTextImage(39, 0, "+" + std::string(39, '9'));
  EXPECT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, wide.data(), out, &fb), 405);
  EXPECT_EQ(out.buffer, Bytes(19, 0));
  Bytes widest = HostTextImage(38, 0, "-" + std::string(38, '9'));
  EXPECT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, 221, widest.data(), out, &fb), 0);
  EXPECT_EQ(HexOf(out.buffer),
            "26 00 00 FF FF FF FF 3F 22 8A 09 7A C4 86 5A A8 4C 3B 4B");
}

// A writer leaves its detail where the dispatcher's message builder folds
// it into the message line.
TEST(ImgCvtDec, TruncationDetailReachesTheMessageLine) {
  CvtInstance inst;
  Column c(MDS_CAT_DECIMAL, 25, 5, 3, 1);
  MDS_FEEDBACK fb = NewFeedback();
  const MDS_SDEC sd = Sd("125", 2);
  ASSERT_EQ(Mds_SdToOraNum(inst.hdl(), &sd, c.col.value, &c.col, 0, 25, &fb), 1);
  Mds_ErrText(&fb);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_WARN(1)  Request succeeded with warning (ORADEC)");
  EXPECT_STREQ(fb.MdsWrn, "MDS_RET_WARN_SDTRUNC(3)  Signed Decimal Truncation");
}

}  // namespace
