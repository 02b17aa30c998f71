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

}  // namespace nds::cli
