// The SQL Server back end's two type maps: how a store column is handed to
// SQLBindParameter as a parameter and to SQLBindCol as a result column.
// A column the map refuses carries its reason ("UNKNOWN", "NOSUPP"), which
// the binding puts into the item of its 1021 answer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "mds/directory/row_table.h"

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

}  // namespace nds::sqlserver
