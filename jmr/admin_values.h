// The plain values of the administration natives, apart from Java: the
// table reference's number fields, the packed int of a table create, the
// type of a table-set part from its kind letter, and the creation-time
// text. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace jmr {

// Step texts of the table reference's numbers.
constexpr char kTrefVersionInvalid[] = "JMR - TREF TblVer invalid";
constexpr char kTrefDsCatInvalid[] = "JMR - TREF TblDsCat invalid";
constexpr char kTrefDsTypeInvalid[] = "JMR - TREF TblDsType invalid";

// The version and data-source code bytes of a table reference. A number
// that does not fit its field is refused rather than cut to its low bits,
// which would name another table (version 300 is not version 44).
struct TableRefNumbers {
  uint8_t version = 0;
  uint8_t dsCode = 0;        // category << 4 | type
  const char* refused = nullptr;  // the step text of the first number refused
};
TableRefNumbers TableRefBytes(int32_t version, int32_t dsCategory, int32_t dsType);

// A data-source version argument: 0 to 255, else nothing.
std::optional<uint8_t> DataSourceVersion(int32_t version);

// What the packed int of MDSTable.create asks for.
struct PackedTable {
  int16_t columns = 0;       // bits 0-10
  uint32_t pageSize = 0;     // bits 11-14 in 4 KB units: 1 to 8, else 16 KB
  bool withKey = false;      // bit 15
  int16_t indexes = 0;       // bits 16-20
  bool layoutOnly = false;   // bit 24
};
PackedTable DecodePackedTable(int32_t packed);

// The CTSPart type of a part's kind letter: 1 the row data file (which the
// store marks 0 or 'r'), 2 'l', 3 'k', 4 an index file '0'-'9' or 'a'-'f',
// 0 anything else.
int32_t PartType(uint8_t letter);

// Seconds since 1970 as "YYYY/MM/DD hh:mm:ss" in UTC, NUL-terminated; false
// when the time cannot be broken down (the field is then left unset).
constexpr int kCreateTimeTextSize = 32;
bool CreateTimeText(int64_t seconds, char (&text)[kCreateTimeTextSize]);

}  // namespace jmr
