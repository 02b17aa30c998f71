#include "jmr/utf8_text.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <strings.h>

namespace jmr {

bool NamesUtf8(const char* name) {
  return name != nullptr && (strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0);
}

bool Utf8ToUnits(const uint8_t* bytes, int32_t length, char16_t* out, int32_t room,
                 int32_t* units) {
  *units = 0;
  if (length == 0) return true;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out, room, units, reinterpret_cast<const char*>(bytes), length, &status);
  return status == U_ZERO_ERROR || status == U_STRING_NOT_TERMINATED_WARNING;
}

bool UnitsToUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t room,
                 int32_t* length) {
  *length = 0;
  if (count == 0) return true;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(reinterpret_cast<char*>(out), room, length, units, count, &status);
  return status == U_ZERO_ERROR || status == U_STRING_NOT_TERMINATED_WARNING;
}

}  // namespace jmr
