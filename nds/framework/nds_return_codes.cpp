#include "nds/framework/nds_return_codes.h"

#include <cstdio>
#include <cstring>
#include <iterator>

extern "C" {

const NDS_ERR_ROW NdsErr[] = {
#define NDS_ERR_ROW_INIT(code, name, text) {code, #name, text},
    NDS_ERR_ROWS(NDS_ERR_ROW_INIT)
#undef NDS_ERR_ROW_INIT
    {0, nullptr, nullptr},
};

const NDS_ERR_ROW NdsWarn[] = {
#define NDS_WARN_ROW_INIT(code, name, text) {code, #name, text},
    NDS_WARN_ROWS(NDS_WARN_ROW_INIT)
#undef NDS_WARN_ROW_INIT
    {0, nullptr, nullptr},
};

}  // extern "C"

namespace nds {
namespace {

constexpr NDS_ERR_ROW kUnknownErr{NDS_RET_UNKNOWN, "NDS_RET_UNKNOWN", "RCode not in NdsErr"};
constexpr NDS_ERR_ROW kUnknownWarn{NDS_RET_WARN_UNKNOWN, "NDS_RET_WARN_UNKNOWN",
                                   "WCode not in NdsWarn"};

// Table order, first match; the end row has no name and is never a match.
template <std::size_t N>
const NDS_ERR_ROW* Find(const NDS_ERR_ROW (&table)[N], int32_t code) {
  for (const NDS_ERR_ROW& row : table) {
    if (row.name == nullptr) break;
    if (row.code == code) return &row;
  }
  return nullptr;
}

// 95 characters at most, NUL-terminated: snprintf cuts at the field.
constexpr std::size_t kLine = NDS_FEEDBACK_TEXT;

}  // namespace

const NDS_ERR_ROW& FindErrRow(int32_t code) {
  const NDS_ERR_ROW* row = Find(NdsErr, code);
  return row != nullptr ? *row : kUnknownErr;
}

const NDS_ERR_ROW& FindWarnRow(int32_t reason) {
  const NDS_ERR_ROW* row = Find(NdsWarn, reason);
  return row != nullptr ? *row : kUnknownWarn;
}

}  // namespace nds

extern "C" void Nds_ErrText(NDS_FEEDBACK* fb, int32_t /*reserved*/) {
  if (fb == nullptr) return;
  const NDS_ERR_ROW& row = nds::FindErrRow(fb->RCode);
  // The item is read within its field only: an unterminated one counts as
  // its first 95 characters.
  const int itemLen = static_cast<int>(strnlen(fb->NdsWrn, nds::kLine - 1));
  if (itemLen > 0) {
    std::snprintf(fb->NdsTxt, nds::kLine, "%s(%d)  %s (%.*s)", row.name, fb->RCode, row.text,
                  itemLen, fb->NdsWrn);
  } else {
    std::snprintf(fb->NdsTxt, nds::kLine, "%s(%d)  %s", row.name, fb->RCode, row.text);
  }
  fb->NdsWrn[0] = '\0';
  if (fb->RCode == NDS_RET_WARN && fb->WCode > 0) {
    const NDS_ERR_ROW& warn = nds::FindWarnRow(fb->WCode);
    std::snprintf(fb->NdsWrn, nds::kLine, "%s(%d)  %s", warn.name, fb->WCode, warn.text);
  }
}
