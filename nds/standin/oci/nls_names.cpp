#include "nds/standin/oci/nls_names.h"

#include <string.h>
#include <strings.h>
#include <unicode/ucnv.h>

#include <string>

namespace nds::standin::oci {
namespace {

constexpr NlsCharset kCharsets[] = {
    {"US-ASCII", "US7ASCII", 1},         {"ISO-8859-1", "WE8ISO8859P1", 31},
    {"ISO-8859-2", "EE8ISO8859P2", 32},  {"ISO-8859-5", "CL8ISO8859P5", 35},
    {"ISO-8859-7", "EL8ISO8859P7", 37},  {"ISO-8859-9", "WE8ISO8859P9", 39},
    {"ISO-8859-15", "WE8ISO8859P15", 46}, {"windows-1250", "EE8MSWIN1250", 170},
    {"windows-1251", "CL8MSWIN1251", 171}, {"windows-1253", "EL8MSWIN1253", 174},
    {"windows-1254", "TR8MSWIN1254", 177}, {"windows-1252", "WE8MSWIN1252", 178},
    {"KOI8-R", "CL8KOI8R", 196},         {"EUC-JP", "JA16EUC", 830},
    {"Shift_JIS", "JA16SJIS", 832},      {"EUC-KR", "KO16KSC5601", 840},
    {"GBK", "ZHS16GBK", 852},            {"Big5", "ZHT16BIG5", 865},
    {"UTF-8", "AL32UTF8", 873},          {"UTF-16BE", "AL16UTF16", 1000},
};

// ICU's own name of a character set, or null when ICU does not know it.
const char* CanonicalName(const std::string& name) {
  UErrorCode err = U_ZERO_ERROR;
  const char* canonical = ucnv_getAlias(name.c_str(), 0, &err);
  return U_SUCCESS(err) ? canonical : nullptr;
}

}  // namespace

// IANA registers several names for one set (ISO_8859-1:1987 and
// ISO-8859-1): a name matches an entry when it is the entry's, or when ICU
// takes both for the same set.
const NlsCharset* CharsetByIana(std::string_view iana) {
  for (const NlsCharset& charset : kCharsets) {
    if (charset.iana.size() == iana.size() &&
        strncasecmp(charset.iana.data(), iana.data(), iana.size()) == 0) {
      return &charset;
    }
  }
  const char* wanted = CanonicalName(std::string(iana));
  if (wanted == nullptr) return nullptr;
  for (const NlsCharset& charset : kCharsets) {
    const char* canonical = CanonicalName(std::string(charset.iana));
    if (canonical != nullptr && strcmp(canonical, wanted) == 0) return &charset;
  }
  return nullptr;
}

const NlsCharset* CharsetByName(std::string_view oracle) {
  for (const NlsCharset& charset : kCharsets) {
    if (charset.oracle == oracle) return &charset;
  }
  return nullptr;
}

const NlsCharset* CharsetById(uint16_t id) {
  for (const NlsCharset& charset : kCharsets) {
    if (charset.id == id) return &charset;
  }
  return nullptr;
}

}  // namespace nds::standin::oci
