// The converters of the categories the store does not convert: boolean,
// binary, character, national, varying, LOB and special values (Java reads
// those through the row buffer itself), and floats.
#include "mds/convert/img_cvt.h"
#include "mds/convert/img_cvt_route.h"

using namespace mds::convert;

extern "C" int32_t Mds_ImgCvtNsup(MDS_CTL_HDL*, const MDS_IMG_CVTDESC*, uint32_t word,
                                  MDS_FEEDBACK* fb, uint32_t) {
  const uint8_t cat = CvtInpCat(word);
  // Special values (category 16) are refused whatever the ADT.
  const bool handled = cat == MDS_CAT_SPECIAL ||
                       ((cat == MDS_CAT_BOOLEAN || (cat >= MDS_CAT_BINARY && cat <= MDS_CAT_LOB)) &&
                        CvtAdtInCategory(cat, CvtInpAdt(word)));
  if (!handled) return CvtFailInput(fb, word);
  return spi::StoreCode(fb, MDS_RET_SRV_NSUP);
}

extern "C" int32_t Mds_ImgCvtFlt(MDS_CTL_HDL*, const MDS_IMG_CVTDESC*, uint32_t word,
                                 MDS_FEEDBACK* fb, uint32_t) {
  if (CvtInpCat(word) != MDS_CAT_FLOAT || !CvtAdtInCategory(MDS_CAT_FLOAT, CvtInpAdt(word))) {
    return CvtFailInput(fb, word);
  }
  return spi::StoreCode(fb, MDS_RET_SRV_NSUP);
}
