// Copies a text the client hands back into a caller's buffer: never past
// `size` bytes, with a NUL only where the environment's output termination
// is on (and then inside `size`), cut at a character boundary of the
// UTF-8 it holds. The full length is what the caller learns.
#pragma once

#include <cstdint>
#include <string_view>

namespace nds::standin::kz4 {

struct OutputCopy {
  bool cut = false;       // the text did not fit
  int64_t length = 0;     // the text's full length in bytes
};

// `buffer` may be null (the caller asks for the length only); `size` is
// not negative (the caller checks it).
OutputCopy CopyOutput(std::string_view text, void* buffer, int64_t size, bool terminate);

}  // namespace nds::standin::kz4
