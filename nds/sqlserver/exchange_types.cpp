#include "nds/sqlserver/exchange_types.h"

namespace nds::sqlserver {
namespace {

constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kNotSupported = "NOSUPP";

constexpr SQLSMALLINT IntegerCType(const MDS_RRS_COL& col, SQLSMALLINT sign, SQLSMALLINT unsign) {
  return (col.options & kColSigned) != 0 ? sign : unsign;
}

}  // namespace

ParamType ParamTypeOf(const MDS_RRS_COL& col) {
  const SQLULEN length = col.valLen;
  const SQLSMALLINT native = col.ntvAdt;
  switch (col.mdsAdt) {
    case 1:
      return {nullptr, SQL_C_UTINYINT, SQL_TINYINT, length, 0};
    case 2:
      return {nullptr, IntegerCType(col, SQL_C_SSHORT, SQL_C_USHORT), SQL_SMALLINT, length, 0};
    case 3:
      return {nullptr, IntegerCType(col, SQL_C_SLONG, SQL_C_ULONG), SQL_INTEGER, length, 0};
    case 4:
      return {nullptr, IntegerCType(col, SQL_C_SBIGINT, SQL_C_UBIGINT), SQL_BIGINT, length, 0};
    case 11:
      return {nullptr, SQL_C_FLOAT, SQL_REAL, length, 0};
    case 12:
      return {nullptr, SQL_C_DOUBLE, SQL_DOUBLE, length, 0};
    case 29:
      return {nullptr, SQL_C_BINARY, SQL_DECIMAL, static_cast<SQLULEN>(col.decP), col.decS};
    case 30:
      return {nullptr, SQL_C_BINARY, SQL_DECIMAL, 19, 4};
    case 31:
      return {nullptr, SQL_C_BINARY, SQL_DECIMAL, 10, 4};
    case 51:
      return {nullptr, SQL_C_BIT, SQL_BIT, length, 0};
    case 62:
    case 63:
    case 106:
      return {nullptr, SQL_C_BINARY, SQL_BINARY, length, 0};
    case 111:
    case 116:
      return {nullptr, SQL_C_CHAR, native, length, 0};
    case 112:
    case 117:
      return {nullptr, SQL_C_CHAR, SQL_CHAR, length, 0};
    case 121:
      return {nullptr, SQL_C_WCHAR, native, length + 1, 0};
    case 122:
      return {nullptr, SQL_C_WCHAR, SQL_WCHAR, length / 2, 0};
    case 126:
      return {nullptr, SQL_C_BINARY, native, length, 0};
    case 131:
    case 132:
    case 137:
      return {nullptr, SQL_C_CHAR, native, length, 0};
    case 136:
      return {nullptr, SQL_C_CHAR, native, length + 1, 0};
    case 141:
      return {nullptr, SQL_C_WCHAR, native, length, 0};
    case 142:
      return {nullptr, SQL_C_WCHAR, SQL_WVARCHAR, length / 2, 0};
    case 146:
    case 147:
      return {nullptr, SQL_C_CHAR, SQL_LONGVARCHAR, 2147483647, 0};
    case 148:
      return {nullptr, SQL_C_WCHAR, SQL_WLONGVARCHAR, 1073741823, 0};
    case 150:
      return {nullptr, SQL_C_BINARY, SQL_LONGVARBINARY, 2147483647, 0};
    case 149:
    case 151:
      return {kNotSupported, 0, 0, 0, 0};
    default:
      return {kUnknown, 0, 0, 0, 0};
  }
}

ColumnType ColumnTypeOf(const MDS_RRS_COL& col) {
  const SQLLEN length = col.valLen;
  switch (col.mdsAdt) {
    case 1:
      return {nullptr, SQL_C_UTINYINT, length};
    case 2:
      return {nullptr, IntegerCType(col, SQL_C_SSHORT, SQL_C_USHORT), length};
    case 3:
      return {nullptr, IntegerCType(col, SQL_C_SLONG, SQL_C_ULONG), length};
    case 4:
      return {nullptr, IntegerCType(col, SQL_C_SBIGINT, SQL_C_UBIGINT), length};
    case 11:
      return {nullptr, SQL_C_FLOAT, length};
    case 12:
      return {nullptr, SQL_C_DOUBLE, length};
    case 29:
    case 30:
    case 31:
    case 62:
    case 63:
    case 106:
    case 126:
      return {nullptr, SQL_C_BINARY, length};
    case 51:
      return {nullptr, SQL_C_BIT, length};
    case 111:
    case 112:
    case 116:
    case 117:
    case 131:
    case 132:
    case 136:
    case 137:
      return {nullptr, SQL_C_CHAR, length + 1};
    // The whole value and a 2-byte terminator: length / 2 would keep less
    // than half of a full value, length + 1 would drop its last character.
    case 121:
    case 122:
    case 141:
    case 142:
      return {nullptr, SQL_C_WCHAR, length + 2};
    case 149:
    case 151:
      return {kNotSupported, 0, 0};
    default:
      return {kUnknown, 0, 0};
  }
}

}  // namespace nds::sqlserver
