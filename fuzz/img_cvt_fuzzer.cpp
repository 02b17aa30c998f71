// Feeds Mds_ImgCvt random requests: any action, modes, categories and ADTs
// (mostly ones the dispatcher accepts, so the converters are reached), a
// column descriptor with any precision, scale, options and value length,
// and random values. Every value and area is a heap block of exactly the
// size the request or the format gives it, so a read or write past it is a
// sanitizer report. Checks what every answer promises: the code is in the
// record, a failure has its message line, the request is never changed,
// and an input value only where a TIME or TIMESTAMP writer turns the hour
// 24 of a host timestamp image into 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mds/convert/cvt_testing.h"
#include "mds/convert/img_cvt.h"
#include "spi/feedback_testing.h"

namespace {

using mds::convert::kCvtAdtRanges;
using mds::convert::kCvtCategories;

// A host image is exactly its format's size, so that a converter reading
// past it (a text image's length byte says 255, its area holds 242) is a
// sanitizer report. A value in host mode that is no host image gets the
// largest of them.
std::size_t HostImageBytes(uint8_t cat, uint8_t adt) {
  if (cat == MDS_CAT_HOST) {
    switch (adt) {
      case MDS_ADT_HOST_DECIMAL:
      case MDS_ADT_HOST_UINT64: return sizeof(MDS_HOST_DECIMAL);  // 227 is the decimal image
      case MDS_ADT_HOST_DECTEXT:
      case MDS_ADT_HOST_INTTEXT: return sizeof(MDS_HOST_DECTEXT);
      case MDS_ADT_HOST_TIMESTAMP:
      case MDS_ADT_HOST_DATE:
      case MDS_ADT_HOST_TIME: return sizeof(MDS_HOST_TIMESTAMP);
      case MDS_ADT_HOST_YM_INTERVAL:
      case MDS_ADT_HOST_DT_INTERVAL: return sizeof(MDS_HOST_INTERVAL);
      default: break;
    }
  }
  return sizeof(MDS_HOST_DECTEXT);
}
constexpr uint16_t kLongestValue = 64;

struct Side {
  MDS_RRS_COL col{};
  std::vector<uint8_t> value;  // the column's value or the host area
  bool hasColumn = false;
};

void PickType(FuzzedDataProvider& in, uint8_t* cat, uint8_t* adt) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    *cat = in.ConsumeIntegralInRange<uint8_t>(0, 31);
    *adt = in.ConsumeIntegral<uint8_t>();
    return;
  }
  do {
    *cat = in.ConsumeIntegralInRange<uint8_t>(1, kCvtCategories - 1);
  } while (kCvtAdtRanges[*cat].lowest == 0 && in.remaining_bytes() > 0);
  if (kCvtAdtRanges[*cat].lowest == 0) *cat = MDS_CAT_HOST;
  *adt = in.ConsumeIntegralInRange<uint8_t>(kCvtAdtRanges[*cat].lowest,
                                            kCvtAdtRanges[*cat].highest);
}

void FillSide(FuzzedDataProvider& in, Side* side, uint8_t* mode) {
  *mode = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint8_t>()
                                                     : in.ConsumeIntegralInRange<uint8_t>(1, 4);
  side->hasColumn = *mode == 1 || *mode == 4;
  PickType(in, &side->col.adtCat, &side->col.mdsAdt);
  std::size_t size;
  if (side->hasColumn) {
    side->col.decP = in.ConsumeIntegralInRange<int16_t>(-3, 160);
    side->col.decS = in.ConsumeIntegralInRange<int16_t>(-3, 160);
    side->col.options = in.ConsumeIntegral<uint32_t>();
    side->col.valLen = in.ConsumeIntegralInRange<uint16_t>(0, kLongestValue);
    size = side->col.valLen;
  } else {
    size = HostImageBytes(side->col.adtCat, side->col.mdsAdt);
  }
  side->value = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, size));
  side->value.resize(size);
}

void* Data(std::vector<uint8_t>& v) { return v.empty() ? nullptr : v.data(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static mds::convert::testing::CvtInstance inst;

  const int16_t action = in.ConsumeIntegralInRange<int>(0, 15) == 0
                             ? in.ConsumeIntegral<int16_t>()
                             : in.ConsumeIntegralInRange<int16_t>(2, 5);
  Side inSide;
  Side outSide;
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  FillSide(in, &inSide, &req.IModeId);
  FillSide(in, &outSide, &req.OModeId);
  const bool dropColumn = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool dropValue = in.ConsumeIntegralInRange<int>(0, 15) == 0;

  // A column's value sits at its descriptor's pointer; a host image at the
  // request's.
  if (inSide.hasColumn) {
    inSide.col.value = dropValue ? nullptr : static_cast<uint8_t*>(Data(inSide.value));
    req.InpValue = nullptr;
    req.InpColumn = dropColumn ? nullptr : &inSide.col;
  } else {
    req.InpValue = dropValue ? nullptr : Data(inSide.value);
    req.InpCat = inSide.col.adtCat;
    req.InpAdt = inSide.col.mdsAdt;
  }
  if (outSide.hasColumn) {
    outSide.col.value = static_cast<uint8_t*>(Data(outSide.value));
    req.OutColumn = &outSide.col;
  } else {
    req.OutValue = Data(outSide.value);
    req.OutCat = outSide.col.adtCat;
    req.OutAdt = outSide.col.mdsAdt;
  }

  const MDS_IMG_CVTDESC before = req;
  const std::vector<uint8_t> inputBefore = inSide.value;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  const int32_t rc = Mds_ImgCvt(inst.hdl(), action, &req, &fb, 0);

  if (fb.RCode != rc) std::abort();
  if (rc >= 2 && fb.MdsTxt[0] == '\0') std::abort();
  if (std::memcmp(&before, &req, sizeof req) != 0) std::abort();
  if (inSide.value != inputBefore) {
    // Only the hour byte of a host timestamp image (by value or through a
    // descriptor), from 24 to 0.
    const bool timestampImage = inSide.col.adtCat == MDS_CAT_HOST &&
                                inSide.col.mdsAdt >= MDS_ADT_HOST_TIMESTAMP &&
                                inSide.col.mdsAdt <= MDS_ADT_HOST_TIME;
    const bool hourReset = timestampImage && inputBefore.size() > 4 && inputBefore[4] == 24 &&
                           inSide.value[4] == 0 &&
                           std::memcmp(inputBefore.data(), inSide.value.data(), 4) == 0 &&
                           std::memcmp(inputBefore.data() + 5, inSide.value.data() + 5,
                                       inputBefore.size() - 5) == 0;
    if (!hourReset) std::abort();
  }
  return 0;
}
