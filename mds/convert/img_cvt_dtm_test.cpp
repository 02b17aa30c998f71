// The date, time and interval converters: the worked examples of every
// format as one table, read and written byte for byte; the pairing of
// column and host ADTs with its answers; the dates each format cannot hold,
// refused at their exact boundaries; negative intervals of every field
// pattern; the Morvane forms' qualifiers, fractions and bounds.
#include "mds/convert/img_cvt_dtm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "mds/convert/dtm_testing.h"

namespace {

using namespace mds::convert;
using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// Every output area is prefilled with this byte, so a comparison catches stray writes past the
// image as well as bytes a writer left unset.
constexpr uint8_t kFill = 0xAB;  // bytes a conversion must clear or leave alone

// These are bit flags tested with &. kBoth runs a row both ways. Read-only rows hold lossy reads,
// and write-only rows hold writes whose column does not read back into the same image.
enum Direction { kRead = 1, kWrite = 2, kBoth = 3 };

// One row of kExamples: the ADT pair and the column's qualifier fields, compared byte for byte
// against both the column and the image.
struct Example {
  const char* label;
  uint8_t adt;
  uint8_t host;
  int16_t decP;  // Morvane qualifier byte
  int16_t decS;  // Morvane interval leading precision << 4
  Bytes column;  // the whole column value
  Bytes image;   // the host image (46 or 29 bytes)
  int direction;
};

// Rows that share column bytes but have different images show a lossy direction. The SMALLDATETIME
// pair writes 10:20:59.999999999 to the same bytes that read back as 10:20:00.
const Example kExamples[] = {
    {"Oracle DATE",
     56,
     222,
     0,
     0,
     {0x78, 0x7C, 0x06, 0x1E, 0x0E, 0x2E, 0x0B},
     Timestamp(2024, 6, 30, 13, 45, 10),
     kBoth},
    {"Oracle TIMESTAMP fraction big-endian",
     57,
     222,
     0,
     0,
     {0x78, 0x7C, 0x06, 0x1E, 0x0E, 0x2E, 0x0B, 0x07, 0x5B, 0xCD, 0x15},
     Timestamp(2024, 6, 30, 13, 45, 10, 123456789),
     kBoth},
    {"Oracle TIMESTAMP WITH TIME ZONE: zone bytes copied",
     58,
     222,
     0,
     0,
     {0x78, 0x7C, 0x06, 0x1E, 0x0E, 0x2E, 0x0B, 0x07, 0x5B, 0xCD, 0x15, 0x16, 0x3C},
     Timestamp(2024, 6, 30, 13, 45, 10, 123456789, 0x16, 0x3C),
     kBoth},
    {"Oracle TIMESTAMP WITH LOCAL TIME ZONE",
     59,
     222,
     0,
     0,
     {0x78, 0x7C, 0x06, 0x1E, 0x0E, 0x2E, 0x0B, 0x07, 0x5B, 0xCD, 0x15},
     Timestamp(2024, 6, 30, 13, 45, 10, 123456789),
     kBoth},
    {"Oracle DATE before the common era",
     56,
     222,
     0,
     0,
     {0x63, 0x63, 1, 1, 1, 1, 1},
     Timestamp(-101, 1, 1),
     kBoth},
    {"Sybase DATETIME", 60, 222, 0, 0, Cat(Le32(36583), Le32(13504650)),
     Timestamp(2000, 2, 29, 12, 30, 15, 500000000), kBoth},
    {"Sybase SMALLDATETIME drops seconds",
     61,
     222,
     0,
     0,
     {0xE7, 0x8E, 0x6C, 0x02},
     Timestamp(2000, 2, 29, 10, 20, 59, 999999999),
     kWrite},
    {"Sybase SMALLDATETIME reads whole minutes",
     61,
     222,
     0,
     0,
     {0xE7, 0x8E, 0x6C, 0x02},
     Timestamp(2000, 2, 29, 10, 20, 0),
     kBoth},
    {"SQL Server DATETIME last tick", 62, 222, 0, 0, Cat(Le32(2958463), Le32(25919999)),
     Timestamp(9999, 12, 31, 23, 59, 59, 996666666), kBoth},
    {"SQL Server SMALLDATETIME",
     63,
     222,
     0,
     0,
     {0x00, 0x00, 0x9F, 0x05},
     Timestamp(1900, 1, 1, 23, 59),
     kBoth},
    {"Morvane DATE 1900-01-01", 64, 223, 0, 0, Le32(1), Timestamp(1900, 1, 1), kBoth},
    {"Morvane DATE 1899-12-31", 64, 223, 0, 0, Le32(0), Timestamp(1899, 12, 31), kBoth},
    {"Morvane DATETIME YEAR TO SECOND", 65, 222, 0x0A, 0,
     Zqf(0x0E0A, 7, 1, {20, 24, 6, 30, 13, 45, 10}, 16), Timestamp(2024, 6, 30, 13, 45, 10), kBoth},
    {"DATE", 66, 223, 0, 0, {0xE8, 0x07, 0x06, 0x00, 0x1E, 0x00}, Timestamp(2024, 6, 30), kBoth},
    {"TIME", 67, 224, 0, 0, {0x0D, 0x00, 0x2D, 0x00, 0x0A, 0x00}, Time(13, 45, 10), kBoth},
    {"TIME hour 24 reads as 0",
     67,
     224,
     0,
     0,
     {0x18, 0x00, 0x00, 0x00, 0x00, 0x00},
     Time(0, 0, 0),
     kRead},
    {"TIMESTAMP hour 24 reads as 0",
     68,
     222,
     0,
     0,
     {0xE8, 0x07, 0x06, 0x00, 0x1E, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0},
     Timestamp(2024, 6, 30, 0, 0, 0),
     kRead},
    {"TIMESTAMP",
     68,
     222,
     0,
     0,
     {0xE8, 0x07, 0x06, 0x00, 0x1E, 0x00, 0x0D, 0x00, 0x2D, 0x00, 0x0A, 0x00, 0x15, 0xCD, 0x5B,
      0x07},
     Timestamp(2024, 6, 30, 13, 45, 10, 123456789),
     kBoth},
    {"Sybase DATE 1900-01-01", 69, 223, 0, 0, Le32(0), Timestamp(1900, 1, 1), kBoth},
    {"Sybase DATE 1899-12-31", 69, 223, 0, 0, Le32(-1), Timestamp(1899, 12, 31), kBoth},
    {"Sybase DATE 2000-02-29", 69, 223, 0, 0, Le32(36583), Timestamp(2000, 2, 29), kBoth},
    {"Sybase DATE 1753-01-01", 69, 223, 0, 0, Le32(-53690), Timestamp(1753, 1, 1), kBoth},
    {"Sybase DATE 9999-12-31", 69, 223, 0, 0, Le32(2958463), Timestamp(9999, 12, 31), kBoth},
    {"Sybase TIME last tick", 70, 224, 0, 0, Le32(25919999), Time(23, 59, 59, 996666666), kBoth},
    {"Sybase TIME half a second", 70, 224, 0, 0, Le32(13504650), Time(12, 30, 15, 500000000),
     kBoth},
    {"Sybase TIME 999999999 ns is 299 ticks", 70, 224, 0, 0, Le32(299), Time(0, 0, 0, 999999999),
     kWrite},
    {"Oracle YEAR TO MONTH minus 1-6",
     86,
     225,
     0,
     0,
     {0x7F, 0xFF, 0xFF, 0xFF, 0x36},
     Interval(0, 1, 6),
     kBoth},
    {"Oracle YEAR TO MONTH minus five months",
     86,
     225,
     0,
     0,
     {0x80, 0x00, 0x00, 0x00, 0x37},
     Interval(0, 0, 5),
     kBoth},
    {"Oracle YEAR TO MONTH plus 2-3",
     86,
     225,
     0,
     0,
     {0x80, 0x00, 0x00, 0x02, 0x3F},
     Interval(1, 2, 3),
     kBoth},
    {"Oracle DAY TO SECOND minus 1 02:03:04.5",
     87,
     226,
     0,
     0,
     {0x7F, 0xFF, 0xFF, 0xFF, 0x3A, 0x39, 0x38, 0x62, 0x32, 0x9B, 0x00},
     DayTime(0, 1, 2, 3, 4, 500000000),
     kBoth},
    {"Oracle DAY TO SECOND minus 5 hours",
     87,
     226,
     0,
     0,
     {0x80, 0x00, 0x00, 0x00, 0x37, 0x3C, 0x3C, 0x80, 0x00, 0x00, 0x00},
     DayTime(0, 0, 5, 0, 0),
     kBoth},
    {"Morvane DATETIME HOUR TO SECOND of midnight is zero", 65, 222, 0x6A, 0,
     Zqf(0x066A, -64, 1, {}, 12), Timestamp(0, 0, 0), kBoth},
    {"Morvane DATETIME leading digits beyond the year are not read", 65, 222, 0x0A, 0,
     Zqf(0x0E0A, 8, 1, {1, 20, 24, 6, 30, 13, 45, 10}, 16), Timestamp(2024, 6, 30, 13, 45, 10),
     kRead},
    {"Morvane DATETIME SECOND TO FRACTION(1)", 65, 222, 0xAB, 0, Zqf(0x03AB, 1, 1, {7, 10}, 11),
     Timestamp(0, 0, 0, 0, 0, 7, 123456789), kWrite},
    {"Morvane DATETIME SECOND TO FRACTION(2)", 65, 222, 0xAC, 0, Zqf(0x04AC, 1, 1, {7, 12}, 11),
     Timestamp(0, 0, 0, 0, 0, 7, 123456789), kWrite},
    {"Morvane DATETIME SECOND TO FRACTION(3)", 65, 222, 0xAD, 0, Zqf(0x05AD, 1, 1, {7, 12, 30}, 12),
     Timestamp(0, 0, 0, 0, 0, 7, 123456789), kWrite},
    {"Morvane DATETIME SECOND TO FRACTION(4)", 65, 222, 0xAE, 0, Zqf(0x06AE, 1, 1, {7, 12, 34}, 12),
     Timestamp(0, 0, 0, 0, 0, 7, 123400000), kBoth},
    {"Morvane DATETIME SECOND TO FRACTION(5)", 65, 222, 0xAF, 0,
     Zqf(0x07AF, 1, 1, {7, 12, 34, 50}, 13), Timestamp(0, 0, 0, 0, 0, 7, 123456789), kWrite},
    {"Morvane DATETIME SECOND TO FRACTION(5) reads five digits", 65, 222, 0xAF, 0,
     Zqf(0x07AF, 1, 1, {7, 12, 34, 50}, 13), Timestamp(0, 0, 0, 0, 0, 7, 123450000), kRead},
    {"Morvane DATETIME fraction below the point's first digit", 65, 222, 0xAF, 0,
     Zqf(0x07AF, -1, 1, {1, 20}, 13), Timestamp(0, 0, 0, 0, 0, 0, 120000), kBoth},
    {"Morvane INTERVAL YEAR(4) TO MONTH", 88, 225, 0x02, 0x40, Zqf(0x0602, 6, 1, {2, 3}, 12),
     Interval(1, 2, 3), kBoth},
    {"Morvane INTERVAL DAY(3) TO SECOND", 89, 226, 0x4A, 0x30, Zqf(0x094A, 4, 1, {12, 5, 6, 7}, 14),
     DayTime(1, 12, 5, 6, 7), kBoth},
    {"Morvane INTERVAL minus YEAR(9) TO YEAR", 88, 225, 0x00, 0x90,
     Zqf(0x0900, 10, 0, {9, 99, 99, 99, 99}, 14), Interval(0, 999999999, 0), kBoth},
    {"Morvane INTERVAL YEAR(9) read past its nine digits", 88, 225, 0x00, 0x90,
     Zqf(0x0900, 10, 0, {21, 47, 48, 36, 47}, 14), Interval(0, INT32_MAX, 0), kRead},
    {"Morvane INTERVAL minus SECOND(2) TO FRACTION(1)", 89, 226, 0xAB, 0x20,
     Zqf(0x03AB, 1, 0, {7, 10}, 11), DayTime(0, 0, 0, 0, 7, 123456789), kWrite},
    {"Morvane INTERVAL SECOND(2) TO FRACTION(2) reads one fraction digit", 89, 226, 0xAC, 0x20,
     Zqf(0x04AC, 1, 1, {7, 12, 34}, 11), DayTime(1, 0, 0, 0, 7, 120000000), kRead},
    {"Morvane INTERVAL minus SECOND(2) TO FRACTION(5)", 89, 226, 0xAF, 0x20,
     Zqf(0x07AF, 1, 0, {7, 12, 34, 50}, 13), DayTime(0, 0, 0, 0, 7, 123450000), kBoth},
    {"Morvane INTERVAL FRACTION(3) TO FRACTION(5): fractions only", 89, 226, 0xDF, 0x20,
     Zqf(0x05DF, 0, 1, {12, 34, 50}, 11), DayTime(1, 0, 0, 0, 0, 123450000), kBoth},
    {"Morvane INTERVAL negative zero is written non-negative", 89, 226, 0x4A, 0x20,
     Zqf(0x084A, -64, 1, {}, 13), DayTime(0, 0, 0, 0, 0), kWrite},
};

// A host area of 64 bytes: the image, then bytes the conversion leaves.
Bytes HostArea(const Bytes& image) {
  // Bytes past the image keep kFill, so comparing with this area also checks that nothing beyond
  // the image changed.
  Bytes area(64, kFill);
  std::copy(image.begin(), image.end(), area.begin());
  return area;
}

// Reading checks that the host area equals the image and that the column is unchanged. Writing
// checks the column bytes and that the host area is unchanged.
TEST(DtmExamples, ReadAndWrittenByteForByte) {
  CvtInstance inst;
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.label);
    // The column's value length is exactly the example's byte count, so a writer that needs more
    // room fails, and any byte it leaves unset shows as kFill.
    const uint16_t len = static_cast<uint16_t>(e.column.size());
    if (e.direction & kRead) {
      // decP and decS only affect the Morvane ADTs; every other row passes 0.
      Column c(CategoryOf(e.adt), e.adt, len, e.decP, e.decS);
      c.buffer = e.column;
      c.col.value = c.buffer.data();
      Bytes host(64, kFill);
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(ToHost(inst, c, e.host, host.data(), &fb), 0);
      EXPECT_EQ(fb.RCode, 0);
      EXPECT_EQ(host, HostArea(e.image));
      EXPECT_EQ(c.buffer, e.column);  // the value is only read
    }
    if (e.direction & kWrite) {
      Column c(CategoryOf(e.adt), e.adt, len, e.decP, e.decS);
      // Prefilled so that a column byte the writer skips stays kFill and fails the comparison.
      std::fill(c.buffer.begin(), c.buffer.end(), kFill);
      Bytes host = HostArea(e.image);
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(FromHost(inst, e.host, host.data(), c, &fb), 0);
      EXPECT_EQ(fb.RCode, 0);
      EXPECT_EQ(c.buffer, e.column);
      EXPECT_EQ(host, HostArea(e.image));  // the image is only read
    }
  }
}

// The host image each column ADT pairs with.
int HostOf(int adt) {
  // Mirrors PairingOf, including ADT 90 and 91. These pair with hosts 225 and 226 even though they
  // answer 9999.
  switch (adt) {
    case 64:
    case 66:
    case 69:
      return 223;
    case 67:
    case 70:
      return 224;
    case 86:
    case 88:
    case 90:
      return 225;
    case 87:
    case 89:
    case 91:
      return 226;
    default:
      return 222;
  }
}

std::string Detail(const MDS_FEEDBACK& fb) { return fb.MdsWrn; }

// Every column ADT against every host ADT, both ways: the pairing converts,
// ADT 90 and 91 answer 9999, anything else 403 with its detail.
TEST(DtmPairing, EveryColumnAgainstEveryHostImage) {
  CvtInstance inst;
  std::vector<int> adts;
  // Every column ADT of categories 5 and 6 is tried against host ADTs 220..228, which adds two on
  // either side of the 222..226 range the converters accept.
  for (int a = 56; a <= 70; ++a) adts.push_back(a);
  for (int a = 86; a <= 91; ++a) adts.push_back(a);
  for (int adt : adts) {
    const uint8_t cat = CategoryOf(static_cast<uint8_t>(adt));
    for (int host = 220; host <= 228; ++host) {
      SCOPED_TRACE(std::to_string(adt) + " and " + std::to_string(host));
      const bool paired = HostOf(adt) == host;
      // Pairing is judged first. ADT 90 with host 225 answers 9999, but ADT 90 with host 226
      // answers 403.
      const int32_t want = !paired ? 403 : adt >= 90 ? 9999 : 0;
      // A Morvane column of every shape: DAY(2) TO SECOND.
      Column c(cat, static_cast<uint8_t>(adt), 24, 0x4A, 0x20);
      Bytes area(64, 0);
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(ToHost(inst, c, static_cast<uint8_t>(host), area.data(), &fb), want);
      EXPECT_EQ(fb.RCode, want);
      // Reading into the host, only the output check can fail, so the detail names the host ADT. A
      // success or a 9999 leaves MdsWrn empty.
      EXPECT_EQ(Detail(fb), want == 403 ? " Cat=28 OutAdt=" + std::to_string(host) : "");

      // A timestamp image for hosts up to 224 and an interval image above that. The content only
      // matters for the paired conversions.
      area = host <= 224 ? HostArea(Timestamp(2000, 1, 1)) : HostArea(Interval(1, 0, 0));
      fb = NewFeedback();
      // Writing from the host, an ADT outside 222..226 fails as input and names the host. A known
      // host that does not pair with the column fails as output and names the column's category
      // and ADT.
      const bool knownHost = host >= 222 && host <= 226;
      EXPECT_EQ(FromHost(inst, static_cast<uint8_t>(host), area.data(), c, &fb), want);
      EXPECT_EQ(Detail(fb), want != 403 ? ""
                            : !knownHost
                                ? " Cat=28 InpAdt=" + std::to_string(host)
                                : " Cat=" + std::to_string(cat) + " OutAdt=" + std::to_string(adt));
    }
  }
}

// A category converter handed an ADT of another category answers for it.
TEST(DtmPairing, ForeignInputAdtAnswers403) {
  CvtInstance inst;
  // The request carries a column descriptor as input and a plain value as output. Each call below
  // is refused by the pairing checks, which come before CvtFindSides.
  Column c(MDS_CAT_DATETIME, 56, 24);
  Bytes area(64, 0);
  MDS_IMG_CVTDESC req{};
  req.IModeId = 1;
  req.InpColumn = &c.col;
  req.OModeId = 2;
  req.OutValue = area.data();
  MDS_FEEDBACK fb = NewFeedback();
  // ADT 86 belongs to category 6, so PairingOf's category disagrees with the date converter's own,
  // and the input is refused.
  EXPECT_EQ(Mds_ImgCvtDtm(inst.hdl(), &req, CvtWord(5, 86, 28, 225), &fb, 0), 403);
  EXPECT_EQ(Detail(fb), " Cat=5 InpAdt=86");
  fb = NewFeedback();
  EXPECT_EQ(Mds_ImgCvtIvl(inst.hdl(), &req, CvtWord(6, 70, 28, 224), &fb, 0), 403);
  EXPECT_EQ(Detail(fb), " Cat=6 InpAdt=70");
  // An ADT of the converter's own category under another category's word.
  fb = NewFeedback();
  // This ADT is a date ADT, but the word's category is 6, and that mismatch alone refuses it.
  EXPECT_EQ(Mds_ImgCvtDtm(inst.hdl(), &req, CvtWord(6, 56, 28, 222), &fb, 0), 403);
  EXPECT_EQ(Detail(fb), " Cat=6 InpAdt=56");
  fb = NewFeedback();
  // The host converter requires a host input category, so a column word fails as input.
  EXPECT_EQ(Mds_ImgCvtDtmFromHost(inst.hdl(), &req, CvtWord(5, 56, 28, 222), &fb, 0), 403);
  EXPECT_EQ(Detail(fb), " Cat=5 InpAdt=56");
}

// Dates a format cannot hold answer 405 at the exact edge of what it
// holds; the column keeps its bytes.
TEST(DtmRange, WritersRefuseDatesTheirFormatCannotHold) {
  struct Case {
    uint8_t adt;
    int16_t decP;
    int16_t year;
    uint8_t month, day;
    int32_t want;
    const char* detail;
  };
  // Each boundary appears as an accepted row and a refused row. The detail names what the writer
  // checked: Day for the small date-times and the carried day numbers, and Year otherwise.
  const Case cases[] = {
      // Small date-times: days 0 .. 65535.
      {61, 0, 1899, 12, 31, 405, " Day=-1"},
      {61, 0, 1900, 1, 1, 0, ""},
      {63, 0, 2079, 6, 6, 0, ""},
      {63, 0, 2079, 6, 7, 405, " Day=65536"},
      // Oracle's century and year bytes.
      {56, 0, -10100, 1, 1, 405, " Year=-10100"},
      {56, 0, -10099, 1, 1, 0, ""},
      {58, 0, 15599, 12, 31, 0, ""},
      {57, 0, 15600, 1, 1, 405, " Year=15600"},
      {59, 0, -32768, 1, 1, 405, " Year=-32768"},
      // The day-number formats: 0001-01-01 .. 9999-12-31.
      {60, 0, 0, 12, 31, 405, " Year=0"},
      {60, 0, 1, 1, 1, 0, ""},
      {62, 0, 9999, 12, 31, 0, ""},
      {62, 0, 10000, 1, 1, 405, " Year=10000"},
      {64, 0, 0, 12, 31, 405, " Year=0"},
      {64, 0, 1, 1, 1, 0, ""},
      {64, 0, 9999, 12, 31, 0, ""},
      {64, 0, 10000, 1, 1, 405, " Year=10000"},
      {69, 0, 0, 12, 31, 405, " Year=0"},
      {69, 0, 1, 1, 1, 0, ""},
      {69, 0, 9999, 12, 31, 0, ""},
      {69, 0, 10000, 1, 1, 405, " Year=10000"},
      // A day or month past its end carries, and is refused past the range.
      {69, 0, 9999, 12, 32, 405, " Day=2958464"},
      {69, 0, 1, 1, 0, 405, " Day=-693596"},
      {69, 0, 9999, 11, 61, 0, ""},  // 9999-12-31 by carry
      {69, 0, 2000, 14, 1, 0, ""},   // 2001-02-01 by carry
      // Morvane DATETIME writes a year as two base-100 digits.
      {65, 0x04, -1, 1, 1, 405, " Year=-1"},
      {65, 0x04, 0, 1, 1, 0, ""},
      {65, 0x04, 9999, 12, 31, 0, ""},
      {65, 0x04, 10000, 1, 1, 405, " Year=10000"},
      {65, 0x24, 10000, 1, 1, 0, ""},  // MONTH TO DAY: the year is not written
  };
  CvtInstance inst;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.adt) + " " + std::to_string(k.year) + "-" +
                 std::to_string(k.month) + "-" + std::to_string(k.day));
    // 24 bytes give every format here room. decP only matters for ADT 65.
    Column c(MDS_CAT_DATETIME, k.adt, 24, k.decP);
    std::fill(c.buffer.begin(), c.buffer.end(), kFill);
    // A nonzero time of day rides along, but only the date decides the refusal.
    Bytes host = HostArea(Timestamp(k.year, k.month, k.day, 1, 2, 3));
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(FromHost(inst, static_cast<uint8_t>(HostOf(k.adt)), host.data(), c, &fb), k.want);
    EXPECT_EQ(fb.RCode, k.want);
    EXPECT_EQ(Detail(fb), k.detail);
    // A refused write leaves all 24 column bytes as kFill, so nothing is written partially.
    if (k.want != 0) {
      EXPECT_EQ(c.buffer, Bytes(24, kFill));
    }
  }
}

// A stored day number outside 0001-01-01 .. 9999-12-31 is not read into
// another date.
TEST(DtmRange, ReadersRefuseDayNumbersOutsideTheCalendarRange) {
  struct Case {
    uint8_t adt;
    int32_t day;
    int32_t want;
  };
  // Accepted and refused day numbers at both ends of the range. ADT 64's limits sit one higher
  // than those of 60 and 69, because its day 1 is the date that 69 stores as 0, as the kExamples
  // rows show.
  const Case cases[] = {
      {60, -693596, 405},   {60, -693595, 0},     {62, 2958463, 0}, {62, 2958464, 405},
      {64, -693595, 405},   {64, -693594, 0},     {64, 2958464, 0}, {64, 2958465, 405},
      {69, -693596, 405},   {69, -693595, 0},     {69, 2958463, 0}, {69, 2958464, 405},
      {69, INT32_MIN, 405}, {69, INT32_MAX, 405},
  };
  CvtInstance inst;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.adt) + " " + std::to_string(k.day));
    // Eight bytes cover the day-number word of every ADT listed; PutLE32 fills only the first
    // four.
    Column c(MDS_CAT_DATETIME, k.adt, 8);
    spi::PutLE32(c.buffer.data(), static_cast<uint32_t>(k.day));
    Bytes host(64, kFill);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(ToHost(inst, c, static_cast<uint8_t>(HostOf(k.adt)), host.data(), &fb), k.want);
    if (k.want != 0) {
      // ADT 64 reports the stored number minus one, so 2958465 shows as Day=2958464. Widening to
      // int64_t keeps that subtraction from overflowing for any stored int32.
      EXPECT_EQ(Detail(fb), " Day=" + std::to_string(k.adt == 64 ? int64_t{k.day} - 1 : k.day));
    }
  }
}

// Fields out of their ranges are not checked: the day-number formats carry
// them into the date they add up to, the others store them as they are.
TEST(DtmArithmetic, OutOfRangeFieldsConvertArithmetically) {
  struct Case {
    const char* label;
    uint8_t adt;
    uint8_t host;
    Bytes image;
    Bytes column;
    Bytes readBack;
  };
  // readBack differs from image only where the stored form adds the fields up: months into years
  // for ADT 69, or minutes into hours for ADT 61.
  const Case cases[] = {
      {"month 14 carries into the next year", 69, 223, Timestamp(2000, 14, 1), Le32(36921),
       Timestamp(2001, 2, 1)},
      {"30 February carries into March", 69, 223, Timestamp(2000, 2, 30), Le32(36584),
       Timestamp(2000, 3, 1)},
      {"hour 25 counts its ticks", 60, 222, Timestamp(2000, 2, 29, 25),
       Cat(Le32(36583), Le32(27000000)), Timestamp(2000, 2, 29, 25)},
      {"minutes past the hour",
       61,
       222,
       Timestamp(1900, 1, 1, 25, 70),
       {0, 0, 0x22, 0x06},
       Timestamp(1900, 1, 1, 26, 10)},
      {"Oracle bytes as they come",
       56,
       222,
       Timestamp(2000, 13, 40, 30, 61, 61),
       {120, 100, 13, 40, 31, 62, 62},
       Timestamp(2000, 13, 40, 30, 61, 61)},
      {"DATE month 13",
       66,
       223,
       Timestamp(2000, 13, 0),
       {0xD0, 0x07, 13, 0, 0, 0},
       Timestamp(2000, 13, 0)},
  };
  CvtInstance inst;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // The column length is the row's expected byte count, so the comparison covers every byte the
    // writer owns.
    Column c(MDS_CAT_DATETIME, k.adt, static_cast<uint16_t>(k.column.size()));
    Bytes host = HostArea(k.image);
    MDS_FEEDBACK fb = NewFeedback();
    // fb is reused for the read without being reset; each call is judged by its return value.
    ASSERT_EQ(FromHost(inst, k.host, host.data(), c, &fb), 0);
    EXPECT_EQ(c.buffer, k.column);
    Bytes back(64, kFill);
    ASSERT_EQ(ToHost(inst, c, k.host, back.data(), &fb), 0);
    EXPECT_EQ(back, HostArea(k.readBack));
  }
}

// TIME and TIMESTAMP store midnight at the end of a day as hour 0 and hand
// the 0 back in the image; other writers take hour 24 as it is.
TEST(DtmHours, Hour24WrittenAsZero) {
  CvtInstance inst;
  struct Case {
    uint8_t adt;
    uint8_t host;
    uint16_t len;
    Bytes column;
    uint8_t imageHour;
  };
  // TIME and TIMESTAMP store hour 0 and hand 0 back to the image. The Oracle DATE row keeps hour
  // 24 in the image.
  const Case cases[] = {
      {67, 224, 6, {0, 0, 30, 0, 0, 0}, 0},
      {68, 222, 16, {0xD0, 0x07, 1, 0, 2, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}, 0},
      {56, 222, 7, {120, 100, 1, 2, 25, 31, 1}, 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.adt));
    Column c(MDS_CAT_DATETIME, k.adt, k.len);
    // Every row writes this same image: hour 24 with 30 minutes.
    Bytes host = HostArea(Timestamp(2000, 1, 2, 24, 30, 0));
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(FromHost(inst, k.host, host.data(), c, &fb), 0);
    EXPECT_EQ(c.buffer, k.column);
    // Only the hour may differ from the input, so the hand-back rewrites no other byte of the host
    // area.
    Bytes want = HostArea(Timestamp(2000, 1, 2, k.imageHour, 30, 0));
    EXPECT_EQ(host, want);
  }
}

// The Oracle forms' 32-bit fields follow the instance's byte-order mark.
TEST(DtmByteOrder, OracleFieldsAsTheMarkSays) {
  // The instance's byte-order mark, which the converter reaches through the handle's owner, orders
  // the Oracle 32-bit fields.
  CvtInstance bigHost(SPI_BOMARK_BIG);
  Column ts(MDS_CAT_DATETIME, 57, 11);
  Bytes host = HostArea(Timestamp(2024, 6, 30, 13, 45, 10, 123456789));
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(FromHost(bigHost, 222, host.data(), ts, &fb), 0);
  EXPECT_EQ(ts.buffer, Bytes({0x78, 0x7C, 0x06, 0x1E, 0x0E, 0x2E, 0x0B, 0x15, 0xCD, 0x5B, 0x07}));
  Bytes back(64, kFill);
  // Read back under the same mark, the round trip restores the host area exactly.
  ASSERT_EQ(ToHost(bigHost, ts, 222, back.data(), &fb), 0);
  EXPECT_EQ(back, host);

  Column ym(MDS_CAT_INTERVAL, 86, 5);
  host = HostArea(Interval(0, 1, 6));
  ASSERT_EQ(FromHost(bigHost, 225, host.data(), ym, &fb), 0);
  // Compared with the kExamples row for the same interval, only the first four bytes change order;
  // the fifth stays as it was.
  EXPECT_EQ(ym.buffer, Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x36}));
  back.assign(64, kFill);
  ASSERT_EQ(ToHost(bigHost, ym, 225, back.data(), &fb), 0);
  EXPECT_EQ(back, host);
}

// The sign of an Oracle interval is its value's: any field may be the one
// that carries it. Every field alone and in pairs, negative and positive.
TEST(DtmIntervals, OracleSignsFromTheValue) {
  CvtInstance inst;
  // Values in which a single field, or a pair of fields, is nonzero, up to the widest. Each value
  // is sent through with both signs.
  const Bytes yearMonth[] = {Interval(0, 1, 0), Interval(0, 0, 5), Interval(0, 3, 11),
                             Interval(0, 178956970, 7)};
  const Bytes dayTime[] = {DayTime(0, 1, 0, 0, 0),
                           DayTime(0, 0, 5, 0, 0),
                           DayTime(0, 0, 0, 5, 0),
                           DayTime(0, 0, 0, 0, 5),
                           DayTime(0, 0, 0, 0, 0, 5),
                           DayTime(0, 0, 23, 0, 0, 1),
                           DayTime(0, 0, 0, 59, 59, 999999999),
                           DayTime(0, 999999999, 23, 59, 59, 1)};
  // Writes and then reads one image under sign 0 and under sign 1, expecting the exact host area
  // back each time.
  auto roundTrip = [&](uint8_t adt, uint8_t hostAdt, const Bytes& image) {
    for (uint8_t sign : {0, 1}) {
      Bytes in = image;
      // Byte 28 is the sign, the last of the 29 bytes the converter copies for an interval image.
      in[28] = sign;
      SCOPED_TRACE(std::to_string(adt) + " sign " + std::to_string(sign));
      // The column length is 5 bytes for ADT 86 and 11 bytes for ADT 87.
      Column c(MDS_CAT_INTERVAL, adt, adt == 86 ? 5 : 11);
      Bytes host = HostArea(in);
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(FromHost(inst, hostAdt, host.data(), c, &fb), 0);
      Bytes back(64, kFill);
      ASSERT_EQ(ToHost(inst, c, hostAdt, back.data(), &fb), 0);
      EXPECT_EQ(back, HostArea(in));
    }
  };
  for (const Bytes& b : yearMonth) roundTrip(86, 225, b);
  for (const Bytes& b : dayTime) roundTrip(87, 226, b);
  // Zero is non-negative whatever sign it was written with.
  Column zero(MDS_CAT_INTERVAL, 87, 11);
  Bytes host = HostArea(DayTime(0, 0, 0, 0, 0));
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(FromHost(inst, 226, host.data(), zero, &fb), 0);
  Bytes back(64, kFill);
  ASSERT_EQ(ToHost(inst, zero, 226, back.data(), &fb), 0);
  // A zero written with sign 0 reads back with sign 1, the sign the kExamples rows use for
  // non-negative intervals.
  EXPECT_EQ(back, HostArea(DayTime(1, 0, 0, 0, 0)));
}

// An Oracle interval field that its biased byte or word cannot hold is
// refused with 405 and nothing written, as a date out of range is: it
// would wrap into another value (200 months read back as -56).
TEST(DtmIntervals, OracleFieldsBeyondTheirBytesAreRefused) {
  CvtInstance inst;
  struct Case {
    const char* label;
    uint8_t adt;
    Bytes image;
    int32_t want;
    const char* detail;
  };
  // Each limit is tested on both sides: 195 months fit and 200 do not, and minus 60 fit and minus
  // 61 do not. The minus 2^31 rows report the magnitude 2147483648.
  const Case cases[] = {
      {"200 months", 86, Interval(1, 0, 200), 405, " Months=200"},
      {"195 months fit", 86, Interval(1, 0, 195), 0, ""},
      {"minus 61 months", 86, Interval(0, 0, 61), 405, " Months=-61"},
      {"minus 60 months fit", 86, Interval(0, 0, 60), 0, ""},
      {"minus 2^31 years", 86, Interval(0, INT32_MIN, 0), 405, " Years=2147483648"},
      {"200 hours", 87, DayTime(1, 0, 200, 0, 0), 405, " Hours=200"},
      {"minus 61 minutes", 87, DayTime(0, 0, 0, 61, 0), 405, " Minutes=-61"},
      {"196 seconds", 87, DayTime(1, 0, 0, 0, 196), 405, " Seconds=196"},
      {"minus 2^31 days", 87, DayTime(0, INT32_MIN, 0, 0, 0), 405, " Days=2147483648"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // Filled so that a refused write can be seen to leave the column untouched.
    Column c(MDS_CAT_INTERVAL, k.adt, k.adt == 86 ? 5 : 11);
    std::fill(c.buffer.begin(), c.buffer.end(), kFill);
    Bytes host = HostArea(k.image);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(FromHost(inst, k.adt == 86 ? 225 : 226, host.data(), c, &fb), k.want);
    EXPECT_EQ(fb.RCode, k.want);
    EXPECT_EQ(Detail(fb), k.detail);
    if (k.want != 0) {
      EXPECT_EQ(c.buffer, Bytes(c.buffer.size(), kFill));
      // Refused rows stop here; accepted rows also make a round trip.
      continue;
    }
    Bytes back(64, kFill);
    ASSERT_EQ(ToHost(inst, c, k.adt == 86 ? 225 : 226, back.data(), &fb), 0);
    // The write only read host, so host still holds the original image to compare against.
    EXPECT_EQ(back, host);
  }
}

// Oracle interval bytes whose fields carry different signs (another
// writer's) read as the sum of their fields, each with its own sign.
TEST(DtmIntervals, OracleFieldsOfMixedSignsReadAsTheirSum) {
  CvtInstance inst;
  struct Case {
    const char* label;
    uint8_t adt;
    Bytes column;
    Bytes image;
  };
  // Each label gives the arithmetic. For example, +1 day with -5 hours reads as a non-negative 19
  // hours, and -2 years with +1 month as minus 1 year 11 months.
  const Case cases[] = {
      {"+1 day -5 hours is 19 hours", 87,
       {0x80, 0x00, 0x00, 0x01, 0x37, 0x3C, 0x3C, 0x80, 0x00, 0x00, 0x00},
       DayTime(1, 0, 19, 0, 0)},
      {"-1 day +5 hours is minus 19 hours", 87,
       {0x7F, 0xFF, 0xFF, 0xFF, 0x41, 0x3C, 0x3C, 0x80, 0x00, 0x00, 0x00},
       DayTime(0, 0, 19, 0, 0)},
      {"+2 minutes -1 ns", 87, {0x80, 0x00, 0x00, 0x00, 0x3C, 0x3E, 0x3C, 0x7F, 0xFF, 0xFF, 0xFF},
       DayTime(1, 0, 0, 1, 59, 999999999)},
      {"+1 year -5 months is 7 months", 86, {0x80, 0x00, 0x00, 0x01, 0x37}, Interval(1, 0, 7)},
      {"-2 years +1 month is minus 1 year 11 months", 86, {0x7F, 0xFF, 0xFF, 0xFE, 0x3D},
       Interval(0, 1, 11)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Column c(MDS_CAT_INTERVAL, k.adt, static_cast<uint16_t>(k.column.size()));
    // Only the row's bytes are copied in, from the front of the buffer, which is exactly their
    // length.
    std::copy(k.column.begin(), k.column.end(), c.buffer.begin());
    Bytes back(64, kFill);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(ToHost(inst, c, k.adt == 86 ? 225 : 226, back.data(), &fb), 0);
    EXPECT_EQ(back, HostArea(k.image));
  }
}

// Nanoseconds a Morvane value keeps for an end unit FRACTION(n).
int32_t KeptNanos(int32_t nanos, int end) {
  // Divides the nanosecond unit by ten for each fraction digit. End 12 leaves a unit of 10000000,
  // so 987654321 keeps 980000000; end 13 keeps 987000000.
  int32_t unit = 1000000000;
  for (int n = 0; n < end - 10; ++n) unit /= 10;
  // An end of 10 or less has no fraction unit, so none of the nanoseconds are kept.
  return end > 10 ? nanos - nanos % unit : 0;
}

// Morvane intervals of every qualifier of their class, negative and
// positive, with a leading field of zero and of its full width: what is
// written reads back as the fields the qualifier holds.
TEST(DtmIntervals, MorvaneEveryFieldPatternRoundTrips) {
  CvtInstance inst;
  // Day-time end units: 4, 6, 8 and 10 for the whole fields, then 11 to 15 for the fractions.
  const int dayTimeEnds[] = {4, 6, 8, 10, 11, 12, 13, 14, 15};
  int checked = 0;
  // lp is the leading field precision, passed to the column as decS = lp << 4.
  for (int lp = 1; lp <= 9; ++lp) {
    // The widest leading field of lp decimal digits.
    int64_t room = 1;
    for (int i = 0; i < lp; ++i) room *= 10;
    // full runs 9, 99, ..., 999999999, the widest lead that lp digits hold.
    const int32_t full = static_cast<int32_t>(std::min<int64_t>(room - 1, INT32_MAX));
    // Each qualifier is tried with an empty leading field, a small one, and one of its full width.
    for (int32_t lead : {0, 7, full}) {
      for (uint8_t sign : {0, 1}) {
        // Year-month class.
        for (int start : {0, 2}) {
          // Three year-month qualifiers: start and end 0, start 0 to end 2, and start and end 2.
          for (int end = start; end <= 2; end += 2) {
            // The value is zero when the lead is 0, except for start 0 to end 2, whose image also
            // carries 11 months.
            const bool zero = lead == 0 && !(start == 0 && end == 2);
            Bytes image =
                start == 0 ? Interval(sign, lead, end == 2 ? 11 : 0) : Interval(sign, 0, lead);
            SCOPED_TRACE("ym lp " + std::to_string(lp) + " " + std::to_string(start) + "-" +
                         std::to_string(end) + " lead " + std::to_string(lead));
            // decP packs the qualifier as start << 4 | end, and decS holds lp in its high nibble.
            Column c(MDS_CAT_INTERVAL, 88, 24, static_cast<int16_t>(start << 4 | end),
                     static_cast<int16_t>(lp << 4));
            Bytes host = HostArea(image);
            MDS_FEEDBACK fb = NewFeedback();
            ASSERT_EQ(FromHost(inst, 225, host.data(), c, &fb), 0);
            // The value's first two bytes hold the digit count above the qualifier byte. Start 0,
            // end 2, lp 4 gives (2 - 0 + 4) << 8 | 0x02 = 0x0602.
            EXPECT_EQ(spi::GetLE16(c.buffer.data()), (end - start + lp) << 8 | (start << 4 | end));
            Bytes back(64, kFill);
            ASSERT_EQ(ToHost(inst, c, 225, back.data(), &fb), 0);
            // A zero value reads back with sign 1, whatever sign it was written with.
            if (zero) image[28] = 1;
            EXPECT_EQ(back, HostArea(image));
            ++checked;
          }
        }
        // Day-time class.
        for (int start : {4, 6, 8, 10}) {
          // Ends before the start are skipped, which leaves 9 + 8 + 7 + 6 = 30 day-time
          // qualifiers.
          for (int end : dayTimeEnds) {
            if (end < start) continue;
            int32_t fields[4] = {0, 0, 0, 0};  // days, hours, minutes, seconds
            // The start unit's field takes the lead. The later whole units up to the seconds take
            // 23, 59 and 58.
            const int first = (start - 4) / 2;
            fields[first] = lead;
            const int32_t later[] = {0, 23, 59, 58};
            // Fraction ends above 10 add no field; they only decide how many nanoseconds survive.
            for (int u = start + 2; u <= end && u <= 10; u += 2)
              fields[(u - 4) / 2] = later[(u - 4) / 2];
            // For example, start 6 and end 12 expect hours equal to lead, 59 minutes, 58 seconds
            // and 980000000 ns.
            const int32_t nanos = KeptNanos(987654321, end);
            Bytes image = DayTime(sign, fields[0], fields[1], fields[2], fields[3], 987654321);
            Bytes want = DayTime(sign, fields[0], fields[1], fields[2], fields[3], nanos);
            // Only all-zero fields with no kept nanoseconds expect sign 1 back. Start 10 and end
            // 10 with lead 0 is such a case.
            bool allZero = nanos == 0;
            for (int32_t f : fields) allZero = allZero && f == 0;
            if (allZero) want[28] = 1;
            SCOPED_TRACE("dt lp " + std::to_string(lp) + " " + std::to_string(start) + "-" +
                         std::to_string(end) + " lead " + std::to_string(lead) + " sign " +
                         std::to_string(sign));
            Column c(MDS_CAT_INTERVAL, 89, 24, static_cast<int16_t>(start << 4 | end),
                     static_cast<int16_t>(lp << 4));
            Bytes host = HostArea(image);
            MDS_FEEDBACK fb = NewFeedback();
            ASSERT_EQ(FromHost(inst, 226, host.data(), c, &fb), 0);
            // The same header rule as the year-month class, with lp added to the span between
            // start and end.
            EXPECT_EQ(spi::GetLE16(c.buffer.data()), (end - start + lp) << 8 | (start << 4 | end));
            Bytes back(64, kFill);
            ASSERT_EQ(ToHost(inst, c, 226, back.data(), &fb), 0);
            EXPECT_EQ(back, HostArea(want));
            ++checked;
          }
        }
      }
    }
  }
  // lp x leading field x sign x (3 year-month and 30 day-time qualifiers)
  EXPECT_EQ(checked, 9 * 3 * 2 * 33);
}

// Every qualifier of a Morvane DATETIME: what is written reads back as the
// fields the qualifier holds, nothing else, with its qualifier's length.
TEST(DtmMorvane, DatetimeEveryQualifierRoundTrips) {
  CvtInstance inst;
  const Bytes image = Timestamp(2024, 6, 30, 13, 45, 10, 987654321);
  int checked = 0;
  // Start units step by two up to 10. End units step by two up to 10, then by one through 15.
  for (int start = 0; start <= 10; start += 2) {
    for (int end = start; end <= 15; end += end < 10 ? 2 : 1) {
      SCOPED_TRACE(std::to_string(start) + "-" + std::to_string(end));
      // A unit outside the qualifier is expected back as 0.
      auto holds = [&](int unit) { return start <= unit && unit <= end; };
      const Bytes want =
          Timestamp(holds(0) ? 2024 : 0, holds(2) ? 6 : 0, holds(4) ? 30 : 0, holds(6) ? 13 : 0,
                    holds(8) ? 45 : 0, holds(10) ? 10 : 0, KeptNanos(987654321, end));
      Column c(MDS_CAT_DATETIME, 65, 24, static_cast<int16_t>(start << 4 | end));
      Bytes host = HostArea(image);
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(FromHost(inst, 222, host.data(), c, &fb), 0);
      // The year takes four digits and every other whole unit two, so start 0 to end 10 counts 10
      // - 0 + 4 = 14 digits.
      const int digits = end - start + (start == 0 ? 4 : 2);
      EXPECT_EQ(spi::GetLE16(c.buffer.data()), digits << 8 | start << 4 | end);
      Bytes back(64, kFill);
      ASSERT_EQ(ToHost(inst, c, 222, back.data(), &fb), 0);
      EXPECT_EQ(back, HostArea(want));
      ++checked;
    }
  }
  // 11 qualifiers start at 0, one fewer at each later start, down to 6 at start 10.
  EXPECT_EQ(checked, 11 + 10 + 9 + 8 + 7 + 6);
}

// A Morvane value whose digit count its structure or column cannot hold is
// refused unread; a value its column cannot hold is refused unwritten; a
// leading interval field wider than its digits is refused, not cut.
TEST(DtmMorvane, BoundsOfValuesAndColumns) {
  CvtInstance inst;
  struct ReadCase {
    const char* label;
    uint8_t adt;
    uint16_t valueLen;
    int16_t count;
    const char* detail;
  };
  // A digit count above 16, a negative count, digits past the value, or a value too short for its
  // header are each refused with MDS_RET_IMGCVTFORMAT and a detail naming the cause.
  const ReadCase reads[] = {
      {"datetime, 17 digits", 65, 26, 17, " Digits=17"},
      {"datetime, negative count", 65, 24, -1, " Digits=-1"},
      {"datetime, digits past the value", 65, 12, 5, " Digits=5"},
      {"datetime, no room for the header", 65, 6, 0, " ValLen=6"},
      {"interval, 17 digits", 89, 26, 17, " Digits=17"},
      {"interval, digits past the value", 88, 13, 6, " Digits=6"},
  };
  for (const ReadCase& r : reads) {
    SCOPED_TRACE(r.label);
    Column c(CategoryOf(r.adt), r.adt, r.valueLen, 0x0A, 0x20);
    // The count goes as a 16-bit word at offset 6. A value shorter than 8 bytes has no room for
    // it, and the test leaves that value alone.
    if (r.valueLen >= 8) spi::PutLE16(&c.buffer[6], static_cast<uint16_t>(r.count));
    Bytes host(64, kFill);
    MDS_FEEDBACK fb = NewFeedback();
    // Host ADT by column ADT: 65 with 222, 88 with 225, 89 with 226.
    EXPECT_EQ(ToHost(inst, c,
                     r.adt == 65   ? 222
                     : r.adt == 88 ? 225
                                   : 226,
                     host.data(), &fb),
              MDS_RET_IMGCVTFORMAT);
    EXPECT_EQ(Detail(fb), r.detail);
  }

  struct WriteCase {
    const char* label;
    uint8_t adt;
    uint16_t valueLen;
    int16_t decP, decS;
    Bytes image;
    int32_t want;
    const char* detail;
  };
  // Each limit is tested on both sides. One limit is the value length a qualifier needs. The other
  // is the leading field against its precision: DAY(3) holds 999 days but refuses 1000.
  const WriteCase writes[] = {
      {"YEAR TO SECOND needs 15 bytes", 65, 14, 0x0A, 0, Timestamp(2024, 6, 30, 13, 45, 10), 405,
       " ValLen=14"},
      {"YEAR TO SECOND in 15 bytes", 65, 15, 0x0A, 0, Timestamp(2024, 6, 30, 13, 45, 10), 0, ""},
      {"DAY(2) holds 99 days", 89, 13, 0x44, 0x20, DayTime(1, 99, 0, 0, 0), 0, ""},
      {"DAY(2) does not hold 100 days", 89, 13, 0x44, 0x20, DayTime(0, 100, 0, 0, 0), 405,
       " Leading=100 Precision=2"},
      {"DAY(3) holds 999 days", 89, 13, 0x44, 0x30, DayTime(1, 999, 0, 0, 0), 0, ""},
      {"DAY(3) does not hold 1000 days in its two digits", 89, 13, 0x44, 0x30,
       DayTime(1, 1000, 0, 0, 0), 405, " Leading=1000 Precision=3"},
      {"YEAR(9) does not hold 2147483647 years", 88, 14, 0x00, 0x90, Interval(0, INT32_MAX, 0),
       405, " Leading=2147483647 Precision=9"},
      {"MONTH(1) does not hold 100 months", 88, 13, 0x22, 0x10, Interval(1, 0, 100), 405,
       " Leading=100 Precision=1"},
      {"a negative leading field", 89, 13, 0x66, 0x20, DayTime(1, 0, -1, 0, 0), 405,
       " Leading=-1 Precision=2"},
      {"YEAR(4) TO MONTH needs 10 bytes", 88, 9, 0x02, 0x40, Interval(1, 12, 3), 405, " ValLen=9"},
  };
  for (const WriteCase& w : writes) {
    SCOPED_TRACE(w.label);
    Column c(CategoryOf(w.adt), w.adt, w.valueLen, w.decP, w.decS);
    std::fill(c.buffer.begin(), c.buffer.end(), kFill);
    Bytes host = HostArea(w.image);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(FromHost(inst,
                       w.adt == 65   ? 222
                       : w.adt == 88 ? 225
                                     : 226,
                       host.data(), c, &fb),
              w.want);
    EXPECT_EQ(Detail(fb), w.detail);
    if (w.want != 0) {
      // A refused write leaves every column byte as kFill.
      EXPECT_EQ(c.buffer, Bytes(w.valueLen, kFill));
    }
  }
}

// The Morvane forms read their column's qualifier, precision and length; a
// request without the descriptor, or without a value, is answered, not
// followed. The DATETIME reader needs none: its qualifier is in the value.
TEST(DtmMorvane, RequestsWithoutWhatTheyNeed) {
  CvtInstance inst;
  Bytes value = Zqf(0x0E0A, 7, 1, {20, 24, 6, 30, 13, 45, 10}, 16);
  Bytes host = HostArea(Timestamp(2024, 6, 30, 13, 45, 10));
  struct Case {
    uint32_t word;
    bool fromHost;
    void* inp;
    void* out;
    int32_t want;
    const char* detail;
  };
  Bytes area(64, kFill);
  // Modes 2 and 3 pass bare value pointers with no column descriptor. The DATETIME reader still
  // succeeds, the Morvane writers and interval readers answer 10 naming the descriptor, and a null
  // pointer answers 10 naming that pointer.
  const Case cases[] = {
      {CvtWord(5, 65, 28, 222), false, value.data(), area.data(), 0, ""},
      {CvtWord(28, 222, 5, 65), true, host.data(), value.data(), 10, " MDS_RRS_COL"},
      {CvtWord(6, 88, 28, 225), false, value.data(), area.data(), 10, " MDS_RRS_COL"},
      {CvtWord(28, 226, 6, 89), true, host.data(), value.data(), 10, " MDS_RRS_COL"},
      {CvtWord(5, 56, 28, 222), false, nullptr, area.data(), 10, " InpValue"},
      {CvtWord(28, 222, 5, 56), true, host.data(), nullptr, 10, " OutValue"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    MDS_IMG_CVTDESC req{};
    req.FmtId = MDS_IMG_CVTDESC_FMTID;
    req.IModeId = 2;
    req.InpValue = k.inp;
    // The request's categories and ADTs are copied from the word, so the request and the word
    // never disagree.
    req.InpCat = CvtInpCat(k.word);
    req.InpAdt = CvtInpAdt(k.word);
    req.OModeId = 3;
    req.OutValue = k.out;
    req.OutCat = CvtOutCat(k.word);
    req.OutAdt = CvtOutAdt(k.word);
    MDS_FEEDBACK fb = NewFeedback();
    // Words with a host input go to the host converter; the rest go to the date or interval
    // converter by input category.
    const int32_t rc = k.fromHost ? Mds_ImgCvtDtmFromHost(inst.hdl(), &req, k.word, &fb, 0)
                       : CvtInpCat(k.word) == 5 ? Mds_ImgCvtDtm(inst.hdl(), &req, k.word, &fb, 0)
                                                : Mds_ImgCvtIvl(inst.hdl(), &req, k.word, &fb, 0);
    EXPECT_EQ(rc, k.want);
    EXPECT_EQ(fb.RCode, k.want);
    EXPECT_EQ(Detail(fb), k.detail);
  }
  // The first row is the only one that writes area. The other rows that target it fail before
  // anything is written.
  EXPECT_EQ(area, HostArea(Timestamp(2024, 6, 30, 13, 45, 10)));
  // Both rows that write into value fail, so value keeps its original bytes.
  EXPECT_EQ(value, Zqf(0x0E0A, 7, 1, {20, 24, 6, 30, 13, 45, 10}, 16));
}

}  // namespace
