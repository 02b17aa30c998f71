// The decimal converters of the value conversion: a column of category 3
// (decimal formats) into the host decimal image (ADT 220), and the host
// decimal text image (ADT 221) into a decimal column.
//
// The dispatcher (Mds_ImgCvt) has validated the request, its modes and the
// categories, and calls these with the conversion word; they check the
// pairing of input and output ADT (403 with " Cat=%hd InpAdt=%hd" for an
// input they do not convert, binary-coded decimal ADT 23 included, and "
// Cat=%hd OutAdt=%hd" for an output the input does not pair with), and
// otherwise convert. Each stores its code in the feedback record's RCode and
// returns it; a failure or truncation leaves its detail in MdsWrn for the
// dispatcher's message builder.
//
// The column side needs its descriptor (mode 1 or 4) wherever the format
// takes its precision, scale or length from the column: every decimal ADT
// but the SQL Server numeric structure both ways and money written from a
// text. A route that lacks it, or a value or output area, answers 10 with
// the missing item's name.
//
// No state, no heap for values of the store's sizes; any thread, each with
// its own request.
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Category 3: ADT 21, 22 and 24 to 35 into the host decimal image (220).
int32_t Mds_ImgCvtDec(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                      MDS_FEEDBACK* fb, uint32_t reserved);

// The host converter's decimal routes: the host decimal text image (221)
// into ADT 21, 22 and 24 to 35.
int32_t Mds_ImgCvtDecFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                              MDS_FEEDBACK* fb, uint32_t reserved);

}  // extern "C"
