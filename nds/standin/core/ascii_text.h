// Comparisons of the ASCII words of statements, type names and the texts
// of dates: letters compared without their case.
#pragma once

#include <cctype>
#include <string_view>

namespace nds::standin {

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace nds::standin
