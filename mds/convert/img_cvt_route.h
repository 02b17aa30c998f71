// What every category converter of the value conversion does alike: the
// answers for a pairing it does not make, the record on success, and
// finding the two values and the column side's descriptor in a request.
//
// The dispatcher (Mds_ImgCvt) has checked the request, its modes and the
// type ranges; a converter checks only whether it pairs the two types. Its
// failures store the code and the detail and leave the message lines to the
// dispatcher. Private to mds/convert.
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::convert {

// 403 " Cat=%hd InpAdt=%hd": an input type the converter does not handle.
inline int32_t CvtFailInput(MDS_FEEDBACK* fb, uint32_t word) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd InpAdt=%hd",
                                 static_cast<int16_t>(CvtInpCat(word)),
                                 static_cast<int16_t>(CvtInpAdt(word)));
}

// 403 " Cat=%hd OutAdt=%hd": an output type the input does not pair with.
inline int32_t CvtFailOutput(MDS_FEEDBACK* fb, uint32_t word) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd OutAdt=%hd",
                                 static_cast<int16_t>(CvtOutCat(word)),
                                 static_cast<int16_t>(CvtOutAdt(word)));
}

// A route's answer as the converter returns it: success is stored in RCode
// too; a failure or warning is already there with its detail.
inline int32_t CvtDone(MDS_FEEDBACK* fb, int32_t rc) {
  return rc == MDS_RET_OK ? spi::StoreCode(fb, MDS_RET_OK) : rc;
}

// The input value, the output area and the column side's descriptor (the
// input's when converting to a host image, the output's otherwise).
struct CvtSides {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  const MDS_RRS_COL* col = nullptr;
};

// Fills `s`; 10 with the missing item's name (" MDS_RRS_COL" when the
// route needs the column side's descriptor and the request has none, "
// InpValue", " OutValue"), else 0.
inline int32_t CvtFindSides(const MDS_IMG_CVTDESC& req, bool toHost, bool needsColumn,
                            CvtSides* s, MDS_FEEDBACK* fb) {
  s->in = CvtInpValue(req);
  s->out = CvtOutValue(req);
  s->col = toHost ? CvtInpColumn(req) : CvtOutColumn(req);
  if (needsColumn && s->col == nullptr) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " MDS_RRS_COL");
  }
  if (s->in == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " InpValue");
  if (s->out == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " OutValue");
  return MDS_RET_OK;
}

}  // namespace mds::convert
