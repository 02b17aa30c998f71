// Mds_DecRescale: brings a multi-precision number from one decimal scale to
// another and checks the target precision.
//
// Called by the number text parser (Mds_DsmFromNumText) and the decimal
// formats whenever a value's scale or digit count differs from its column's.
// Digits below the target scale are cut, never rounded: the rounding flag is
// accepted and not read (every caller passes 0).
#pragma once

#include <cstdint>

#include "mds/convert/dsm_num.h"
#include "spi/mds_feedback.h"

extern "C" {

// A number x of `digits` decimal digits at `scale`, to precision `precision`
// and scale `targetScale`: x / 10^(scale - targetScale) (warning 1, WCode 3
// when a non-zero remainder is cut) or x x 10^(targetScale - scale). When
// digits + targetScale - scale exceeds the precision: 441
// "TooManyDigits=%hd", WCode 0. Zero comes back unchanged. The result is a
// new heap number in *out (also when nothing changed); x is not changed and
// nothing is handed out on failure.
int32_t Mds_DecRescale(MDS_CTL_HDL* hdl, const VUM_DSMNUM* x, VUM_DSMNUM** out, int16_t digits,
                       int16_t scale, int16_t precision, int16_t targetScale, int32_t rounding,
                       MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::convert {

// The same into a caller-built number (which may be x), for the decimal
// converters: the code, warning and detail are stored without message lines
// (the converter's caller builds them). The feedback record is neither
// checked nor cleared, except that a 441 clears it first so that no earlier
// warning stays beside it.
int32_t DecRescaleTo(const VUM_DSMNUM& x, VUM_DSMNUM* out, int digits, int scale, int precision,
                     int targetScale, MDS_FEEDBACK* fb);

}  // namespace mds::convert
