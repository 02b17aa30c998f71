// ASCII case folding for SQL words and names: the keyword lookup of the
// lexer and the name comparison of the select analysis fold the same way.
// Bytes outside A-Z (UTF-8 among them) compare as they are. Pure
// functions, usable in constant expressions.
#pragma once

#include <algorithm>
#include <string_view>

namespace spi {

constexpr unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Orders `a` and `b` as their lower-case forms order: -1, 0 or 1.
constexpr int CompareAsciiFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = AsciiLower(static_cast<unsigned char>(a[i]));
    const unsigned char y = AsciiLower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

constexpr bool EqualsAsciiFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareAsciiFolded(a, b) == 0;
}

}  // namespace spi
