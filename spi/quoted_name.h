// An identifier written as the store's statement texts write every name:
// in double quotes, an embedded quote doubled, so that no name can close
// its quotes early or add to the text. Header-only, so that the drivers,
// which carry none of the store's code, write names the same way.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace spi {

// The bytes `name` takes quoted.
inline std::size_t QuotedNameLength(std::string_view name) {
  std::size_t length = 2;
  for (char c : name) length += c == '"' ? 2 : 1;
  return length;
}

// Writes `name` quoted at `out` (QuotedNameLength(name) bytes, no
// terminator) and answers the byte after it.
inline char* WriteQuotedName(std::string_view name, char* out) {
  *out++ = '"';
  while (!name.empty()) {
    const std::size_t quote = name.find('"');
    const std::size_t run = quote == std::string_view::npos ? name.size() : quote + 1;
    std::memcpy(out, name.data(), run);
    out += run;
    if (quote != std::string_view::npos) *out++ = '"';
    name.remove_prefix(run);
  }
  *out++ = '"';
  return out;
}

}  // namespace spi
