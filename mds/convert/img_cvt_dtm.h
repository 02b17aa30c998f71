// The date, time and interval converters of the value conversion: a column
// of category 5 (dates and times) or 6 (intervals) into its host image, and
// a host timestamp or interval image (ADT 222 to 226) into a column.
//
// The dispatcher (Mds_ImgCvt) has validated the request, its modes and the
// categories, and calls these with the conversion word; they check the
// pairing of input and output ADT (403 with " Cat=%hd InpAdt=%hd" for an
// input they do not convert, " Cat=%hd OutAdt=%hd" for an output the input
// does not pair with), answer 9999 for the intervals without a catalogue
// type (ADT 90 and 91), and otherwise convert. Each stores its code in the
// feedback record's RCode and returns it; a failure leaves its detail in
// MdsWrn for the dispatcher's message builder. A value or a descriptor that
// the conversion needs and the request lacks answers 10 (the Morvane forms
// take their qualifier and lengths from the column descriptor, so they need
// mode 1 or 4 on the column side).
//
// The host images are copied in and out, so the bridge's areas need no
// alignment. No state, no heap; any thread, each with its own request.
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Category 5: ADT 56 to 70 into the host timestamp image (222), its date
// fields (223: ADT 64, 66, 69) or its time fields (224: ADT 67, 70).
int32_t Mds_ImgCvtDtm(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                      MDS_FEEDBACK* fb, uint32_t reserved);

// Category 6: ADT 86 and 88 into the year-month image (225), 87 and 89 into
// the day-time image (226).
int32_t Mds_ImgCvtIvl(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                      MDS_FEEDBACK* fb, uint32_t reserved);

// The host converter's date, time and interval routes: input ADT 222 to 226
// into the columns they pair with. The TIME and TIMESTAMP writers set an
// hour of 24 in the input image to 0.
int32_t Mds_ImgCvtDtmFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                              MDS_FEEDBACK* fb, uint32_t reserved);

}  // extern "C"
