#include "nds/standin/core/arguments.h"

#include <string.h>

namespace nds::standin {

std::optional<std::string_view> TextArgument(const ClientProfile& profile, const char* text,
                                             int32_t length, std::size_t largest,
                                             std::string_view name, DiagList& out) {
  if (text == nullptr) {
    if (length == 0) return std::string_view{};
    out.Add(MakeRecord(profile.bad_argument, name));
    return std::nullopt;
  }
  std::size_t size = 0;
  if (profile.nul_terminated_length != 0 && length == profile.nul_terminated_length) {
    size = strnlen(text, largest + 1);
  } else if (length < 0) {
    out.Add(MakeRecord(profile.bad_argument, name));
    return std::nullopt;
  } else {
    size = static_cast<std::size_t>(length);
  }
  if (size > largest) {
    out.Add(MakeRecord(profile.bad_argument, name));
    return std::nullopt;
  }
  return std::string_view(text, size);
}

}  // namespace nds::standin
