// Whole-text conversions between character sets: services vector slots 83
// to 87.
//
// Each takes a caller-owned request (MDS_SPI_ICPC, spi/icu_records.h),
// checks the feedback record (11, not cleared), the vector, the request,
// its converters, source and target, then converts in one ICU call. On an
// ICU stop the request carries the error bits, the units ICU could not
// convert and the result length reached, IntTxt ICU's error name. A target
// too small answers 73, also when bad input lies behind the room (slots 83
// and 84: whenever the result length passes the capacity); 71 and 72 mean
// bad input within it. The services take no lock: a request and its
// converters belong to one caller at a time.
#pragma once

#include <cstdint>

#include "spi/icu_records.h"
#include "spi/spi_vector.h"

extern "C" {

// Slot 83: multi-byte (from converter) into UTF-16, NUL-terminated when
// there is room.
int32_t Spi_Icu_MbdsToUt16(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);
// Slot 84: UTF-16 into multi-byte (to converter), NUL-terminated when there
// is room.
int32_t Spi_Icu_Ut16ToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);
// Slots 85 to 87: through the request's pivot, from the source up to its
// limit into the target up to its limit; the request's source and target
// fields advance past what was read and written. The result is not
// terminated, though ICU writes a NUL behind it when the room allows.
int32_t Spi_Icu_MbdsToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);
int32_t Spi_Icu_MbdsToUt08(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);
int32_t Spi_Icu_Ut08ToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);

}  // extern "C"
