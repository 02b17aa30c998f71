/*
 * Maps a store column's ADT to the types the client binds it with. ParamTypeOf gives a parameter's
 * C type, SQL type and column size, ColumnTypeOf a result column's C type and buffer length, and
 * LobTypesOf the three types a LOB column is fetched and read with. ColumnTypeOf copies a LOB's
 * types from the same table LobTypesOf searches, so the two maps agree. A column a map does not
 * take gets a refusal text instead, with zeros in the other fields.
 */
#include "nds/kz4cli/exchange_types.h"

#include <array>

namespace nds::kz4cli {
namespace {

constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kNotSupported = "NOSUPP";

// Client types the system headers of a call-level client name differently.
constexpr SQLSMALLINT kCDoubleByte = -350;
constexpr SQLSMALLINT kGraphic = -95;
constexpr SQLSMALLINT kBlob = -98;
constexpr SQLSMALLINT kClob = -99;
constexpr SQLSMALLINT kDbclob = -350;
constexpr SQLSMALLINT kCBlobLocator = 31;
constexpr SQLSMALLINT kCClobLocator = 41;
constexpr SQLSMALLINT kCDbclobLocator = -351;
// A locator is bound as 4 bytes, the size of FetchArea::savedLocator that the fetch fix-up copies
// it into.
constexpr SQLLEN kLocatorBytes = 4;

struct LobRow {
  uint8_t adt;
  LobTypes types;
};
// One row per LOB ADT. The XML row has no real locator: its first C type is plain binary and its
// type is kXmlType, which EdsCli_LocatorFree checks so that it never frees a locator for XML.
constexpr std::array<LobRow, 5> kLobTypes{{
    {146, {kCClobLocator, kCClobLocator, SQL_C_CHAR}},
    {147, {kCClobLocator, kCClobLocator, SQL_C_CHAR}},
    {148, {kCDbclobLocator, kCDbclobLocator, kCDoubleByte}},
    {150, {kCBlobLocator, kCBlobLocator, SQL_C_BINARY}},
    {152, {SQL_C_BINARY, kXmlType, SQL_C_BINARY}},
}};

}  // namespace

// Searches the rows in order and returns a pointer into the static table, which lives as long as
// the program; an ADT with no row, such as 149, gives null.
const LobTypes* LobTypesOf(uint8_t adt) {
  for (const LobRow& row : kLobTypes) {
    if (row.adt == adt) return &row.types;
  }
  return nullptr;
}

ParamType ParamTypeOf(const MDS_RRS_COL& col, uint32_t lobLength) {
  const SQLULEN length = col.valLen;
  const SQLSMALLINT native = col.ntvAdt;
  switch (col.mdsAdt) {
    case 2:
      return {nullptr, SQL_C_SHORT, SQL_SMALLINT, length};
    case 3:
      return {nullptr, SQL_C_LONG, SQL_INTEGER, length};
    case 4:
      return {nullptr, SQL_C_SBIGINT, SQL_BIGINT, length};
    case 11:
      return {nullptr, SQL_C_FLOAT, SQL_REAL, length};
    case 12:
      return {nullptr, SQL_C_DOUBLE, SQL_DOUBLE, length};
    // A DECIMAL is passed as text, so its column size is the precision in decP rather than the
    // stored length: a 14-byte column of precision 12 binds with size 12.
    case kAdtDecimal:
      return {nullptr, SQL_C_CHAR, SQL_DECIMAL, static_cast<SQLULEN>(col.decP)};
    case 66:
      return {nullptr, SQL_C_DATE, SQL_TYPE_DATE, length};
    case 67:
      return {nullptr, SQL_C_TYPE_TIME, SQL_TYPE_TIME, length};
    case 68:
      return {nullptr, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, length};
    case 106:
      return {nullptr, SQL_C_BINARY, SQL_BINARY, length};
    case 111:
    case 116:
      return {nullptr, SQL_C_CHAR, SQL_CHAR, length};
    case 121:
    case 141:
      // Double-byte columns are sized in characters, so a 20-byte value binds with size 10.
      return {nullptr, kCDoubleByte, kGraphic, length / 2};
    // For these ADTs only the C type is fixed; the SQL type is the column's native type taken from
    // ntvAdt.
    case 126:
      return {nullptr, SQL_C_BINARY, native, length};
    case 131:
    case 136:
      return {nullptr, SQL_C_CHAR, native, length};
    case 146:
    case 147:
      return {nullptr, SQL_C_CHAR, kClob, lobLength};
    case kAdtDbclob:
      return {nullptr, kCDoubleByte, kDbclob, lobLength};
    case 150:
      return {nullptr, SQL_C_BINARY, kBlob, lobLength};
    case kAdtXml:
      return {nullptr, SQL_C_BINARY, kXmlType, lobLength};
    case 149:
    case 151:
      return {kNotSupported, 0, 0, 0};
    default:
      return {kUnknown, 0, 0, 0};
  }
}

ColumnType ColumnTypeOf(const MDS_RRS_COL& col) {
  const SQLLEN length = col.valLen;
  switch (col.mdsAdt) {
    case 2:
      return {nullptr, SQL_C_SHORT, length, false, true, {}};
    case 3:
      return {nullptr, SQL_C_LONG, length, false, true, {}};
    case 4:
      return {nullptr, SQL_C_SBIGINT, length, false, true, {}};
    case 11:
      return {nullptr, SQL_C_FLOAT, length, false, true, {}};
    case 12:
      return {nullptr, SQL_C_DOUBLE, length, false, true, {}};
    case kAdtDecimal:
    case 111:
    case 116:
    case 131:
    case 136:
      return {nullptr, SQL_C_CHAR, length, false, true, {}};
    case 66:
      return {nullptr, SQL_C_DATE, length, false, true, {}};
    case 67:
      return {nullptr, SQL_C_TYPE_TIME, length, false, true, {}};
    case 68:
      return {nullptr, SQL_C_TYPE_TIMESTAMP, length, false, true, {}};
    case 106:
    case 126:
      return {nullptr, SQL_C_BINARY, length, false, true, {}};
    case 121:
    case 141:
      return {nullptr, kCDoubleByte, length, false, true, {}};
    case 146:
    case 147:
    case kAdtDbclob:
    // Every ADT in this case has a row in kLobTypes, so the dereference finds one. The buffer
    // receives a 4-byte locator, not the data, whatever valLen is.
    case 150: {
      const LobTypes types = *LobTypesOf(col.mdsAdt);
      return {nullptr, types.locatorCType, kLocatorBytes, true, true, types};
    }
    // XML is marked as a LOB but left unbound with no buffer; EdsCli_FetchFixup reads it after the
    // fetch with SQLGetData.
    case kAdtXml:
      return {nullptr, SQL_C_BINARY, 0, true, false, *LobTypesOf(col.mdsAdt)};
    default:
      return {kUnknown, 0, 0, false, false, {}};
  }
}

}  // namespace nds::kz4cli
