// The decimal formats' worked examples, one table: packed decimal read and
// written, Oracle NUMBER, the Morvane structure, decimal text, the text
// parser, money from text and the Sybase numeric into the host image; each
// with its answer, its detail and the bytes or value it leaves.
#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_image.h"
#include "mds/convert/dec_testing.h"
#include "mds/convert/img_cvt_dec.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// Picks the routine an example calls and what its `result` is compared against.
enum class Op {
  kRead,      // column bytes into the work form: `result` is SdStr
  kWrite,     // the work form of `input` at `scale` into the column: column bytes
  kToHost,    // column bytes into the host decimal image: HostDecStr
  kFromHost,  // the host text `input` into the column: column bytes
  kParse,     // `input` into a decimal image of precision `p`, scale `s`: image bytes
};

struct Example {
  const char* label;
  Op op;
  uint8_t adt;
  int16_t p;
  int16_t s;
  // Length of the column's value buffer; input bytes copied into it must not exceed it.
  uint16_t valLen;
  // Hex bytes for kRead and kToHost, a digit string for kWrite, and text for kFromHost and kParse.
  const char* input;
  // Scale of the work form built from `input` for kWrite: "123" at scale 1 is 12.3.
  int scale;
  // Expected answer, which is also expected in the feedback's RCode.
  int32_t rc;
  const char* detail;
  const char* result;
};

// Bytes not written by a refused conversion show as the column buffer's initial zeros.
const Example kExamples[] = {
    {"packed 12.3", Op::kRead, 21, 3, 1, 2, "12 3C", 0, 0, "", "+123/1"},
    {"packed -12.3", Op::kRead, 21, 3, 1, 2, "12 3D", 0, 0, "", "-123/1"},
    // The common convention: A is a non-negative sign (the example once read
    // it as negative).
    {"packed sign A", Op::kRead, 21, 3, 1, 2, "12 3A", 0, 0, "", "+123/1"},
    {"12.3 into DECIMAL(3,0): fraction dropped silently", Op::kWrite, 21, 3, 0, 2, "123", 1, 0, "",
     "01 2C"},
    {"123.4 into DECIMAL(2,0)", Op::kWrite, 21, 2, 0, 2, "1234", 1, 441, "T820 overflow", "00 0C"},
    {"-0.04 into DECIMAL(3,1) is a positive zero", Op::kWrite, 21, 3, 1, 2, "-4", 2, 0, "", "00 0C"},
    {"0.00001 into DECIMAL(5,2)", Op::kWrite, 21, 5, 2, 3, "1", 5, 0, "", "00 00 0C"},
    {"Oracle zero", Op::kRead, 25, 38, 0, 22, "01 80", 0, 0, "", "+0/0"},
    {"1.5 into NUMBER", Op::kWrite, 25, 5, 1, 6, "15", 1, 0, "", "03 C1 02 33 00 00"},
    {"-1.5 into NUMBER", Op::kWrite, 25, 5, 1, 6, "-15", 1, 0, "", "04 3E 64 33 66 00"},
    {"1.25 into NUMBER(3,1)", Op::kWrite, 25, 3, 1, 5, "125", 2, 1, "ORADEC", "03 C1 02 15 00"},
    {"1234 into NUMBER(3,0)", Op::kWrite, 25, 3, 0, 5, "1234", 0, 441, "ORA overflow",
     "00 00 00 00 00"},
    {"21 base-100 digits keep 20 in a NUMBER", Op::kWrite, 25, 40, 2, 22,
     "123456789012345678901234567890123456789876", 4, 1, "BCDORA",
     "15 D3 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 63"},
    {"17 base-100 digits keep 16 in a Morvane MONEY", Op::kWrite, 33, 32, 0, 22,
     "1234567890123456789012345678901234", 0, 1, "BCDZQF",
     "11 00 01 00 10 00 0C 22 38 4E 5A 0C 22 38 4E 5A 0C 22 38 4E 5A 0C"},
    {"123.456 into Morvane DECIMAL(5,2)", Op::kWrite, 32, 5, 2, 9, "123456", 3, 1, "ZQFDEC",
     "02 00 01 00 03 00 01 17 2D"},
    {"1234.5 into Morvane DECIMAL(5,2)", Op::kWrite, 32, 5, 2, 9, "12345", 1, 441, "ZQF overflow",
     "00 00 00 00 00 00 00 00 00"},
    {"text +00012.50", Op::kRead, 22, 7, 2, 9, "2B 30 30 30 31 32 2E 35 30", 0, 0, "", "+1250/2"},
    {"text -000.00 is zero", Op::kRead, 22, 5, 2, 7, "2D 30 30 30 2E 30 30", 0, 0, "", "+0/0"},
    {"parser: 1e5", Op::kParse, 0, 0, 0, 0, "1e5", 0, 443, "Bad char=e", ""},
    {"parser: 1,234.50 with blanks", Op::kParse, 0, 0, 0, 0, " 1,234.50 ", 0, 0, "",
     "06 02 00 01 E2 3A"},
    {"money 922337203685477.5807", Op::kFromHost, 27, 19, 4, 8, "+922337203685477.5807", 0, 0, "",
     "FF FF FF 7F FF FF FF FF"},
    {"money 922337203685477.5808", Op::kFromHost, 27, 19, 4, 8, "+922337203685477.5808", 0, 405, "",
     "00 00 00 00 00 00 00 00"},
    {"money -922337203685477.5808", Op::kFromHost, 27, 19, 4, 8, "-922337203685477.5808", 0, 0, "",
     "00 00 00 80 00 00 00 00"},
    {"money 1.23456", Op::kFromHost, 27, 19, 4, 8, "+1.23456", 0, 1, "", "00 00 00 00 39 30 00 00"},
    {"Sybase numeric -123.45", Op::kToHost, 26, 5, 2, 6, "05 02 01 00 30 39", 0, 0, "",
     "p=5 s=2 n=3 -00 30 39"},
};

TEST(DecExamples, EachGivesItsAnswerAndBytes) {
  // One instance with the default little-endian mark is shared by every example, while each
  // example gets a fresh feedback record and column.
  CvtInstance inst;
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.label);
    MDS_FEEDBACK fb = NewFeedback();
    // The column's buffer starts zeroed, which is why refused writes expect all-zero bytes.
    Column c(MDS_CAT_DECIMAL, e.adt, e.valLen, e.p, e.s);
    std::string result;
    int32_t rc = -99;
    switch (e.op) {
      case Op::kRead: {
        const Bytes value = Hex(e.input);
        std::copy(value.begin(), value.end(), c.buffer.begin());
        MDS_SDEC sd{};
        // ADT 21 and 22 each pick their own reader, and every other read ADT (here only 25) goes
        // to the third.
        rc = e.adt == 21   ? Mds_PackedToSd(inst.hdl(), c.col.value, &sd, &c.col, 0, &fb)
             : e.adt == 22 ? Mds_DecStrToSd(inst.hdl(), reinterpret_cast<const char*>(c.col.value),
                                            c.col.valLen, &sd, &c.col, 0, &fb)
                           : Mds_OraNumToSd(inst.hdl(), c.col.value, &sd, &c.col, 0, &fb);
        result = SdStr(sd);
        break;
      }
      case Op::kWrite: {
        const MDS_SDEC sd = Sd(e.input, e.scale, e.p);
        // ADT 21 and 25 have their own writers, and the remaining ADTs (32, 33) share one writer
        // that receives the ADT to tell them apart.
        rc = e.adt == 21   ? Mds_SdToPacked(inst.hdl(), &sd, c.col.value, &c.col, 0, &fb)
             : e.adt == 25 ? Mds_SdToOraNum(inst.hdl(), &sd, c.col.value, &c.col, 0, e.adt, &fb)
                           : Mds_SdToZqfDec(inst.hdl(), &sd, c.col.value, &c.col, 0, e.adt, &fb);
        result = HexOf(c.buffer);
        break;
      }
      case Op::kToHost: {
        const Bytes value = Hex(e.input);
        std::copy(value.begin(), value.end(), c.buffer.begin());
        uint8_t image[102];
        rc = ColumnToHost(Mds_ImgCvtDec, inst, c, MDS_ADT_HOST_DECIMAL, image, &fb);
        result = HostDecStr(image);
        break;
      }
      case Op::kFromHost: {
        // Builds the host decimal text image from the example's precision, scale and text, as the
        // bridge lays it out.
        Bytes host = HostTextImage(e.p, e.s, e.input);
        rc = HostToColumn(Mds_ImgCvtDecFromHost, inst, MDS_ADT_HOST_DECTEXT, host.data(), c, &fb);
        result = HexOf(c.buffer);
        break;
      }
      case Op::kParse: {
        // The image header carries the example's p and s; both are 0 here, so the parser takes the
        // text's own precision and scale.
        uint8_t image[64] = {static_cast<uint8_t>(e.p), static_cast<uint8_t>(e.s)};
        rc = Mds_DecTextToImage(inst.hdl(), e.input, image, &fb);
        // Answers below 2 are success or the cut-digit warning. The bytes compared are the header
        // plus the magnitude length of the precision the parser wrote into image[0].
        result = rc < 2 ? HexOf(image, 3 + mds::convert::kMagLen[image[0]]) : "";
        break;
      }
    }
    EXPECT_EQ(rc, e.rc);
    EXPECT_EQ(fb.RCode, e.rc);
    // WCode carries the truncation warning exactly when the answer is 1, and is 0 otherwise.
    EXPECT_EQ(fb.WCode, e.rc == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    EXPECT_STREQ(fb.MdsWrn, e.detail);
    EXPECT_EQ(result, e.result);
  }
}

}  // namespace
