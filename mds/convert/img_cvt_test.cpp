// The dispatcher: the order of its checks and each answer's message line,
// the conversion reached through every accepted action and mode, and the
// BIGINT routes, signed and unsigned, at and past their limits.
#include "mds/convert/img_cvt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/dtm_testing.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback_testing.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::DetailOf;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;
using spi::testing::StaleFeedback;

// A request whose two sides are given by the caller: the input a column of
// category `inCat`, ADT `inAdt` in mode 1, the output a host image in mode 2.
struct Request {
  Request(uint8_t inCat, uint8_t inAdt, uint8_t outCat, uint8_t outAdt)
      : column(inCat, inAdt, 64, 20, 0), req(ColumnToHostRequest(column, outAdt, host)) {
    req.OutCat = outCat;
  }
  Column column;
  uint8_t host[128] = {};
  MDS_IMG_CVTDESC req;
};

TEST(ImgCvt, ChecksInOrderAndNamesWhatFailed) {
  CvtInstance inst;
  MDS_CTL_HDL foreign{};
  const struct {
    const char* label;
    int16_t action;
    void (*edit)(Request&);
    int32_t want;
    const char* detail;
  } cases[] = {
      {"action 0", 0, nullptr, 400, "Action=0"},
      {"action 7", 7, nullptr, 400, "Action=7"},
      {"action -1", -1, nullptr, 400, "Action=-1"},
      {"action 1 without a request", 1, [](Request& r) { r.req.FmtId = 0; }, 9999, ""},
      {"action 6 without a request", 6, [](Request& r) { r.req.FmtId = 0; }, 9999, ""},
      {"request of another kind", 3, [](Request& r) { r.req.FmtId = MDS_IMG_CVTDESC_FMTID + 1; },
       10, " MDS_IMG_CVTDESC"},
      {"input mode 0", 3, [](Request& r) { r.req.IModeId = 0; }, 401, " IModeId=0"},
      {"input mode 5", 3, [](Request& r) { r.req.IModeId = 5; }, 401, " IModeId=5"},
      {"output mode 0", 3, [](Request& r) { r.req.OModeId = 0; }, 401, " OModeId=0"},
      {"input column missing", 3, [](Request& r) { r.req.InpColumn = nullptr; }, 10,
       " MDS_RRS_COL"},
      {"output column missing", 3,
       [](Request& r) {
         r.req.OModeId = 4;
         r.req.OutColumn = nullptr;
       },
       10, " MDS_RRS_COL"},
      {"input category 0", 3, [](Request& r) { r.column.col.adtCat = 0; }, 402, " InpCat=0"},
      {"input category 17", 3, [](Request& r) { r.column.col.adtCat = 17; }, 402, " InpCat=17"},
      {"input category 29", 3, [](Request& r) { r.column.col.adtCat = 29; }, 402, " InpCat=29"},
      {"output category 29", 3, [](Request& r) { r.req.OutCat = 29; }, 402, " OutCat=29"},
      {"output category 20", 3, [](Request& r) { r.req.OutCat = 20; }, 402, " OutCat=20"},
      {"XML 152", 3, [](Request& r) { r.column.col.adtCat = 15, r.column.col.mdsAdt = 152; }, 403,
       " Cat=15 InpAdt=152"},
      {"XML 153", 3, [](Request& r) { r.column.col.adtCat = 15, r.column.col.mdsAdt = 153; }, 403,
       " Cat=15 InpAdt=153"},
      {"input ADT below its category", 3, [](Request& r) { r.column.col.mdsAdt = 0; }, 403,
       " Cat=1 InpAdt=0"},
      {"output ADT above its category", 3, [](Request& r) { r.req.OutAdt = 229; }, 403,
       " Cat=28 OutAdt=229"},
      {"bad input before bad output", 3,
       [](Request& r) {
         r.column.col.adtCat = 17;
         r.req.OModeId = 9;
       },
       402, " InpCat=17"},
      {"FLOAT to any host image", 3,
       [](Request& r) { r.column.col.adtCat = 2, r.column.col.mdsAdt = 12; }, 9999, ""},
      {"year-month interval to the day-time image", 3,
       [](Request& r) {
         r.column.col.adtCat = 6, r.column.col.mdsAdt = 86;
         r.req.OutAdt = 226;
       },
       403, " Cat=28 OutAdt=226"},
      {"SMALLINT to the integer image", 3, [](Request& r) { r.column.col.mdsAdt = 2; }, 403,
       " Cat=28 OutAdt=227"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Request r(MDS_CAT_INTEGER, 4, MDS_CAT_HOST, MDS_ADT_HOST_UINT64);
    if (c.edit != nullptr) c.edit(r);
    MDS_FEEDBACK fb = StaleFeedback();
    MDS_IMG_CVTDESC* req = r.req.FmtId == 0 ? nullptr : &r.req;
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), c.action, req, &fb, 0), c.want);
    EXPECT_EQ(fb.RCode, c.want);
    EXPECT_EQ(fb.WCode, 0);
    EXPECT_STREQ(fb.MdsTxt, FailureLine(c.want, c.detail).c_str());
  }

  Request r(MDS_CAT_INTEGER, 4, MDS_CAT_HOST, MDS_ADT_HOST_UINT64);
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &r.req, nullptr, 0), MDS_RET_IVL_EHR);
  MDS_FEEDBACK wrong = StaleFeedback();
  wrong.FMTID = 0;
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &r.req, &wrong, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(wrong.RCode, 99);  // not written
  for (MDS_CTL_HDL* hdl : {static_cast<MDS_CTL_HDL*>(nullptr), &foreign}) {
    MDS_FEEDBACK fb = StaleFeedback();
    EXPECT_EQ(Mds_ImgCvt(hdl, 3, &r.req, &fb, 0), MDS_RET_IVL_HDL);
    EXPECT_EQ(fb.WCode, 0);
    EXPECT_STREQ(fb.IntTxt, "");
    EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL").c_str());
  }
}

// Actions 2 to 5 convert alike; modes 1 and 4 (column) and 2 and 3 (host)
// are read alike.
TEST(ImgCvt, EveryActionAndModeConverts) {
  CvtInstance inst;
  for (int16_t action = 2; action <= 5; ++action) {
    for (uint8_t columnMode : {1, 4}) {
      for (uint8_t hostMode : {2, 3}) {
        SCOPED_TRACE(std::to_string(action) + " " + std::to_string(columnMode) + " " +
                     std::to_string(hostMode));
        Column c(MDS_CAT_INTEGER, 4, 8, 20, 0);
        Bytes text = HostTextImage(3, 0, "+123");
        MDS_IMG_CVTDESC in = HostToColumnRequest(MDS_ADT_HOST_INTTEXT, text.data(), c);
        in.IModeId = hostMode;
        in.OModeId = columnMode;
        MDS_FEEDBACK fb = StaleFeedback();
        ASSERT_EQ(Mds_ImgCvt(inst.hdl(), action, &in, &fb, 0), 0) << fb.MdsTxt;
        EXPECT_STREQ(fb.MdsTxt, "");
        EXPECT_EQ(HexOf(c.buffer), "7B 00 00 00 00 00 00 00");

        uint8_t image[102];
        std::memset(image, 0xEE, sizeof image);
        MDS_IMG_CVTDESC out = ColumnToHostRequest(c, MDS_ADT_HOST_UINT64, image);
        out.IModeId = columnMode;
        out.OModeId = hostMode;
        ASSERT_EQ(Mds_ImgCvt(inst.hdl(), action, &out, &fb, 0), 0) << fb.MdsTxt;
        EXPECT_EQ(HostDecStr(image), "p=20 s=0 n=9 +00 00 00 00 00 00 00 00 7B");
      }
    }
  }
}

// A descriptor whose value length is shorter than its fixed-length format
// is refused both ways before a byte is read or written (the column's
// buffer is exactly that long, so a sanitizer sees any access past it).
TEST(ImgCvt, RefusesAValueShorterThanItsFormat) {
  const struct {
    uint8_t cat, adt, host;  // host: the image the column is read into
    uint16_t bytes;
  } cases[] = {
      {1, 4, 227, 8},   {3, 27, 220, 8},  {3, 30, 220, 8},  {3, 28, 220, 4},  {3, 31, 220, 4},
      {3, 29, 220, 19}, {3, 35, 220, 19}, {5, 56, 222, 7},  {5, 57, 222, 11}, {5, 58, 222, 13},
      {5, 59, 222, 11}, {5, 60, 222, 8},  {5, 61, 222, 4},  {5, 62, 222, 8},  {5, 63, 222, 4},
      {5, 64, 223, 4},  {5, 66, 223, 6},  {5, 67, 224, 6},  {5, 68, 222, 16}, {5, 69, 223, 4},
      {5, 70, 224, 4},  {6, 86, 225, 5},  {6, 87, 226, 11},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt));
    const std::string detail = " ValLen=" + std::to_string(c.bytes);
    Column col(c.cat, c.adt, static_cast<uint16_t>(c.bytes - 1), c.cat == 1 ? 19 : 10, 0);
    uint8_t image[102] = {};
    MDS_IMG_CVTDESC read = ColumnToHostRequest(col, c.host, image);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &read, &fb, 0), 407);
    EXPECT_STREQ(fb.MdsTxt, FailureLine(407, detail).c_str());

    const uint8_t writer = c.cat == 1 ? 228 : c.cat == 3 ? 221 : c.host;
    Bytes host = c.cat == 1 ? HostTextImage(1, 0, "+1")
                 : c.cat == 3 ? HostTextImage(10, 0, "+0000000001")
                              : Bytes(64, 0);
    host.resize(64);
    MDS_IMG_CVTDESC write = HostToColumnRequest(writer, host.data(), col);
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &write, &fb, 0), 407);
    EXPECT_STREQ(fb.MdsTxt, FailureLine(407, detail).c_str());
    EXPECT_EQ(col.buffer, Bytes(c.bytes - 1, 0));
  }

  // A host image handed over through a descriptor: the timestamp image one
  // byte short, the text image shorter than its length byte says.
  Column date(MDS_CAT_DATETIME, 69, 4);
  Column stamp(MDS_CAT_HOST, MDS_ADT_HOST_DATE, 45);
  MDS_IMG_CVTDESC read = ColumnToHostRequest(date, 0, nullptr);
  read.OModeId = 4;
  read.OutColumn = &stamp.col;
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &read, &fb, 0), 407);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(407, " ValLen=46").c_str());
  Column text(MDS_CAT_HOST, MDS_ADT_HOST_INTTEXT, 8);
  text.buffer[4] = 3;  // "+12" and no room for it
  Column bigint(MDS_CAT_INTEGER, 4, 8, 19, 0);
  MDS_IMG_CVTDESC write = HostToColumnRequest(0, nullptr, bigint);
  write.IModeId = 1;
  write.InpColumn = &text.col;
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &write, &fb, 0), 407);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(407, " ValLen=9").c_str());
  // Exactly long enough for its text: converts.
  Column fits(MDS_CAT_HOST, MDS_ADT_HOST_INTTEXT, 9);
  fits.buffer[4] = 3;
  std::memcpy(&fits.buffer[6], "+12", 3);
  write.InpColumn = &fits.col;
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &write, &fb, 0), 0) << fb.MdsTxt;
  EXPECT_EQ(HexOf(bigint.buffer), "0C 00 00 00 00 00 00 00");
}

// A host text image ends at its length byte whether or not a NUL follows:
// every route writes the same column from "+12" and a NUL as from "+1234"
// whose length byte counts only "+12".
TEST(ImgCvt, HostTextEndsAtItsLengthByte) {
  const struct {
    uint8_t cat, adt, host;
    uint16_t valLen;
    int16_t decP, decS;
  } cases[] = {
      {1, 4, 228, 8, 19, 0},   {3, 21, 221, 22, 10, 0}, {3, 22, 221, 12, 10, 0},
      {3, 25, 221, 22, 10, 0}, {3, 26, 221, 22, 10, 0}, {3, 27, 221, 8, 19, 4},
      {3, 28, 221, 4, 10, 4},  {3, 29, 221, 19, 10, 0}, {3, 32, 221, 22, 10, 0},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt));
    // The column's bytes after writing `text` with the length byte `length`.
    auto written = [&](const char* text, uint8_t length) {
      Column col(c.cat, c.adt, c.valLen, c.decP, c.decS);
      col.col.options = MDS_NDT_SIGNED;
      Bytes host = HostTextImage(10, 0, text);
      host[4] = length;
      MDS_IMG_CVTDESC req = HostToColumnRequest(c.host, host.data(), col);
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &req, &fb, 0), 0) << fb.MdsTxt;
      return col.buffer;
    };
    const Bytes twelve = written("+12", 3);
    EXPECT_EQ(written("+1234", 3), twelve);
    EXPECT_NE(written("+1234", 5), twelve);
  }
}

// A host text image is 248 bytes, its text area 242: a length byte above
// 242 over an area that holds no NUL is read as 242, never past the image
// (an image of exactly its size here, so that a read past it is a
// sanitizer report). Every route answers as for the length byte 242.
TEST(ImgCvt, HostTextLengthStaysInsideItsArea) {
  const struct {
    uint8_t cat, adt, host;
    uint16_t valLen;
    int16_t decP, decS;
  } cases[] = {
      {1, 4, 228, 8, 19, 0},   {3, 21, 221, 22, 10, 0}, {3, 22, 221, 255, 10, 0},
      {3, 25, 221, 22, 10, 0}, {3, 26, 221, 22, 10, 0}, {3, 27, 221, 8, 19, 4},
      {3, 28, 221, 4, 10, 4},  {3, 29, 221, 19, 10, 0}, {3, 30, 221, 8, 19, 4},
      {3, 31, 221, 4, 10, 4},  {3, 32, 221, 22, 10, 0},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt));
    for (const char fill : {'0', '7'}) {
      // The answer and the column's bytes for the length byte `length`.
      auto written = [&](uint8_t length) {
        Column col(c.cat, c.adt, c.valLen, c.decP, c.decS);
        col.col.options = MDS_NDT_SIGNED;
        std::vector<uint8_t> host(sizeof(MDS_HOST_DECTEXT), static_cast<uint8_t>(fill));
        spi::PutLE16(&host[0], 10);
        spi::PutLE16(&host[2], 0);
        host[4] = length;
        host[5] = 1;
        host[6] = '+';
        MDS_IMG_CVTDESC req = HostToColumnRequest(c.host, host.data(), col);
        MDS_FEEDBACK fb = NewFeedback();
        const int32_t rc = Mds_ImgCvt(inst.hdl(), 4, &req, &fb, 0);
        return std::make_pair(rc, col.buffer);
      };
      EXPECT_EQ(written(255), written(242));
      EXPECT_EQ(written(243), written(242));
    }
  }
}

// The dispatcher's range table decides alone where a converter takes a
// whole category (the ones that answer 9999): each category's first and
// last ADT pass, the ADT on either side of them answers 403 with the input
// detail, also for the categories whose converters check again.
TEST(ImgCvt, EachCategoryTakesExactlyItsAdts) {
  const struct {
    uint8_t cat, lowest, highest;
    bool whole;  // the converter answers 9999 for every ADT it is given
  } cases[] = {
      {1, 1, 4, false},     {2, 11, 14, true},    {3, 21, 35, false},   {4, 51, 51, true},
      {5, 56, 70, false},   {6, 86, 91, false},   {7, 106, 106, true},  {8, 111, 112, true},
      {9, 116, 117, true},  {10, 121, 122, true}, {11, 126, 126, true}, {12, 131, 132, true},
      {13, 136, 137, true}, {14, 141, 142, true}, {15, 146, 151, true}, {16, 161, 170, true},
      {28, 220, 228, false},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    for (int adt : {c.lowest - 1, int{c.lowest}, int{c.highest}, c.highest + 1}) {
      SCOPED_TRACE(std::to_string(c.cat) + "/" + std::to_string(adt));
      const bool inside = adt >= c.lowest && adt <= c.highest;
      if (inside && !c.whole) continue;  // the matrix gives their answers
      Request r(c.cat, static_cast<uint8_t>(adt), MDS_CAT_HOST, MDS_ADT_HOST_DECIMAL);
      MDS_FEEDBACK fb = NewFeedback();
      const int32_t want = inside ? MDS_RET_SRV_NSUP : MDS_RET_IMGCVTVUMADTIVL;
      EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &r.req, &fb, 0), want);
      EXPECT_EQ(DetailOf(fb), inside ? "" : " Cat=" + std::to_string(c.cat) + " InpAdt=" +
                                                std::to_string(adt));
    }
  }
}

// A damaged Morvane value whose fraction digit exceeds 99 is read without
// an arithmetic overflow (the sanitizer build stops at one).
TEST(ImgCvt, DamagedFractionDigitsReadWithoutOverflow) {
  const struct {
    uint8_t adt, host;
    int16_t decP, decS;
    Bytes value;
  } cases[] = {
      {65, 222, 0xAB, 0, Zqf(0x03AB, 1, 1, {7, 250}, 11)},
      {65, 222, 0xAF, 0, Zqf(0x07AF, 1, 1, {7, 250, 250, 250}, 13)},
      {89, 226, 0xAB, 0x20, Zqf(0x03AB, 1, 1, {7, 250}, 11)},
      {89, 226, 0xAF, 0x20, Zqf(0x07AF, 1, 1, {7, 250, 250, 250}, 13)},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt) + " " + std::to_string(c.decP));
    Column col(CategoryOf(c.adt), c.adt, static_cast<uint16_t>(c.value.size()), c.decP, c.decS);
    col.buffer = c.value;
    col.col.value = col.buffer.data();
    uint8_t image[64] = {};
    MDS_IMG_CVTDESC req = ColumnToHostRequest(col, c.host, image);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_LT(Mds_ImgCvt(inst.hdl(), 3, &req, &fb, 0), 2) << fb.MdsTxt;
  }
}

// --- BIGINT ------------------------------------------------------------------------

constexpr uint32_t kSigned = MDS_NDT_SIGNED;

struct BigintRead {
  uint32_t options;
  int16_t precision;
  const char* column;  // the eight bytes, little-endian
  int32_t want;
  const char* image;   // HostDecStr of the result
};

TEST(ImgCvtBigint, ReadsSignedAndUnsignedColumns) {
  const BigintRead cases[] = {
      {kSigned, 19, "00 00 00 00 00 00 00 80", 0, "p=19 s=0 n=8 -80 00 00 00 00 00 00 00"},
      {kSigned, 19, "FF FF FF FF FF FF FF FF", 0, "p=19 s=0 n=8 -00 00 00 00 00 00 00 01"},
      {kSigned, 19, "00 00 00 00 00 00 00 00", 0, "p=19 s=0 n=8 +00 00 00 00 00 00 00 00"},
      {kSigned, 19, "FF FF FF FF FF FF FF 7F", 0, "p=19 s=0 n=8 +7F FF FF FF FF FF FF FF"},
      {0, 20, "FF FF FF FF FF FF FF FF", 0, "p=20 s=0 n=9 +00 FF FF FF FF FF FF FF FF"},
      {0, 20, "00 00 00 00 00 00 00 80", 0, "p=20 s=0 n=9 +00 80 00 00 00 00 00 00 00"},
      // A precision whose magnitude length cannot hold the value.
      {kSigned, 3, "A0 86 01 00 00 00 00 00", 405, ""},
      {kSigned, 3, "9F 86 01 00 00 00 00 00", 405, ""},
      {kSigned, 5, "60 79 FE FF FF FF FF FF", 0, "p=5 s=0 n=3 -01 86 A0"},
      // Seven bytes at precision 16: 2^56 - 1 fits, 2^56 does not.
      {0, 16, "FF FF FF FF FF FF FF 00", 0, "p=16 s=0 n=7 +FF FF FF FF FF FF FF"},
      {0, 16, "00 00 00 00 00 00 00 01", 405, ""},
      {kSigned, 16, "00 00 00 00 00 00 00 FF", 405, ""},
      {0, 200, "01 00 00 00 00 00 00 00", 441, ""},
  };
  CvtInstance inst;
  for (const BigintRead& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " p=" + std::to_string(c.precision));
    Column col(MDS_CAT_INTEGER, 4, 8, c.precision, 0);
    col.col.options = c.options;
    const Bytes value = Hex(c.column);
    std::copy(value.begin(), value.end(), col.buffer.begin());
    uint8_t image[102];
    MDS_IMG_CVTDESC req = ColumnToHostRequest(col, MDS_ADT_HOST_UINT64, image);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &req, &fb, 0), c.want) << fb.MdsTxt;
    if (c.want == 0) {
      EXPECT_EQ(HostDecStr(image), c.image);
      EXPECT_EQ(HexOf(image + 6 + image[4], 102 - 6 - image[4]), HexOf(Bytes(96 - image[4]).data(), 96 - image[4]));
    }
    EXPECT_EQ(col.buffer, value);  // only read
  }
}

TEST(ImgCvtBigint, WritesSignedAndUnsignedColumns) {
  const struct {
    uint32_t options;
    const char* text;
    int32_t want;
    const char* column;  // after the call, little-endian; before it: all EE
  } cases[] = {
      {kSigned, "-9223372036854775808", 0, "00 00 00 00 00 00 00 80"},
      {kSigned, "-9223372036854775809", 404, "EE EE EE EE EE EE EE EE"},
      {kSigned, "-1", 0, "FF FF FF FF FF FF FF FF"},
      {kSigned, "+0", 0, "00 00 00 00 00 00 00 00"},
      {kSigned, "-0", 0, "00 00 00 00 00 00 00 00"},
      {kSigned, "+9223372036854775807", 0, "FF FF FF FF FF FF FF 7F"},
      {kSigned, "+9223372036854775808", 405, "EE EE EE EE EE EE EE EE"},
      {kSigned, "-123456789012345678901", 404, "EE EE EE EE EE EE EE EE"},
      {kSigned, "+000000000000000000000000000012", 0, "0C 00 00 00 00 00 00 00"},
      {0, "+18446744073709551615", 0, "FF FF FF FF FF FF FF FF"},
      {0, "+18446744073709551616", 405, "EE EE EE EE EE EE EE EE"},
      {0, "-1", 408, "EE EE EE EE EE EE EE EE"},
      {0, "-18446744073709551617", 408, "EE EE EE EE EE EE EE EE"},
      {0, "-0", 0, "00 00 00 00 00 00 00 00"},
      {0, "+12a", 443, "EE EE EE EE EE EE EE EE"},
  };
  CvtInstance inst;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.options != 0 ? " signed" : " unsigned"));
    Column col(MDS_CAT_INTEGER, 4, 8, c.options != 0 ? 19 : 20, 0);
    col.col.options = c.options;
    std::fill(col.buffer.begin(), col.buffer.end(), 0xEE);
    const std::string digits = std::string(c.text).substr(1);
    Bytes host = HostTextImage(static_cast<int>(digits.size()), 0, c.text);
    const Bytes before = host;
    MDS_IMG_CVTDESC req = HostToColumnRequest(MDS_ADT_HOST_INTTEXT, host.data(), col);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &req, &fb, 0), c.want) << fb.MdsTxt;
    EXPECT_EQ(fb.RCode, c.want);
    EXPECT_EQ(HexOf(col.buffer), c.column);
    EXPECT_EQ(host, before);
  }
}

// Written and read back, a signed value keeps its sign both ways.
TEST(ImgCvtBigint, SignedValuesRoundTrip) {
  CvtInstance inst;
  for (const char* text : {"-9223372036854775808", "-1", "+0", "+1", "+9223372036854775807"}) {
    SCOPED_TRACE(text);
    Column col(MDS_CAT_INTEGER, 4, 8, 19, 0);
    col.col.options = kSigned;
    Bytes host = HostTextImage(static_cast<int>(std::strlen(text) - 1), 0, text);
    MDS_IMG_CVTDESC in = HostToColumnRequest(MDS_ADT_HOST_INTTEXT, host.data(), col);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(Mds_ImgCvt(inst.hdl(), 4, &in, &fb, 0), 0) << fb.MdsTxt;
    int64_t stored;
    std::memcpy(&stored, col.buffer.data(), 8);
    EXPECT_EQ(stored, std::stoll(text));

    uint8_t image[102];
    MDS_IMG_CVTDESC out = ColumnToHostRequest(col, MDS_ADT_HOST_UINT64, image);
    ASSERT_EQ(Mds_ImgCvt(inst.hdl(), 3, &out, &fb, 0), 0) << fb.MdsTxt;
    EXPECT_EQ(image[5], text[0] == '-' && text[1] != '0' ? 0 : 1);
    unsigned __int128 magnitude = 0;
    for (int i = 0; i < image[4]; ++i) magnitude = magnitude << 8 | image[6 + i];
    const unsigned __int128 expected =
        stored < 0 ? static_cast<unsigned __int128>(-(static_cast<__int128>(stored)))
                   : static_cast<unsigned __int128>(stored);
    EXPECT_TRUE(magnitude == expected);
  }
}

// Both routes take the signedness from the column, so neither runs without
// its descriptor.
TEST(ImgCvtBigint, NeedsTheColumnDescriptor) {
  CvtInstance inst;
  uint8_t value[8] = {1};
  uint8_t image[102];
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 2;
  req.InpValue = value;
  req.InpCat = MDS_CAT_INTEGER;
  req.InpAdt = 4;
  req.OModeId = 2;
  req.OutValue = image;
  req.OutCat = MDS_CAT_HOST;
  req.OutAdt = MDS_ADT_HOST_UINT64;
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &req, &fb, 0), 10);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(10, " MDS_RRS_COL").c_str());

  Bytes text = HostTextImage(1, 0, "+1");
  req.InpValue = text.data();
  req.InpCat = MDS_CAT_HOST;
  req.InpAdt = MDS_ADT_HOST_INTTEXT;
  req.OutValue = value;
  req.OutCat = MDS_CAT_INTEGER;
  req.OutAdt = 4;
  EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &req, &fb, 0), 10);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(10, " MDS_RRS_COL").c_str());

}

}  // namespace
