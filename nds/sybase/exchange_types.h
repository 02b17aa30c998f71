// The Sybase back end's type map: how a store column is handed to
// Client-Library as a parameter (ct_setparam) and as a result column
// (ct_bind). Values go in place, so the store's row images are the
// client's: the date, money and numeric images are Client-Library's own.
// A 2- or 4-byte integer column without the signed flag (USMALLINT, UINT)
// is exchanged as the client's unsigned type of its size.
// A column the map refuses carries "UNKNOWN", which the binding puts into
// the item of its 1021 answer.
#pragma once

#include <cstdint>

#include "nds/standin/ct/cts.h"
#include "spi/row_table.h"

namespace nds::sybase {

struct CtType {
  const char* refusal;  // null when the column can be exchanged
  CS_INT datatype;
  CS_INT format;
  bool lob;  // TEXT or IMAGE: a placeholder parameter, a column read by ct_get_data
};

CtType ParameterTypeOf(const MDS_RRS_COL& col);
CtType ColumnTypeOf(const MDS_RRS_COL& col);

// A timestamp column: the server writes its value itself on every insert
// and update of the row; an insert may give it NULL only, so an inserted
// row's value for it goes as NULL. The store keeps it as an
// 8-byte binary; the native type code tells it from a binary(8).
inline constexpr int16_t kTimestampNativeType = 36;
inline bool ServerWritten(const MDS_RRS_COL& col) {
  return col.ntvAdt == kTimestampNativeType;
}

// The 4-byte placeholder a LOB parameter is first sent as; its contents
// follow through the LOB update cursor.
inline constexpr char kLobPlaceholder[] = "TAPS";
// The largest length a LOB parameter announces.
inline constexpr CS_INT kLobMaxLength = 2147483647;

}  // namespace nds::sybase
