#include "nds/standin/kz4/output_text.h"

#include <cstring>

#include "nds/standin/core/text_convert.h"

namespace nds::standin::kz4 {

OutputCopy CopyOutput(std::string_view text, void* buffer, int64_t size, bool terminate) {
  OutputCopy copy{.cut = false, .length = static_cast<int64_t>(text.size())};
  // No buffer: the caller asks for the length only, which is no cut.
  if (buffer == nullptr) return copy;
  const std::size_t room =
      static_cast<std::size_t>(size) - (terminate && size > 0 ? 1 : 0);
  const std::size_t taken = Utf8Boundary(text, size > 0 ? room : 0);
  std::memcpy(buffer, text.data(), taken);
  if (terminate && size > 0) static_cast<char*>(buffer)[taken] = '\0';
  copy.cut = taken < text.size();
  return copy;
}

}  // namespace nds::standin::kz4
