#include "nds/standin/core/declared_limits.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace nds::standin {
namespace {

bool Contains(std::string_view upper, std::string_view word) {
  return upper.find(word) != std::string_view::npos;
}

}  // namespace

DeclaredLimit ParseDeclaredType(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t open = upper.find('(');
  if (open == std::string::npos) return {};
  int numbers[2] = {0, -1};
  int count = 0;
  const char* p = upper.data() + open + 1;
  const char* end = upper.data() + upper.size();
  while (p < end && count < 2) {
    while (p < end && *p == ' ') ++p;
    const auto [next, ec] = std::from_chars(p, end, numbers[count]);
    if (ec != std::errc()) break;
    ++count;
    p = next;
    while (p < end && (*p == ' ' || *p == ',')) ++p;
  }
  if (count == 0 || numbers[0] <= 0) return {};
  const std::string_view name(upper.data(), open);
  DeclaredLimit limit;
  if (Contains(name, "BINARY") || Contains(name, "BLOB") || Contains(name, "RAW") ||
      Contains(name, "BYTE")) {
    limit.kind = DeclaredLimit::Kind::kBytes;
    limit.length = numbers[0];
  } else if (Contains(name, "CHAR") || Contains(name, "TEXT") || Contains(name, "CLOB")) {
    limit.kind = DeclaredLimit::Kind::kCharacters;
    limit.length = numbers[0];
  } else if (Contains(name, "DEC") || Contains(name, "NUMERIC") || Contains(name, "NUMBER")) {
    limit.kind = DeclaredLimit::Kind::kDecimal;
    limit.precision = numbers[0];
    limit.scale = count == 2 && numbers[1] >= 0 ? numbers[1] : 0;
  }
  return limit;
}

bool FitsDecimal(double value, const DeclaredLimit& limit) {
  const int digits = limit.precision - limit.scale;
  if (digits < 0 || !std::isfinite(value)) return false;
  return std::fabs(value) < std::pow(10.0, digits);
}

std::size_t Utf8PrefixBytes(std::string_view text, int64_t characters) {
  int64_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == characters) return i;
  }
  return text.size();
}

int64_t Utf8Characters(std::string_view text) {
  int64_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace nds::standin
