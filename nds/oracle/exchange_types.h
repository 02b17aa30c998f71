// The Oracle back end's type map: how a store column is handed to OCI, as
// a parameter (OCIBindByPos) and as a result column (OCIDefineByPos).
// Values are bound in place, so the store's row images are OCI's external
// formats: the datetime and interval images are Oracle's own and go as
// they stand. A column the map refuses carries its reason ("UNKNOWN",
// "NOSUPP"), which the binding puts into the item of its 1021 answer.
#pragma once

#include <cstdint>

#include "nds/standin/oci/ocs.h"
#include "spi/row_table.h"

namespace nds::oracle {

// Column flags as this back end reads them.
constexpr uint32_t kColStreamed = 0x40;  // a LONG or LONG RAW: exchanged in pieces
constexpr uint32_t kColUtf16 = 0x80;     // the value is held in UTF-16

// How a LOB column is exchanged.
enum class LobWay : uint8_t { kNone, kStreamed, kLocator };

struct OraType {
  const char* refusal;  // null when the column can be bound
  ub2 type;             // SQLT_*
  sb4 size;
  LobWay lob;
};

// The size handed to OCI for a LOB bound by locator: the size of a
// pointer (the locator's address is the value).
constexpr sb4 kLocatorSize = static_cast<sb4>(sizeof(void*));
// Streamed values announce the largest size; their pieces say the rest.
constexpr sb4 kStreamedSize = 2147483647;

OraType BindTypeOf(const MDS_RRS_COL& col);
OraType DefineTypeOf(const MDS_RRS_COL& col);

constexpr bool IsLobAdt(uint8_t adt) {
  return adt == 146 || adt == 147 || adt == 148 || adt == 150 || adt == 153;
}

}  // namespace nds::oracle
