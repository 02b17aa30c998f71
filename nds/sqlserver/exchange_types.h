// The SQL Server back end's two type maps: how a store column is handed to
// SQLBindParameter as a parameter and to SQLBindCol as a result column.
// A column the map refuses carries its reason ("UNKNOWN", "NOSUPP"), which
// the binding puts into the item of its 1021 answer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

#include "nds/sqlserver/number_text.h"
#include "nds/sqlserver/numeric_struct.h"
#include "spi/row_table.h"

namespace nds::sqlserver {

struct ParamType {
  const char* refusal;  // null when the column can be bound
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT decimalDigits;
};

struct ColumnType {
  const char* refusal;
  SQLSMALLINT cType;
  SQLLEN bufferLength;
};

ParamType ParamTypeOf(const MDS_RRS_COL& col);
ColumnType ColumnTypeOf(const MDS_RRS_COL& col);

// The C type a LOB column is read with by SQLGetData.
constexpr SQLSMALLINT LobCType(uint8_t adt) {
  return adt == 150 ? SQL_C_BINARY : adt == 146 ? SQL_C_CHAR : SQL_C_WCHAR;
}

// The signed flag of an integer column.
constexpr uint32_t kColSigned = 0x2;

constexpr bool IsMoney(uint8_t adt) { return adt == 30 || adt == 31; }
constexpr bool IsWideMoney(uint8_t adt) { return adt == 30; }

// Under the generic profile MONEY and SMALLMONEY travel as the numeric
// structure (numeric_struct.h) in a buffer of the statement's or query's
// own: other drivers know no money type, take a decimal only as
// SQL_C_NUMERIC, and would write its 19 bytes into the row's 8 or 4.
constexpr bool ExchangedAsNumeric(const MDS_RRS_COL& col, bool genericProfile) {
  return genericProfile && IsMoney(col.mdsAdt);
}

// Under the generic profile integers, BIT, REAL and FLOAT are fetched as
// the text of their value, which the fetch fix-up reads into the row in
// the C type of the map above, refusing a value that type cannot hold.
constexpr bool FetchedAsText(const MDS_RRS_COL& col, bool genericProfile) {
  switch (col.mdsAdt) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 11:
    case 12:
    case 51:
      return genericProfile;
    default:
      return false;
  }
}

// Under the generic profile an unsigned INTEGER or BIGINT parameter is
// sent as its text: SQLite's driver stores SQL_C_ULONG and SQL_C_UBIGINT
// as signed values.
constexpr bool SentAsText(const MDS_RRS_COL& col, bool genericProfile) {
  return genericProfile && (col.mdsAdt == 3 || col.mdsAdt == 4) &&
         (col.options & kColSigned) == 0;
}

// A parameter that travels in a slot of the statement's own, filled from
// the row before each execution: a numeric structure or a text.
constexpr bool InParamSlot(const MDS_RRS_COL& col, bool genericProfile) {
  return ExchangedAsNumeric(col, genericProfile) || SentAsText(col, genericProfile);
}
constexpr std::size_t kParamSlot = 24;
static_assert(kNumericBytes <= kParamSlot && kUnsignedTextBytes <= kParamSlot);

}  // namespace nds::sqlserver
