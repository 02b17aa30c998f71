#include "mds/convert/img_cvt_int.h"

#include <cstring>

#include "mds/convert/dec_host_text.h"
#include "mds/convert/dsm_text.h"
#include "mds/convert/img_cvt.h"
#include "mds/convert/img_cvt_route.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "mds/registry/ds_registry.h"

using namespace mds::convert;

namespace {

constexpr uint8_t kAdtBigint = 4;

bool IsSigned(const MDS_RRS_COL& col) { return (col.options & MDS_NDT_SIGNED) != 0; }

// The value is a 64-bit integer in host byte order, which the row image may
// hold at any alignment.
uint64_t LoadBits(const uint8_t* value) {
  uint64_t bits;
  std::memcpy(&bits, value, sizeof bits);
  return bits;
}

int32_t BigintToHost(const CvtSides& s, MDS_FEEDBACK* fb) {
  const MDS_RRS_COL& col = *s.col;
  if (!MagLenKnown(col.decP)) return FailPrecision(fb, col.decP);
  const uint64_t bits = LoadBits(s.in);
  const bool negative = IsSigned(col) && static_cast<int64_t>(bits) < 0;
  uint64_t magnitude = negative ? uint64_t{0} - bits : bits;
  // A precision too small for the value: its magnitude length cannot hold it.
  const int magLen = kMagLen[col.decP];
  if (magLen < 8 && (magnitude >> (8 * magLen)) != 0) return FailOverflow(fb);
  PutHostDecHeader(s.out, col.decP, col.decS, magLen, !negative);
  for (uint8_t* p = s.out + kHostDecMagnitude + magLen - 1; magnitude != 0; --p) {
    *p = static_cast<uint8_t>(magnitude);
    magnitude >>= 8;
  }
  return MDS_RET_OK;
}

int32_t TextToBigint(const CvtSides& s, MDS_FEEDBACK* fb) {
  // The text parser with no fitting: every digit kept counts, a point
  // changes nothing. The digits are added up as they are read (kept zeros
  // before the first other digit add nothing); a value of more than 64 bits
  // is past every column's limit.
  const HostText text(s.in);
  NumTextShape shape;
  uint64_t magnitude = 0;
  bool wide = false;
  const int32_t rc = ScanNumChars(text.text, text.length, &shape, [&](char c, int) {
    wide |= __builtin_mul_overflow(magnitude, 10, &magnitude);
    wide |= __builtin_add_overflow(magnitude, static_cast<unsigned>(c - '0'), &magnitude);
  }, fb);
  if (rc != MDS_RET_OK) return rc;
  const bool negative = shape.negative && shape.nonZero;
  const bool isSigned = IsSigned(*s.col);
  if (negative && !isSigned) return spi::StoreCode(fb, MDS_RET_IMGCVTNTOUSIGN);

  const uint64_t limit = !isSigned ? UINT64_MAX
                         : negative ? uint64_t{1} << 63
                                    : uint64_t{INT64_MAX};
  if (wide || magnitude > limit) {
    return negative ? spi::StoreCode(fb, MDS_RET_IMGCVTUFLOW) : FailOverflow(fb);
  }
  const uint64_t bits = negative ? uint64_t{0} - magnitude : magnitude;
  std::memcpy(s.out, &bits, sizeof bits);
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_ImgCvtInt(MDS_CTL_HDL*, const MDS_IMG_CVTDESC* req, uint32_t word,
                                 MDS_FEEDBACK* fb, uint32_t) {
  if (CvtInpCat(word) != MDS_CAT_INTEGER || !CvtAdtInCategory(MDS_CAT_INTEGER, CvtInpAdt(word))) {
    return CvtFailInput(fb, word);
  }
  if (CvtInpAdt(word) != kAdtBigint || CvtOutCat(word) != MDS_CAT_HOST ||
      CvtOutAdt(word) != MDS_ADT_HOST_UINT64) {
    return CvtFailOutput(fb, word);
  }
  CvtSides s;
  if (int32_t rc = CvtFindSides(*req, true, true, &s, fb); rc != MDS_RET_OK) return rc;
  return CvtDone(fb, BigintToHost(s, fb));
}

extern "C" int32_t Mds_ImgCvtIntFromHost(MDS_CTL_HDL*, const MDS_IMG_CVTDESC* req,
                                         uint32_t word, MDS_FEEDBACK* fb, uint32_t) {
  if (CvtInpCat(word) != MDS_CAT_HOST || CvtInpAdt(word) != MDS_ADT_HOST_INTTEXT) {
    return CvtFailInput(fb, word);
  }
  if (CvtOutCat(word) != MDS_CAT_INTEGER || CvtOutAdt(word) != kAdtBigint) {
    return CvtFailOutput(fb, word);
  }
  CvtSides s;
  if (int32_t rc = CvtFindSides(*req, false, true, &s, fb); rc != MDS_RET_OK) return rc;
  return CvtDone(fb, TextToBigint(s, fb));
}
