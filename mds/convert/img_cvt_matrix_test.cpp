// The conversion matrix in one table: every category and ADT the dispatcher
// accepts, as input, against every one as output, with the answer and the
// detail each pairing gets. The pairings that convert are run with a value
// of their own: the host image written into the column, then the column
// read back into its host image, both answering 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/convert/dec_testing.h"
#include "mds/convert/dtm_testing.h"
#include "mds/convert/img_cvt.h"
#include "spi/feedback_testing.h"

namespace {

using namespace mds::convert::testing;
using mds::convert::kCvtAdtRanges;
using mds::convert::kCvtCategories;
using spi::testing::DetailOf;
using spi::testing::NewFeedback;

struct Type {
  uint8_t cat;
  uint8_t adt;
};

enum class Answer { kConverts, kNsup, kInput403, kOutput403 };

// The host image a column ADT converts to; 0 where none.
uint8_t HostOf(Type t) {
  switch (t.cat) {
    case MDS_CAT_INTEGER:
      return t.adt == 4 ? MDS_ADT_HOST_UINT64 : 0;
    case MDS_CAT_DECIMAL:
      return t.adt == 23 ? 0 : MDS_ADT_HOST_DECIMAL;
    case MDS_CAT_DATETIME:
      if (t.adt == 64 || t.adt == 66 || t.adt == 69) return MDS_ADT_HOST_DATE;
      if (t.adt == 67 || t.adt == 70) return MDS_ADT_HOST_TIME;
      return MDS_ADT_HOST_TIMESTAMP;
    case MDS_CAT_INTERVAL:
      return t.adt % 2 == 0 ? MDS_ADT_HOST_YM_INTERVAL : MDS_ADT_HOST_DT_INTERVAL;
    default:
      return 0;
  }
}

// The host image that writes a column ADT; 0 where none.
uint8_t WriterOf(Type t) {
  switch (t.cat) {
    case MDS_CAT_INTEGER:
      return t.adt == 4 ? MDS_ADT_HOST_INTTEXT : 0;
    case MDS_CAT_DECIMAL:
      return t.adt == 23 ? 0 : MDS_ADT_HOST_DECTEXT;
    case MDS_CAT_DATETIME:
    case MDS_CAT_INTERVAL:
      return HostOf(t);
    default:
      return 0;
  }
}

bool IsUnsupportedInterval(Type t) { return t.cat == MDS_CAT_INTERVAL && t.adt >= 90; }

Answer Expected(Type in, Type out) {
  if (in.cat == MDS_CAT_FLOAT || in.cat == MDS_CAT_BOOLEAN ||
      (in.cat >= MDS_CAT_BINARY && in.cat <= MDS_CAT_SPECIAL)) {
    return Answer::kNsup;
  }
  if (in.cat == MDS_CAT_HOST) {
    if (in.adt == MDS_ADT_HOST_DECIMAL || in.adt == MDS_ADT_HOST_UINT64) return Answer::kInput403;
    if (out.cat == MDS_CAT_HOST || WriterOf(out) != in.adt) return Answer::kOutput403;
    return IsUnsupportedInterval(out) ? Answer::kNsup : Answer::kConverts;
  }
  if (in.cat == MDS_CAT_DECIMAL && in.adt == 23) return Answer::kInput403;
  if (out.cat != MDS_CAT_HOST || HostOf(in) != out.adt) return Answer::kOutput403;
  return IsUnsupportedInterval(in) ? Answer::kNsup : Answer::kConverts;
}

// --- Values for the pairings that convert -------------------------------------------

struct Fixture {
  uint16_t valLen;
  int16_t decP, decS;
  Bytes host;  // the host image written into the column
};

// "+0001.50" at precision p and scale s: the bridge's text, every integer
// digit written.
Bytes DecimalText(int p, int s) {
  std::string text = "+" + std::string(p - s - 1, '0') + "1." + "5" + std::string(s - 1, '0');
  return HostTextImage(p, s, text);
}

Fixture FixtureOf(Type t) {
  switch (t.cat) {
    case MDS_CAT_INTEGER:
      return {8, 20, 0, HostTextImage(3, 0, "+123")};
    case MDS_CAT_DECIMAL:
      switch (t.adt) {
        case 27:
        case 30:
          return {8, 19, 4, DecimalText(19, 4)};
        case 28:
        case 31:
          return {4, 10, 4, DecimalText(10, 4)};
        case 22:
          return {12, 10, 2, DecimalText(10, 2)};
        default:
          return {22, 10, 2, DecimalText(10, 2)};
      }
    case MDS_CAT_DATETIME:
      if (t.adt == 65) return {24, 0x0A, 0, Timestamp(2001, 2, 3, 4, 5, 6)};
      if (HostOf(t) == MDS_ADT_HOST_DATE) return {24, 0, 0, Timestamp(2001, 2, 3)};
      if (HostOf(t) == MDS_ADT_HOST_TIME) return {24, 0, 0, Time(4, 5, 6)};
      return {24, 0, 0, Timestamp(2001, 2, 3, 4, 5, 6)};
    default:  // intervals
      switch (t.adt) {
        case 88:
          return {24, 0x02, 0x40, Interval(1, 3, 4)};
        case 89:
          return {24, 0x44, 0x20, DayTime(1, 5, 6, 7, 8)};
        case 86:
          return {24, 0, 0, Interval(1, 3, 4)};
        default:
          return {24, 0, 0, DayTime(1, 5, 6, 7, 8)};
      }
  }
}

std::vector<Type> AcceptedTypes() {
  std::vector<Type> types;
  for (int cat = 1; cat < kCvtCategories; ++cat) {
    if (kCvtAdtRanges[cat].lowest == 0) continue;
    for (int adt = kCvtAdtRanges[cat].lowest; adt <= kCvtAdtRanges[cat].highest; ++adt) {
      types.push_back({static_cast<uint8_t>(cat), static_cast<uint8_t>(adt)});
    }
  }
  return types;
}

// One side of a request: a column (mode 1) for a native type, a host image
// (mode 2) for category 28.
struct Side {
  explicit Side(Type t) : column(t.cat, t.adt, 64), area(128, 0) {}
  Column column;
  Bytes area;
};

MDS_IMG_CVTDESC RequestOf(Type in, Side& i, Type out, Side& o) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  if (in.cat == MDS_CAT_HOST) {
    req.IModeId = 2;
    req.InpValue = i.area.data();
    req.InpCat = in.cat;
    req.InpAdt = in.adt;
  } else {
    req.IModeId = 1;
    req.InpColumn = &i.column.col;
  }
  if (out.cat == MDS_CAT_HOST) {
    req.OModeId = 2;
    req.OutValue = o.area.data();
    req.OutCat = out.cat;
    req.OutAdt = out.adt;
  } else {
    req.OModeId = 1;
    req.OutColumn = &o.column.col;
  }
  return req;
}

std::string Name(Type t) { return std::to_string(t.cat) + "/" + std::to_string(t.adt); }

TEST(ImgCvtMatrix, EveryPairingGetsItsAnswer) {
  CvtInstance inst;
  const std::vector<Type> types = AcceptedTypes();
  ASSERT_EQ(types.size(), 4u + 4 + 15 + 1 + 15 + 6 + 1 + 2 + 2 + 2 + 1 + 2 + 2 + 2 + 6 + 10 + 9);
  int converting = 0;
  for (const Type in : types) {
    for (const Type out : types) {
      SCOPED_TRACE(Name(in) + " -> " + Name(out));
      const Answer want = Expected(in, out);
      if (want == Answer::kConverts) continue;  // below, with values
      Side i(in);
      Side o(out);
      MDS_IMG_CVTDESC req = RequestOf(in, i, out, o);
      MDS_FEEDBACK fb = NewFeedback();
      const int32_t rc = Mds_ImgCvt(inst.hdl(), 3, &req, &fb, 0);
      switch (want) {
        case Answer::kNsup:
          EXPECT_EQ(rc, MDS_RET_SRV_NSUP);
          EXPECT_EQ(DetailOf(fb), "");
          break;
        case Answer::kInput403:
          EXPECT_EQ(rc, MDS_RET_IMGCVTVUMADTIVL);
          EXPECT_EQ(DetailOf(fb), " Cat=" + std::to_string(in.cat) +
                                      " InpAdt=" + std::to_string(in.adt));
          break;
        default:
          EXPECT_EQ(rc, MDS_RET_IMGCVTVUMADTIVL);
          EXPECT_EQ(DetailOf(fb), " Cat=" + std::to_string(out.cat) +
                                      " OutAdt=" + std::to_string(out.adt));
          break;
      }
    }
  }

  // The pairings that convert: each column type with its host images, both
  // ways.
  for (const Type column : types) {
    const uint8_t reader = HostOf(column);
    if (reader == 0 || IsUnsupportedInterval(column)) continue;
    const Type host{MDS_CAT_HOST, WriterOf(column)};
    const Type image{MDS_CAT_HOST, reader};
    ASSERT_EQ(Expected(host, column), Answer::kConverts) << Name(column);
    ASSERT_EQ(Expected(column, image), Answer::kConverts) << Name(column);
    SCOPED_TRACE(Name(host) + " -> " + Name(column) + " -> " + Name(image));
    const Fixture f = FixtureOf(column);
    Side h(host);
    Side c(column);
    Side back(image);
    std::copy(f.host.begin(), f.host.end(), h.area.begin());
    c.column.col.valLen = f.valLen;
    c.column.col.decP = f.decP;
    c.column.col.decS = f.decS;
    MDS_FEEDBACK fb = NewFeedback();
    MDS_IMG_CVTDESC write = RequestOf(host, h, column, c);
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 4, &write, &fb, 0), 0) << fb.MdsTxt;
    MDS_IMG_CVTDESC read = RequestOf(column, c, image, back);
    EXPECT_EQ(Mds_ImgCvt(inst.hdl(), 3, &read, &fb, 0), 0) << fb.MdsTxt;
    if (reader == MDS_ADT_HOST_DECIMAL) {
      EXPECT_EQ(HostDecStr(back.area.data()).substr(0, 8), "p=" + std::to_string(f.decP) + " s=" +
                                                               std::to_string(f.decS));
    }
    ++converting;
  }
  // BIGINT, 14 decimals, 15 dates and times, 4 intervals.
  EXPECT_EQ(converting, 1 + 14 + 15 + 4);
}

}  // namespace
