// The circled digits one to twenty are not in ICU's EUC-JP tables; the
// databases this system talks to store them in row 13 of JIS X 0208.
#include <unicode/ucnv_cb.h>

#include "spi/icu_charset.h"

extern "C" void SPI_ICU_FROM_U_CALLBACK_QUENBY954(const void* /*context*/,
                                                  UConverterFromUnicodeArgs* args,
                                                  const UChar* codeUnits, int32_t length,
                                                  UChar32 /*codePoint*/,
                                                  UConverterCallbackReason reason,
                                                  UErrorCode* err) {
  constexpr UChar kFirst = 0x2460;  // CIRCLED DIGIT ONE
  constexpr UChar kLast = 0x2473;   // CIRCLED NUMBER TWENTY
  // Reset, close and clone need nothing from this callback.
  if (reason > UCNV_IRREGULAR || length < 1) return;
  const UChar unit = codeUnits[0];
  if (unit < kFirst || unit > kLast) return;  // the error stands: the conversion stops

  const char bytes[2] = {static_cast<char>(0xAD), static_cast<char>(0xA1 + (unit - kFirst))};
  UErrorCode written = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, bytes, 2, 0, &written);
  // Success goes on; a full target answers as too small, the bytes wait in
  // the converter's overflow.
  *err = written;
}
