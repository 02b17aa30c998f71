// Character sets and converters: services vector slots 80 to 82, and the
// exported from-Unicode callback that completes EUC-JP.
//
// Every library reaches the three operations through its services vector;
// each checks the feedback record (11) and the vector (12 "MDS_SPI_DSC"),
// then works on the process-wide table (spi/charset_table.h). The callback
// is exported from libkyoc0103.so for converters that other libraries set
// up themselves.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>

#include "spi/icu_records.h"
#include "spi/spi_vector.h"

extern "C" {

// Slot 80: the record of the character set `name` (at most 63 characters,
// compared without regard to case), opened on first use. With
// SPI_ICU_OPEN_OS_DEFAULT ICU's default converter stands behind the name.
int32_t Spi_Icu_OpenCharset(MDS_SPI_DSC* dsc, const char* name, MDS_SPI_ICSR** charset,
                            MDS_FEEDBACK* fb, uint32_t flags);

// Slot 81: a new converter on `charset` (at most 32 open per character set)
// that stops at the first character it cannot convert.
int32_t Spi_Icu_OpenConverter(MDS_SPI_DSC* dsc, MDS_SPI_ICSR* charset,
                              MDS_SPI_ICVT** converter, MDS_FEEDBACK* fb, uint32_t ignored);

// Slot 82: closes a converter. With SPI_ICU_CLOSE_INTERNAL nothing is
// written into the feedback record.
int32_t Spi_Icu_CloseConverter(MDS_SPI_DSC* dsc, MDS_SPI_ICVT* converter, MDS_FEEDBACK* fb,
                               uint32_t flags);

// From-Unicode callback of the EUC-JP converters: writes the circled digits
// U+2460 to U+2473 as AD A1 to AD B4 and stops, as ICU's stop callback
// does, at any other character. The context is not used.
__attribute__((visibility("default"))) void SPI_ICU_FROM_U_CALLBACK_QUENBY954(
    const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
    int32_t length, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err);

}  // extern "C"
