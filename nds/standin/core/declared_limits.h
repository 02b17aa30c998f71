// The limits a column's declaration sets that SQLite itself does not keep:
// a character length (in characters), a binary length (in bytes), or a
// DECIMAL's precision and scale. The core checks a bound value against
// them when a statement writes the column.
#pragma once

#include <cstdint>
#include <string_view>

namespace nds::standin {

struct DeclaredLimit {
  enum class Kind : uint8_t { kNone, kCharacters, kBytes, kDecimal };
  Kind kind = Kind::kNone;
  int64_t length = 0;  // kCharacters, kBytes
  int precision = 0;   // kDecimal
  int scale = 0;
};

// Reads "VARCHAR(20)", "CHAR(3)", "VARBINARY(16)", "DECIMAL(10,2)",
// "NUMERIC(5)" and the like; a declaration without a length is kNone.
DeclaredLimit ParseDeclaredType(std::string_view declared);

// Whether a number fits DECIMAL(precision, scale): fewer than
// precision - scale digits before the point.
bool FitsDecimal(double value, const DeclaredLimit& limit);

// How many bytes of UTF-8 `text` hold its first `characters` characters.
std::size_t Utf8PrefixBytes(std::string_view text, int64_t characters);
int64_t Utf8Characters(std::string_view text);

}  // namespace nds::standin
