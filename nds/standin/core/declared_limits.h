// The limits a column's declaration sets that SQLite itself does not keep:
// a character length (in characters), a binary length (in bytes), or an
// exact number's precision and scale. The core checks every value a
// statement writes against them (write_checks.h), and a bound value before
// the statement runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace nds::standin {

// What a column that keeps exact numbers as text adds to its client's type
// name, so that SQLite gives it text affinity ("NUMBER(38) AS DECIMAL
// TEXT"); a decimal float's, whose digits are significant ones of any
// scale ("FLOAT(126) AS DECIMAL FLOAT TEXT"); and another type's that
// keeps its values as text ("DATETIME SECOND TO FRACTION(5) AS TEXT").
inline constexpr std::string_view kExactTextSuffix = " AS DECIMAL TEXT";
inline constexpr std::string_view kDecimalFloatSuffix = " AS DECIMAL FLOAT TEXT";
inline constexpr std::string_view kTextSuffix = " AS TEXT";

struct DeclaredLimit {
  enum class Kind : uint8_t { kNone, kCharacters, kBytes, kDecimal };
  Kind kind = Kind::kNone;
  int64_t length = 0;  // kCharacters, kBytes
  int precision = 0;   // kDecimal; 0: any number of digits
  int scale = 0;
};

// Reads "VARCHAR(20)", "CHAR(3)", "CHAR(8) FOR BIT DATA", "VARBINARY(16)",
// "CLOB(1M)", "DECIMAL(10,2)", "NUMERIC(5)", "NUMBER(*,2)", "MONEY" and the
// like; a character or binary type without a length is kNone, and so is
// any type not named here. A type ending in kExactTextSuffix is an exact
// number whatever its name; one ending in kDecimalFloatSuffix an exact
// number of any digits; kTextSuffix changes nothing.
DeclaredLimit ParseDeclaredType(std::string_view declared);

// A value as SQLite holds it, in one of its storage classes.
struct StoredValue {
  int type = 0;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes{};  // text (UTF-8) or blob
};

enum class Fit : uint8_t {
  kFits,
  kTooLong,     // more characters or bytes than declared
  kOverflow,    // more integer digits than precision - scale
  kNotANumber,  // an exact number's column given something else
};

// Whether `value` fits `limit`. NULL always fits; digits past the scale
// are the column's to round, not a misfit.
Fit CheckFit(const DeclaredLimit& limit, const StoredValue& value);

// How many bytes of UTF-8 `text` hold its first `characters` characters.
std::size_t Utf8PrefixBytes(std::string_view text, int64_t characters);
int64_t Utf8Characters(std::string_view text);

}  // namespace nds::standin
