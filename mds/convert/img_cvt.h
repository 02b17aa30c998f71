// Mds_ImgCvt: the value conversion of the instance handle (slot 62). It
// converts one value between a native format in a row image (a row table's
// column, mode 1, or a parameter row's element, mode 4, each with its
// column descriptor) and a host image (mode 2 or 3, category 28), the byte
// form in which the store's Java bridge hands values to and from Java.
//
// It checks the record (11, nothing written), the handle (12), the action
// (400; actions 1 and 6 answer 9999 unread), the request (10 "
// MDS_IMG_CVTDESC"), each side's mode (401), category (402) and ADT (403)
// against the category table below, then calls the input category's
// converter with the conversion word. Any answer but 0 gets its message
// lines, the converter's detail folded in.
//
// The category converters of this unit: Mds_ImgCvtNsup and Mds_ImgCvtFlt
// (9999 for what the store does not convert), Mds_ImgCvtInt (BIGINT to the
// host decimal image) and Mds_ImgCvtFromHost (host images into columns,
// routed to the decimal, date/time and integer routes). The decimal and
// date/time converters are in img_cvt_dec.h and img_cvt_dtm.h.
//
// No state and no heap: a request, its values and its feedback record
// belong to the calling thread; the instance is only read.
#pragma once

#include <array>
#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// The conversion. `action` 2 to 5 all convert (the bridge passes 3 to read
// a column, 4 to write one); the direction follows from the request's
// types. `reserved` is 0 and not read.
int32_t Mds_ImgCvt(MDS_CTL_HDL* hdl, int16_t action, MDS_IMG_CVTDESC* req, MDS_FEEDBACK* fb,
                   uint32_t reserved);

constexpr int MDS_CTL_SLOT_IMGCVT = 62;
typedef int32_t (*PFN_Mds_ImgCvt)(MDS_CTL_HDL* hdl, int16_t action, MDS_IMG_CVTDESC* req,
                                  MDS_FEEDBACK* fb, uint32_t reserved);

// A category converter: (instance, request, conversion word, record,
// reserved). It answers 403 for a type it does not pair, stores its code in
// RCode and its detail in MdsWrn, and builds no message line.
typedef int32_t (*PFN_Mds_ImgCvtCategory)(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req,
                                          uint32_t word, MDS_FEEDBACK* fb, uint32_t reserved);

// Categories 4 and 7 to 16: 9999 for every ADT of the category.
int32_t Mds_ImgCvtNsup(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                       MDS_FEEDBACK* fb, uint32_t reserved);
// Category 2: floats, 9999.
int32_t Mds_ImgCvtFlt(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                      MDS_FEEDBACK* fb, uint32_t reserved);
// Category 1: BIGINT (ADT 4) into the host decimal image of its column's
// precision and scale (227); every other integer pairing 403.
int32_t Mds_ImgCvtInt(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                      MDS_FEEDBACK* fb, uint32_t reserved);
// Category 28: a host image into the column it pairs with; host decimal
// images (220, 227), which only leave the store, 403.
int32_t Mds_ImgCvtFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                           MDS_FEEDBACK* fb, uint32_t reserved);

}  // extern "C"

namespace mds::convert {

// The ADTs of a category, lowest and highest; lowest 0 where the category
// does not exist.
struct CvtAdtRange {
  uint8_t lowest;
  uint8_t highest;
};

constexpr int kCvtCategories = 29;  // 0 .. 28

inline constexpr std::array<CvtAdtRange, kCvtCategories> kCvtAdtRanges = {{
    /*  0 */ {0, 0},
    /*  1 */ {1, 4},      // integers
    /*  2 */ {11, 14},    // floats
    /*  3 */ {21, 35},    // decimals
    /*  4 */ {51, 51},    // boolean
    /*  5 */ {56, 70},    // dates and times
    /*  6 */ {86, 91},    // intervals
    /*  7 */ {106, 106},  // binary
    /*  8 */ {111, 112},  // character
    /*  9 */ {116, 117},
    /* 10 */ {121, 122},  // national character
    /* 11 */ {126, 126},  // varying binary
    /* 12 */ {131, 132},  // varying character
    /* 13 */ {136, 137},
    /* 14 */ {141, 142},  // varying national character
    /* 15 */ {146, 151},  // LOBs (the XML types 152 and 153 are outside)
    /* 16 */ {161, 170},  // special
    /* 17 */ {0, 0},
    /* 18 */ {0, 0},
    /* 19 */ {0, 0},
    /* 20 */ {0, 0},
    /* 21 */ {0, 0},
    /* 22 */ {0, 0},
    /* 23 */ {0, 0},
    /* 24 */ {0, 0},
    /* 25 */ {0, 0},
    /* 26 */ {0, 0},
    /* 27 */ {0, 0},
    /* 28 */ {220, 228},  // host images
}};

// True when `category` exists (1 .. 28 with a range).
constexpr bool CvtCategoryKnown(int category) {
  return category > 0 && category < kCvtCategories && kCvtAdtRanges[category].lowest != 0;
}

// True when `adt` is in the range of the known `category`.
constexpr bool CvtAdtInCategory(int category, int adt) {
  return adt >= kCvtAdtRanges[category].lowest && adt <= kCvtAdtRanges[category].highest;
}

}  // namespace mds::convert
