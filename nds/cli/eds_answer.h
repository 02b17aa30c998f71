// How a back-end operation answers: the failing item into NdsWrn, the code
// into RCode. The framework words the message after the operation returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "nds/framework/nds_feedback.h"

namespace nds::cli {

inline int32_t Answer(NDS_FEEDBACK* fb, int32_t code, std::string_view item = {}) {
  if (!item.empty()) SetItem(fb, item);
  fb->RCode = code;
  return code;
}

// A store operation (a LOB list's slot) failed: its RCode into ICode, its
// text into IntTxt, and `code` as the answer.
inline int32_t AnswerStoreFailure(NDS_FEEDBACK* fb, int32_t code, const MDS_FEEDBACK& store,
                                  std::string_view item = {}) {
  StoreServicesFailure(fb, store, item);
  return Answer(fb, code);
}

}  // namespace nds::cli
