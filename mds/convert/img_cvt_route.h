// What every category converter of the value conversion does alike: the
// answers for a pairing it does not make, the record on success, and
// finding the two values and the column side's descriptor in a request.
//
// The dispatcher (Mds_ImgCvt) has checked the request, its modes and the
// type ranges; a converter checks only whether it pairs the two types. Its
// failures store the code and the detail and leave the message lines to the
// dispatcher. Private to mds/convert.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/convert/sdec_work.h"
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

// The bytes a value of a fixed-length format holds, by ADT; 0 where the
// format takes its length from the descriptor (and checks it there). Host
// images count too: a request may hand one over through a descriptor.
constexpr uint16_t CvtFixedValueBytes(uint8_t adt) {
  switch (adt) {
    case 4:  // BIGINT
      return 8;
    case 27:  // money
    case 30:
      return 8;
    case 28:
    case 31:
      return 4;
    case 29:  // the SQL Server numeric structure
    case 35:
      return 19;
    case 56:  // Oracle DATE, TIMESTAMP, WITH TIME ZONE, WITH LOCAL TIME ZONE
      return 7;
    case 57:
    case 59:
      return 11;
    case 58:
      return 13;
    case 60:  // date-times of two 32-bit words
    case 62:
      return 8;
    case 61:  // small date-times, day numbers, tick counts
    case 63:
    case 64:
    case 69:
    case 70:
      return 4;
    case 66:  // 16-bit fields
    case 67:
      return 6;
    case 68:
      return 16;
    case 86:  // Oracle intervals
      return 5;
    case 87:
      return 11;
    case MDS_ADT_HOST_DECIMAL:  // host images, where a descriptor carries one
    case MDS_ADT_HOST_UINT64:
      return sizeof(MDS_HOST_DECIMAL);
    case MDS_ADT_HOST_DECTEXT:  // the header; the text's own length below
    case MDS_ADT_HOST_INTTEXT:
      return offsetof(MDS_HOST_DECTEXT, text);
    case MDS_ADT_HOST_TIMESTAMP:
    case MDS_ADT_HOST_DATE:
    case MDS_ADT_HOST_TIME:
      return sizeof(MDS_HOST_TIMESTAMP);
    case MDS_ADT_HOST_YM_INTERVAL:
    case MDS_ADT_HOST_DT_INTERVAL:
      return offsetof(MDS_HOST_INTERVAL, sign) + 1;
    default:
      return 0;
  }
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
// InpValue", " OutValue"); 407 " ValLen=%hu" (the bytes the format holds)
// for a descriptor, on either side, whose value length is shorter than its
// fixed-length format or text image, which would be read or written past
// its end; else 0.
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
  for (const MDS_RRS_COL* col : {CvtInpColumn(req), CvtOutColumn(req)}) {
    if (col != nullptr && col->valLen < CvtFixedValueBytes(col->mdsAdt)) {
      return FailValueLength(fb, CvtFixedValueBytes(col->mdsAdt));
    }
  }
  // A text image read through a descriptor ends within its value.
  const MDS_RRS_COL* in = CvtInpColumn(req);
  if (in != nullptr &&
      (in->mdsAdt == MDS_ADT_HOST_DECTEXT || in->mdsAdt == MDS_ADT_HOST_INTTEXT)) {
    const int textEnd = static_cast<int>(offsetof(MDS_HOST_DECTEXT, text)) +
                        s->in[offsetof(MDS_HOST_DECTEXT, textLength)];
    if (in->valLen < textEnd) return FailValueLength(fb, textEnd);
  }
  return MDS_RET_OK;
}

}  // namespace mds::convert
