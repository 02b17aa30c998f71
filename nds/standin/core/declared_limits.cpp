#include "nds/standin/core/declared_limits.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "nds/standin/core/decimal_number.h"

namespace nds::standin {
namespace {

// The exact numbers with a precision and scale, in every client's DDL.
constexpr std::string_view kFixedPointTypes[] = {"DECIMAL", "DEC",   "NUMERIC",   "NUM",
                                                 "NUMBER",  "MONEY", "SMALLMONEY"};
// An Oracle NUMBER(*, s) has the largest precision.
constexpr int kStarPrecision = 38;

bool Contains(std::string_view upper, std::string_view word) {
  return upper.find(word) != std::string_view::npos;
}

// Reads the numbers inside "(...)": "(20)", "(10,2)", "(*,2)", "(1M)",
// "(10 CHAR)". A '*' reads as kStarPrecision; K, M and G multiply by 2^10,
// 2^20 and 2^30. Answers how many were read.
int ReadNumbers(std::string_view inside, int64_t (&numbers)[2]) {
  int count = 0;
  const char* p = inside.data();
  const char* end = p + inside.size();
  while (p < end && count < 2) {
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '*') {
      numbers[count++] = kStarPrecision;
      ++p;
    } else {
      const auto [next, ec] = std::from_chars(p, end, numbers[count]);
      if (ec != std::errc()) break;
      p = next;
      const char suffix = p == end ? '\0' : *p;
      const int64_t unit = suffix == 'K'   ? int64_t{1} << 10
                           : suffix == 'M' ? int64_t{1} << 20
                           : suffix == 'G' ? int64_t{1} << 30
                                           : 1;
      if (unit != 1) ++p;
      numbers[count++] *= unit;
    }
    while (p < end && *p == ' ') ++p;
    if (p < end && *p != ',') break;
    ++p;
  }
  return count;
}

Fit CheckDecimal(const DeclaredLimit& limit, const StoredValue& value) {
  // The value must stay below 10^digits.
  const int digits = limit.precision - limit.scale;
  switch (value.type) {
    case SQLITE_INTEGER: {
      if (limit.precision == 0 || digits >= 19) return Fit::kFits;
      uint64_t bound = 1;
      for (int i = 0; i < digits; ++i) bound *= 10;
      const uint64_t magnitude = value.integer < 0 ? 0 - static_cast<uint64_t>(value.integer)
                                                   : static_cast<uint64_t>(value.integer);
      return digits <= 0 ? (value.integer == 0 ? Fit::kFits : Fit::kOverflow)
                         : magnitude < bound ? Fit::kFits
                                             : Fit::kOverflow;
    }
    case SQLITE_FLOAT:
      if (!std::isfinite(value.real)) return Fit::kNotANumber;
      return limit.precision == 0 || std::fabs(value.real) < std::pow(10.0, digits)
                 ? Fit::kFits
                 : Fit::kOverflow;
    case SQLITE_TEXT: {
      DecimalNumber number;
      if (!ReadDecimalNumber(value.bytes, number)) return Fit::kNotANumber;
      return limit.precision == 0 || number.zero || number.exponent < digits ? Fit::kFits
                                                                            : Fit::kOverflow;
    }
    default:
      return Fit::kNotANumber;
  }
}

}  // namespace

DeclaredLimit ParseDeclaredType(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DeclaredLimit limit;
  if (upper.ends_with(kDecimalFloatSuffix)) {
    limit.kind = DeclaredLimit::Kind::kDecimal;
    return limit;
  }
  const bool exact_text = upper.ends_with(kExactTextSuffix);
  if (exact_text) upper.resize(upper.size() - kExactTextSuffix.size());
  if (upper.ends_with(kTextSuffix)) upper.resize(upper.size() - kTextSuffix.size());
  const std::size_t open = upper.find('(');
  const std::size_t close = open == std::string::npos ? open : upper.find(')', open);
  int64_t numbers[2] = {0, 0};
  const int count = close == std::string::npos
                        ? 0
                        : ReadNumbers(std::string_view(upper).substr(open + 1, close - open - 1),
                                      numbers);
  const std::string_view name = std::string_view(upper).substr(0, open);
  const std::string_view first_word = name.substr(0, name.find(' '));
  bool fixed_point = false;
  for (std::string_view type : kFixedPointTypes) fixed_point = fixed_point || first_word == type;
  if (fixed_point || exact_text) {
    limit.kind = DeclaredLimit::Kind::kDecimal;
    if (fixed_point && count > 0 && numbers[0] > 0) {
      limit.precision = static_cast<int>(numbers[0]);
      limit.scale = count == 2 ? static_cast<int>(numbers[1]) : 0;
    }
    return limit;
  }
  if (count == 0 || numbers[0] <= 0) return limit;
  const bool bit_data = Contains(upper, " FOR BIT DATA");
  if (bit_data || Contains(name, "BINARY") || Contains(name, "BLOB") || Contains(name, "RAW") ||
      Contains(name, "BYTE")) {
    limit.kind = DeclaredLimit::Kind::kBytes;
    limit.length = numbers[0];
  } else if (Contains(name, "CHAR") || Contains(name, "TEXT") || Contains(name, "CLOB") ||
             Contains(name, "GRAPHIC")) {
    limit.kind = DeclaredLimit::Kind::kCharacters;
    limit.length = numbers[0];
  }
  return limit;
}

Fit CheckFit(const DeclaredLimit& limit, const StoredValue& value) {
  if (value.type == SQLITE_NULL) return Fit::kFits;
  switch (limit.kind) {
    case DeclaredLimit::Kind::kNone:
      return Fit::kFits;
    case DeclaredLimit::Kind::kCharacters: {
      const int64_t n = value.type == SQLITE_TEXT ? Utf8Characters(value.bytes)
                        : value.type == SQLITE_BLOB ? static_cast<int64_t>(value.bytes.size())
                                                    : 0;
      return n > limit.length ? Fit::kTooLong : Fit::kFits;
    }
    case DeclaredLimit::Kind::kBytes:
      return (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB) &&
                     static_cast<int64_t>(value.bytes.size()) > limit.length
                 ? Fit::kTooLong
                 : Fit::kFits;
    case DeclaredLimit::Kind::kDecimal:
      return CheckDecimal(limit, value);
  }
  return Fit::kFits;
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
