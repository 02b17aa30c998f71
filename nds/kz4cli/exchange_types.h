// The KZ4 CLI back end's two type maps: how a store column is handed to
// SQLBindParameter as a parameter and to SQLBindCol as a result column,
// and the three client types a LOB column's list is read with. A column a
// map refuses carries its reason ("UNKNOWN", "NOSUPP"), which the binding
// puts into the item of its 1021 answer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "spi/row_table.h"

namespace nds::kz4cli {

struct ParamType {
  const char* refusal;  // null when the column can be bound
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
};

// How a LOB is fetched and read: the locator's C type and type, and the
// C type its pieces are read as.
struct LobTypes {
  SQLSMALLINT locatorCType;
  SQLSMALLINT locatorType;
  SQLSMALLINT dataCType;
};

struct ColumnType {
  const char* refusal;
  SQLSMALLINT cType;
  SQLLEN bufferLength;
  bool lob;       // fetched as a locator (or, XML, read by SQLGetData)
  bool bound;     // false: XML, read after the fetch and never bound
  LobTypes lobTypes;
};

constexpr uint8_t kAdtDecimal = 22;
constexpr uint8_t kAdtChar = 111;
constexpr uint8_t kAdtDbclob = 148;
constexpr uint8_t kAdtXml = 152;
constexpr SQLSMALLINT kXmlType = -370;

// `lobLength`: a LOB parameter's length, its column size.
ParamType ParamTypeOf(const MDS_RRS_COL& col, uint32_t lobLength);
ColumnType ColumnTypeOf(const MDS_RRS_COL& col);
// The list types of a LOB column by ADT; null for any other column.
const LobTypes* LobTypesOf(uint8_t adt);

}  // namespace nds::kz4cli
