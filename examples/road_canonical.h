// The driver road's rows in one canonical line each, so that a table read
// by any client (SQLite's C API, libpq, the store's Java bridge) can be
// compared with another line for line. DriverRoad.java writes the same
// lines from the store's rows; the two must stay in step.
//
// A line is the columns in table order, separated by '|':
//   ID, QTY, BIG   the integer in decimal
//   NAME, LABEL    the UTF-8 bytes in lower-case hex
//   AMOUNT         the decimal with two fraction digits ("-19920.07")
//   STAMP          the DATETIME decoded: "YYYY-MM-DD hh:mm:ss" and, when
//                  the time has a part of a second, "+T/300" (its ticks)
//   NOTE, DOC      "L<length>:<CRC-32 in 8 hex digits>"
// and NULL as "NULL" in every column.
//
// The external tables hold the decimal either as the row image's bytes
// (SQLite, as seeded) or as a number, and the DATETIME as the bytes the
// driver exchanges: the row image's 8 bytes reversed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace road {

enum class Kind { kInteger, kText, kDecimal, kStamp, kLob };

struct Column {
  const char* name;
  Kind kind;
};

// The road's table, in order: the key first.
inline constexpr std::array<Column, 9> kColumns{{
    {"ID", Kind::kInteger},
    {"NAME", Kind::kText},
    {"LABEL", Kind::kText},
    {"AMOUNT", Kind::kDecimal},
    {"STAMP", Kind::kStamp},
    {"NOTE", Kind::kLob},
    {"DOC", Kind::kLob},
    {"QTY", Kind::kInteger},
    {"BIG", Kind::kInteger},
}};

inline constexpr std::string_view kNull = "NULL";

// What a database gave for one column: its bytes, and whether they are a
// number in text (a decimal stored as a number) rather than an image.
struct Value {
  std::span<const uint8_t> bytes;
  bool numberText = false;
};

// One column's canonical text; nullopt when the bytes cannot be what the
// column holds (a DATETIME of another length, a decimal image too short),
// which the caller reports.
std::optional<std::string> Canonical(Kind kind, const Value& value);

}  // namespace road
