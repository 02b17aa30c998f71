// Where the Oracle back end keeps what it hands OCI for each column:
// indicators, return codes, LOB locators and piece state must stay put
// while a statement or query lives, and a column descriptor's two 32-byte
// work areas cannot hold them at 64 bits. So each prepared statement and
// query owns an array of areas, one per row-table column, taken at prepare
// and given back at free. A callback's context is an area, which names
// its column; a transfer's shared row table keeps both sides apart.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "nds/standin/oci/ocs.h"
#include "spi/row_table.h"

namespace nds::oracle {

struct BindArea {
  OCIBind* handle;
  ub4 size;        // a streamed parameter: bytes still to send
  sb2 indicator;
  ub2 returnCode;
  ub1 pieceState;  // a streamed parameter: the next piece's indicator
  OCILobLocator* locator;  // a LOB by locator: the one a RETURNING fills
  NDS_FEEDBACK* feedback;  // a streamed parameter: the running execution's
  MDS_RRS_COL* column;
  int32_t storeFailed;  // a callback's list read failed during the execution
};

struct DefineArea {
  OCIDefine* handle;
  NDS_FEEDBACK* feedback;  // the running fetch's or LOB read's
  sb2 indicator;
  ub2 returnCode;
  // What OCI writes for a piece: OCI writes 4 bytes through the length
  // address, so it gets this word, copied into the list's 16-bit length.
  ub4 pieceLength;
  OCILobLocator* locator;  // a LOB by locator
  MDS_RRS_COL* column;
  int32_t storeFailed;  // a callback's list operation failed during the fetch
};

// Parameter groups.
constexpr uint32_t kGroupValue = 0x1;      // the row's columns
constexpr uint32_t kGroupKey = 0x4;        // the key columns, in key order
constexpr uint32_t kGroupUpdate = 0x20;    // a query's update: the row's non-key columns
constexpr uint32_t kGroupReturning = 0x40; // LOBs by locator, returned into their areas

struct ExchangeAreas {
  uint16_t count;  // the row table's columns
  BindArea* primary;
  BindArea* alternate;
  DefineArea* define;
};

// Areas for `table`'s columns, zeroed, each naming its column; null when
// memory is short. Free with ReleaseAreas (null-safe).
ExchangeAreas* MakeAreas(MDS_RRS_TBL* table);
// Frees the areas' LOB locators and the areas.
void ReleaseAreas(ExchangeAreas* areas);

inline std::size_t IndexOf(const MDS_RRS_TBL* table, const MDS_RRS_COL* col) {
  return static_cast<std::size_t>(col - table->vcolSet);
}

// A LOB column's list for parameters: the second under flag 0x200000.
inline MDS_STBL_LOBL* ParamLobList(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_LOB_SECOND) != 0 ? col.pLobUpd : col.pLobRead;
}

// Descriptor flags of this back end's binding.
constexpr uint32_t kDscParmsBound = 0x40;        // values prepared before each execution
constexpr uint32_t kDscLobsDefined = 0x80;       // the row is finished after each fetch
constexpr uint32_t kDscUpdateParmsBound = 0x40000;

// Selectors of the binding routines.
constexpr uint32_t kSelectStatement = 0;
constexpr uint32_t kSelectAlternate = 0x1000000;
constexpr uint32_t kSelectKeys = 0x400;
constexpr uint32_t kSelectUpdate = 0x20000;

}  // namespace nds::oracle
