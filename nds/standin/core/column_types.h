// How a column type of a client's DDL is declared to SQLite, so that the
// table keeps every value the client's server would keep:
//  - a type SQLite reads as it stands and stores without loss stays as
//    written ("INTEGER", "VARCHAR(20)", "NUMBER(10)": whole numbers of up
//    to 18 digits are SQLite integers);
//  - an exact number that may hold more digits than a 64-bit integer or a
//    fraction (DECIMAL(31,10), NUMBER, MONEY) is kept as text, its type
//    name followed by kExactTextSuffix (kDecimalFloatSuffix for a client's
//    decimal float), and compared and sorted by value through the
//    collation kDecimalCollation, which every connection of the core
//    registers;
//  - a DATETIME, whose text ("07.12345" of SECOND TO FRACTION(5)) SQLite
//    would otherwise take for a number, keeps its text: kTextSuffix;
//  - a binary type whose text the server reads as hex ("RAW(16)"), which
//    SQLite would take for a number ("00" as 0), keeps its bytes:
//    kBlobSuffix (a BLOB keeps them by its name);
//  - any other type SQLite's grammar cannot read ("TIMESTAMP(6) WITH TIME
//    ZONE", "CHAR(10) FOR BIT DATA", "INTERVAL YEAR(9) TO MONTH") is
//    given as one quoted type name, which SQLite keeps as the declared
//    type, spelled as the client wrote it;
//  - a fixed-length character type (CHAR, NCHAR, GRAPHIC, ...) compares,
//    sorts and groups with trailing blanks ignored: SQLite's RTRIM
//    collation.
// The declared type keeps the column's limits (declared_limits.h), which
// the core checks on every write.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>

#include "nds/standin/core/type_rules.h"

namespace nds::standin {

inline constexpr char kDecimalCollation[] = "kyo_decimal";

// A client's decimal floats: exact numbers of any scale, whose declared
// digits (if any) bound their significant digits, not their places.
struct DecimalFloats {
  // Type names, by their first word in upper case (an Oracle FLOAT).
  std::span<const std::string_view> names{};
  // Whether a DECIMAL, DEC, NUMERIC or NUM with a precision and no scale
  // is one (else it has scale 0).
  bool without_scale = false;
};

// The SQLite declaration of client type `type` (its words and
// parenthesised groups as the client wrote them, blanks between words
// single) as the client's `rules` read it: a type name, and where needed
// the COLLATE clause.
std::string SqliteColumnType(std::string_view type, const DecimalFloats& floats,
                             const TypeRules& rules);

// The client's type of a column SqliteColumnType declared: `declared`
// without what it added.
std::string_view ClientColumnType(std::string_view declared);

// Registers kDecimalCollation on `db`.
int RegisterDecimalCollation(sqlite3* db);

}  // namespace nds::standin
