// The BIGINT routes of the value conversion: a BIGINT column (category 1,
// ADT 4) into the host decimal image (227), and the host integer text image
// (228) into a BIGINT column.
//
// A column whose options carry the signed flag (0x2) holds a signed 64-bit
// integer, any other an unsigned one; both directions follow the column, so
// -1 crosses as -1 and not as 2^64 - 1. Both need the column's descriptor
// (mode 1 or 4 on the column side): 10 " MDS_RRS_COL" without it.
//
// Reporting as every category converter (img_cvt_route.h). No state, no
// heap.
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// The host converter's integer route: 228 into ADT 4. Negative text into an
// unsigned column 408; above the column's largest value 405, below a signed
// column's smallest 404; a text that is no number 443.
int32_t Mds_ImgCvtIntFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                              MDS_FEEDBACK* fb, uint32_t reserved);

}  // extern "C"
