// The decimal formats against results computed outside them, with Python's
// integers and decimal truncation (testdata/make_dec_vectors.py): every
// format read and written at its precision limits, with signs, zero, scales
// negative, zero and positive, and the overflow and truncation answers;
// each column value into the host decimal image and each host text into the
// column; and none of it takes memory from the heap.
#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dec_testing.h"
#include "mds/convert/img_cvt_dec.h"
#include "mds/convert/sdec.h"
#include "spi/crt_alloc_testing.h"

namespace {

using namespace mds::convert::testing;
using spi::testing::NewFeedback;

// One vector for reading a column into the work form: adt picks the reader in Read's switch, bytes
// is hex filled into a buffer of valLen, and sd is the expected SdStr text.
struct DecReadCase {
  uint8_t adt;
  int16_t p, s;
  uint16_t valLen;
  const char* bytes;
  int32_t rc;
  const char* sd;
};
// The work form comes from Sd(digits, scale, p). detail is the expected MdsWrn. result is HexOf
// the whole buffer, or for 220 the HostDecStr of the image, which is checked only when rc is below
// 2.
struct DecWriteCase {
  uint8_t adt;  // 220: the host decimal image
  int16_t p, s;
  uint16_t valLen;
  const char* digits;
  int scale;
  int32_t rc;
  const char* detail;
  const char* result;  // the column's bytes, or HostDecStr
};
// Column bytes through Mds_ImgCvtDec into the host decimal image; image is its expected
// HostDecStr.
struct DecToHostCase {
  uint8_t adt;
  int16_t p, s;
  uint16_t valLen;
  const char* bytes;
  int32_t rc;
  const char* detail;
  const char* image;
};
// Host text, wrapped by HostTextImage with the column's p and s, into the column; bytes is the
// whole buffer's expected hex.
struct DecFromHostCase {
  uint8_t adt;
  int16_t p, s;
  uint16_t valLen;
  const char* text;
  int32_t rc;
  const char* detail;
  const char* bytes;
};

#include "mds/convert/testdata/dec_vectors.inc"

// Trace text, for example Label(21, 5, 2, "x") gives "ADT 21 (5,2) x".
std::string Label(uint8_t adt, int p, int s, const char* what) {
  return "ADT " + std::to_string(adt) + " (" + std::to_string(p) + "," + std::to_string(s) +
         ") " + what;
}

// A column holding `hex` in a buffer of exactly its value length.
void Fill(Column& c, const char* hex) {
  // Hex drops blanks and ignores an unpaired last digit; a failed ASSERT_LE returns from Fill
  // only, and the calling loop goes on.
  const Bytes b = Hex(hex);
  ASSERT_LE(b.size(), c.buffer.size());
  std::copy(b.begin(), b.end(), c.buffer.begin());
}

TEST(DecVectors, Read) {
  for (const DecReadCase& v : kDecRead) {
    SCOPED_TRACE(Label(v.adt, v.p, v.s, v.bytes));
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    Fill(c, v.bytes);
    MDS_SDEC sd{};
    MDS_FEEDBACK fb = NewFeedback();
    int32_t rc;
    // Type 22 is read as characters with the column's value length; any type without a case goes
    // to Mds_ZqfDecToSd.
    switch (v.adt) {
      case 21:
        rc = Mds_PackedToSd(nullptr, c.col.value, &sd, &c.col, 0, &fb);
        break;
      case 22:
        rc = Mds_DecStrToSd(nullptr, reinterpret_cast<const char*>(c.col.value), c.col.valLen, &sd,
                            &c.col, 0, &fb);
        break;
      case 25:
        rc = Mds_OraNumToSd(nullptr, c.col.value, &sd, &c.col, 0, &fb);
        break;
      case 26:
        rc = Mds_SybNumToSd(nullptr, c.col.value, &sd, &c.col, 0, &fb);
        break;
      case 29:
        rc = Mds_MssNumToSd(nullptr, c.col.value, &sd, &c.col, 0, &fb);
        break;
      default:
        rc = Mds_ZqfDecToSd(nullptr, c.col.value, &sd, &c.col, 0, &fb);
        break;
    }
    // ASSERT ends the loop at the first wrong code, showing the warning text; a broken invariant
    // shows up as SdStr's "bad:" text.
    ASSERT_EQ(rc, v.rc) << fb.MdsWrn;
    EXPECT_EQ(SdStr(sd), v.sd);
    // The reader carries the column's precision into the work form.
    EXPECT_EQ(sd.precision, v.p);
  }
}

TEST(DecVectors, Write) {
  for (const DecWriteCase& v : kDecWrite) {
    SCOPED_TRACE(Label(v.adt, v.p, v.s, v.digits) + " scale " + std::to_string(v.scale));
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    // Sd drops leading zeros and gives zero sign 1 and scale 0, so a zero vector's scale is not
    // used.
    const MDS_SDEC sd = Sd(v.digits, v.scale, v.p);
    MDS_FEEDBACK fb = NewFeedback();
    int32_t rc;
    // Types 24 and 25 share the Oracle writer, and adt is passed on to it as to the default
    // writer.
    switch (v.adt) {
      case 21:
        rc = Mds_SdToPacked(nullptr, &sd, c.col.value, &c.col, 0, &fb);
        break;
      case 24:
      case 25:
        rc = Mds_SdToOraNum(nullptr, &sd, c.col.value, &c.col, 0, v.adt, &fb);
        break;
      case 220:
        rc = Mds_SdToHostDec(nullptr, &sd, c.col.value, &c.col, 0, &fb);
        break;
      default:
        rc = Mds_SdToZqfDec(nullptr, &sd, c.col.value, &c.col, 0, v.adt, &fb);
        break;
    }
    EXPECT_EQ(rc, v.rc);
    // The truncation warning goes with rc 1 and no other code.
    EXPECT_EQ(fb.WCode, rc == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    EXPECT_STREQ(fb.MdsWrn, v.detail);
    if (v.adt == 220) {
      // On a failure the image is not read back.
      if (rc < 2) {
        EXPECT_EQ(HostDecStr(c.col.value), v.result);
      }
    } else {
      // The whole buffer is compared, so bytes beyond the written value count too.
      EXPECT_EQ(HexOf(c.buffer), v.result);
    }
  }
}

TEST(DecVectors, ColumnToHostImage) {
  CvtInstance inst;
  for (const DecToHostCase& v : kDecToHost) {
    SCOPED_TRACE(Label(v.adt, v.p, v.s, v.bytes));
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    Fill(c, v.bytes);
    // Room for the six header bytes HostDecStr reads and the magnitude after them.
    uint8_t image[102];
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, c, MDS_ADT_HOST_DECIMAL, image, &fb), v.rc);
    EXPECT_EQ(fb.RCode, v.rc);
    EXPECT_STREQ(fb.MdsWrn, v.detail);
    if (v.rc < 2) {
      EXPECT_EQ(HostDecStr(image), v.image);
    }
  }
}

TEST(DecVectors, HostTextIntoColumn) {
  CvtInstance inst;
  for (const DecFromHostCase& v : kDecFromHost) {
    SCOPED_TRACE(Label(v.adt, v.p, v.s, v.text));
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    Bytes host = HostTextImage(v.p, v.s, v.text);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, MDS_ADT_HOST_DECTEXT, host.data(), c, &fb),
              v.rc);
    EXPECT_EQ(fb.RCode, v.rc);
    EXPECT_STREQ(fb.MdsWrn, v.detail);
    // Compared even on a failure, so the vectors fix what a refused write leaves in the column.
    EXPECT_EQ(HexOf(c.buffer), v.bytes);
  }
}

// Conversions run once per column per row: with every first allocation of
// a call refused, each route still gives its answer.
TEST(DecVectors, RoutesTakeNothingFromTheHeap) {
  CvtInstance inst;
  // Every case re-arms the refusal just before its call and must still give the code the
  // unrestricted run expects.
  spi::testing::FailingCHeap heap(0);
  for (const DecToHostCase& v : kDecToHost) {
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    Fill(c, v.bytes);
    uint8_t image[102];
    MDS_FEEDBACK fb = NewFeedback();
    heap.FailNext(1);
    ASSERT_EQ(ColumnToHost(Mds_ImgCvtDec, inst, c, MDS_ADT_HOST_DECIMAL, image, &fb), v.rc)
        << Label(v.adt, v.p, v.s, v.bytes);
  }
  for (const DecFromHostCase& v : kDecFromHost) {
    Column c(MDS_CAT_DECIMAL, v.adt, v.valLen, v.p, v.s);
    Bytes host = HostTextImage(v.p, v.s, v.text);
    MDS_FEEDBACK fb = NewFeedback();
    heap.FailNext(1);
    ASSERT_EQ(HostToColumn(Mds_ImgCvtDecFromHost, inst, MDS_ADT_HOST_DECTEXT, host.data(), c, &fb),
              v.rc)
        << Label(v.adt, v.p, v.s, v.text);
  }
}

}  // namespace
