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

// How a server matches a part of a table's name written in a statement
// with the names it keeps.
enum class NameCase : unsigned char {
  kAnyCase,    // letters in any case
  kFoldUpper,  // the part in upper case, exactly (a server that folds it)
  kExact,      // as written
};

// Whether the kept `stored` is the part `written` under `rule`.
inline bool SameNamePart(std::string_view stored, std::string_view written, NameCase rule) {
  if (rule == NameCase::kAnyCase) return SameIgnoringCase(stored, written);
  if (stored.size() != written.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char want = rule == NameCase::kFoldUpper
                          ? static_cast<char>(std::toupper(static_cast<unsigned char>(written[i])))
                          : written[i];
    if (stored[i] != want) return false;
  }
  return true;
}

}  // namespace nds::standin
