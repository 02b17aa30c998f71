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
  const char* ddl;  // the stand-in table's column in the client's own DDL
  Kind kind;
};

inline constexpr Column kWideColumns[] = {
    {"ID", "NUMBER", 0, 10, 0, "NUMBER(10) PRIMARY KEY", Kind::kNumber},
    {"AMT", "NUMBER", 0, 12, 2, "NUMBER(12,2)", Kind::kNumber},
    {"BD", "BINARY_DOUBLE", 0, 0, 0, "BINARY_DOUBLE", Kind::kDouble},
    {"DT", "DATE", 0, 0, 0, "DATE", Kind::kDate},
    {"TS", "TIMESTAMP", 0, 0, 0, "TIMESTAMP(9)", Kind::kTimestamp},
    {"VC", "VARCHAR2", 4000, 0, 0, "VARCHAR2(4000)", Kind::kText},
    {"NV", "NVARCHAR2", 2000, 0, 0, "NVARCHAR2(2000)", Kind::kNText},
    {"CH", "CHAR", 10, 0, 0, "CHAR(10)", Kind::kText},
    {"RW", "RAW", 2000, 0, 0, "RAW(2000)", Kind::kBytes},
    {"CL", "CLOB", 0, 0, 0, "CLOB", Kind::kLob},
    {"NC", "NCLOB", 0, 0, 0, "NCLOB", Kind::kNLob},
    {"BL", "BLOB", 0, 0, 0, "BLOB", Kind::kLob},
    {"BIG", "NUMBER", 0, 38, 0, "NUMBER(38)", Kind::kNumber},
};
inline constexpr Column kLongColumns[] = {
    {"ID", "NUMBER", 0, 10, 0, "NUMBER(10) PRIMARY KEY", Kind::kNumber},
    {"LR", "LONG RAW", 0, 0, 0, "LONG RAW", Kind::kLob},
};

inline std::span<const Column> ColumnsOf(OraTable table) {
  if (table == OraTable::kWide) return kWideColumns;
  return kLongColumns;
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

// "YYYY-MM-DD hh:mm:ss.fffffffff" of the client's 11-byte TIMESTAMP image
// (century + 100, year + 100, month, day, hour + 1, minute + 1, second + 1,
// then the nanoseconds big-endian).
inline std::string TimestampImageText(const uint8_t* b) {
  const unsigned nanos = unsigned{b[7]} << 24 | unsigned{b[8]} << 16 | unsigned{b[9]} << 8 | b[10];
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d-%02d-%02d %02d:%02d:%02d.%09u", b[0] - 100,
                b[1] - 100, b[2], b[3], b[4] - 1, b[5] - 1, b[6] - 1, nanos);
  return text;
}

inline std::string Double(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace nds::oracle::testing
