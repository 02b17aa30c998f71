/*
 * Exports the three character set services as thin wrappers: each runs one call on
 * CharsetTable::Process() inside spi::RunIcuService, together with the vector and the feedback
 * record.
 */
#include "spi/icu_charset.h"

#include "spi/charset_table.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/icu_guard.h"

using spi::CharsetTable;

extern "C" int32_t Spi_Icu_OpenCharset(MDS_SPI_DSC* dsc, const char* name,
                                       MDS_SPI_ICSR** charset, MDS_FEEDBACK* fb,
                                       uint32_t flags) {
  return spi::RunIcuService(dsc, fb, [&] {
    return CharsetTable::Process().OpenCharset(name, flags, charset, fb);
  });
}

extern "C" int32_t Spi_Icu_OpenConverter(MDS_SPI_DSC* dsc, MDS_SPI_ICSR* charset,
                                         MDS_SPI_ICVT** converter, MDS_FEEDBACK* fb,
                                         uint32_t /*ignored*/) {
  return spi::RunIcuService(dsc, fb, [&] {
    return CharsetTable::Process().OpenConverter(charset, converter, fb);
  });
}

extern "C" int32_t Spi_Icu_CloseConverter(MDS_SPI_DSC* dsc, MDS_SPI_ICVT* converter,
                                          MDS_FEEDBACK* fb, uint32_t flags) {
  // With SPI_ICU_CLOSE_INTERNAL the table is given no feedback record, which is how a conversion
  // closes its own temporary converter.
  const bool internal = (flags & SPI_ICU_CLOSE_INTERNAL) != 0;
  return spi::RunIcuService(dsc, fb, [&] {
    return CharsetTable::Process().CloseConverter(converter, internal ? nullptr : fb);
  });
}
