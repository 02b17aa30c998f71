#include "nds/framework/nds_feedback.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace nds {
namespace {

void CopyText(char (&field)[NDS_FEEDBACK_TEXT], std::string_view text) {
  const std::size_t n = std::min(text.size(), NDS_FEEDBACK_TEXT - 1);
  if (n != 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

void SetItem(NDS_FEEDBACK* fb, std::string_view item) { CopyText(fb->NdsWrn, item); }

void SetItemF(NDS_FEEDBACK* fb, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(fb->NdsWrn, sizeof fb->NdsWrn, format, args);
  va_end(args);
}

void SetIntText(NDS_FEEDBACK* fb, std::string_view text) { CopyText(fb->IntTxt, text); }

int32_t Report(NDS_FEEDBACK* fb, int32_t code) {
  fb->RCode = code;
  if (code != NDS_RET_OK) Nds_ErrText(fb, 0);
  return code;
}

int32_t Fail(NDS_FEEDBACK* fb, int32_t code, std::string_view item) {
  SetItem(fb, item);
  return Report(fb, code);
}

int32_t StoreServicesFailure(NDS_FEEDBACK* fb, const MDS_FEEDBACK& services,
                             std::string_view item) {
  fb->ICode = services.RCode;
  SetIntText(fb, {services.MdsTxt, strnlen(services.MdsTxt, sizeof services.MdsTxt)});
  SetItem(fb, item);
  fb->RCode = NDS_RET_SPI;
  return NDS_RET_SPI;
}

}  // namespace nds
