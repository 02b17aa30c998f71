// What a column's declaration, read through its client's type rules
// (type_rules.h), makes of every value written into it, where SQLite
// itself keeps none of it: a text's length in the unit the client counts,
// a binary length, an exact number's precision, scale and range, an
// integer's range, a date's, time's or interval's text forms and range,
// a boolean's words. The core checks every value a statement writes
// against it (write_checks.h), and a bound value before the statement
// runs; a value the server keeps in another form (rounded, a date in its
// one text, hex text as its bytes) is written in that form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nds/standin/core/type_rules.h"

namespace nds::standin {

// What a column that keeps exact numbers as text adds to its client's type
// name, so that SQLite gives it text affinity ("NUMBER(38) AS DECIMAL
// TEXT"); a decimal float's, whose digits are significant ones of any
// scale ("FLOAT(126) AS DECIMAL FLOAT TEXT"); another type's that keeps
// its values as text ("DATETIME SECOND TO FRACTION(5) AS TEXT"); and a
// binary type's that SQLite would read as numbers ("RAW(16) AS BLOB").
inline constexpr std::string_view kExactTextSuffix = " AS DECIMAL TEXT";
inline constexpr std::string_view kDecimalFloatSuffix = " AS DECIMAL FLOAT TEXT";
inline constexpr std::string_view kTextSuffix = " AS TEXT";
inline constexpr std::string_view kBlobSuffix = " AS BLOB";

struct DeclaredLimit {
  enum class Kind : uint8_t {
    kNone,
    kCharacters,  // a text of at most `length` in `unit`
    kBytes,       // binary data of at most `length` bytes
    kDecimal,
    kInteger,
    kBit,
    kBoolean,
    kCalendar,
    kInterval,
    kClient,  // the profile's own check, on `declared`
  };
  Kind kind = Kind::kNone;
  LengthUnit unit = LengthUnit::kCharacters;
  int64_t length = 0;  // kCharacters, kBytes; 0: no limit
  // kDecimal: 0 for any number of digits. kCalendar: `scale` the declared
  // fraction places, -1 none. kInterval: the leading and fraction
  // precisions.
  int precision = 0;
  int scale = 0;
  // kDecimal: the column keeps its numbers as text (else whole numbers as
  // SQLite integers).
  bool as_text = false;
  // kCharacters: a fixed-length type (CHAR, NCHAR, GRAPHIC, ...), whose
  // values are kept blank-padded to `length`, as its server stores them.
  bool padded = false;
  const TypeRule* rule = nullptr;  // the client's rule that named the type
  std::string declared;            // kClient: the declaration in upper case
};

// Reads "VARCHAR(20)", "CHAR(3)", "CHAR(8) FOR BIT DATA", "VARCHAR2(10
// CHAR)", "VARBINARY(16)", "CLOB(1M)", "DECIMAL(10,2)", "NUMBER(*,2)",
// "TIMESTAMP(6) WITH TIME ZONE", "INTERVAL DAY(3) TO SECOND(2)" and the
// like through `rules`; a character or binary type without a length has
// none, and a type neither the rules nor this reader name is kNone. A type
// ending in kExactTextSuffix is an exact number whatever its name; one
// ending in kDecimalFloatSuffix an exact number of any digits; kTextSuffix
// and kBlobSuffix change nothing.
DeclaredLimit ParseDeclaredType(std::string_view declared, const TypeRules& rules);

// The connection's part in a fit: its rules and its time zone ("+HH:MM").
struct FitContext {
  const TypeRules& rules;
  std::string_view time_zone;
};

struct Fitted {
  Fit fit = Fit::kFits;
  // The column keeps `kept` instead of the value written (its bytes in
  // the caller's room).
  bool changed = false;
  StoredValue kept{};
};

// Whether `value` fits `limit`, and the form the column keeps it in. NULL
// always fits.
Fitted FitValue(const DeclaredLimit& limit, const StoredValue& value, const FitContext& context,
                std::string& room);

// How many bytes of UTF-8 `text` hold at most `length` of `unit`, never
// splitting a character.
std::size_t PrefixInUnits(std::string_view text, LengthUnit unit, int64_t length);

}  // namespace nds::standin
