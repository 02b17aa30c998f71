// Test helper of the Oracle back end's row moves: the columns of the two end-to-end
// tables (testing/ora_wide.h) and the comparable forms of their values,
// shared by the database's side and the store's side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "nds/oracle/testing/ora_wide.h"

namespace nds::oracle::testing {

// How a column is compared.
enum class Kind { kNumber, kDouble, kDate, kTimestamp, kText, kNText, kBytes, kLob, kNLob };

struct Column {
  const char* name;
  const char* type;  // the store's Oracle type name
  int32_t length;
  int16_t precision, scale;
  const char* physical;  // the stand-in table's declared type
  Kind kind;
};

inline constexpr Column kWideColumns[] = {
    {"ID", "NUMBER", 0, 10, 0, "number primary key", Kind::kNumber},
    {"AMT", "NUMBER", 0, 12, 2, "number", Kind::kNumber},
    {"BD", "BINARY_DOUBLE", 0, 0, 0, "binary_double", Kind::kDouble},
    {"DT", "DATE", 0, 0, 0, "date", Kind::kDate},
    {"TS", "TIMESTAMP", 0, 0, 0, "timestamp", Kind::kTimestamp},
    {"VC", "VARCHAR2", 4000, 0, 0, "varchar2(4000)", Kind::kText},
    {"NV", "NVARCHAR2", 2000, 0, 0, "nvarchar2(2000)", Kind::kNText},
    {"CH", "CHAR", 10, 0, 0, "char(10)", Kind::kText},
    {"RW", "RAW", 2000, 0, 0, "raw(2000)", Kind::kBytes},
    {"CL", "CLOB", 0, 0, 0, "clob", Kind::kLob},
    {"NC", "NCLOB", 0, 0, 0, "nclob", Kind::kNLob},
    {"BL", "BLOB", 0, 0, 0, "blob", Kind::kLob},
};
inline constexpr Column kLongColumns[] = {
    {"ID", "NUMBER", 0, 10, 0, "number primary key", Kind::kNumber},
    {"LR", "LONG RAW", 0, 0, 0, "long raw", Kind::kLob},
};

inline std::span<const Column> ColumnsOf(OraTable table) {
  if (table == OraTable::kWide) return kWideColumns;
  return kLongColumns;
}

inline std::string Hex(const uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Decimal text without trailing zeros after the point, "-0" as "0".
inline std::string PlainDecimal(std::string text) {
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text.empty() || text == "-0") return "0";
  if (text.starts_with("-.")) text.insert(1, "0");
  if (text.starts_with(".")) text.insert(0, "0");
  return text;
}

inline std::string Double(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace nds::oracle::testing
