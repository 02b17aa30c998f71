// The host converter: routes a host image (category 28) by its ADT to the
// route that writes the column it pairs with; each route checks the output.
#include "mds/convert/img_cvt.h"
#include "mds/convert/img_cvt_dec.h"
#include "mds/convert/img_cvt_dtm.h"
#include "mds/convert/img_cvt_int.h"
#include "mds/convert/img_cvt_route.h"

using namespace mds::convert;

extern "C" int32_t Mds_ImgCvtFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req,
                                      uint32_t word, MDS_FEEDBACK* fb, uint32_t reserved) {
  if (CvtInpCat(word) != MDS_CAT_HOST) return CvtFailInput(fb, word);
  switch (CvtInpAdt(word)) {
    case MDS_ADT_HOST_DECTEXT:
      return Mds_ImgCvtDecFromHost(hdl, req, word, fb, reserved);
    case MDS_ADT_HOST_TIMESTAMP:
    case MDS_ADT_HOST_DATE:
    case MDS_ADT_HOST_TIME:
    case MDS_ADT_HOST_YM_INTERVAL:
    case MDS_ADT_HOST_DT_INTERVAL:
      return Mds_ImgCvtDtmFromHost(hdl, req, word, fb, reserved);
    case MDS_ADT_HOST_INTTEXT:
      return Mds_ImgCvtIntFromHost(hdl, req, word, fb, reserved);
    default:  // the host decimal images leave the store only
      return CvtFailInput(fb, word);
  }
}
