// How the KZ4 CLI back end uses what the row table leaves to a driver: the
// two 32-byte work areas of every column descriptor, the parameter groups
// and selectors of its binding routines, and its descriptor flag bits.
//
// The client reaches a work area only through the indicator addresses it
// was handed, so the areas hold the indicators and the fetched locator;
// value addresses and buffer lengths are recomputed from the column.
// Indicators are 8 bytes (KZSLEN): the client writes that many through
// every indicator address.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "mds/data/mds_stbl_lobl.h"
#include "spi/row_table.h"

namespace nds::kz4cli {

// WorkArea1: the parameter indicators of the primary and the alternate
// statement, so that a transfer's shared row table keeps both apart.
struct ParamIndicators {
  SQLLEN primary;
  SQLLEN alternate;
};
// WorkArea2: the fetch indicator, and a LOB column's locator as SQLFetch
// left it in the value slot before the fix-up wrote the list's token there.
struct FetchArea {
  SQLLEN indicator;
  uint32_t savedLocator;
};

// The work areas follow 4-byte fields; the areas start at the next 8-byte
// boundary, since the client writes 8-byte indicators through them.
constexpr std::size_t AreaSkip(std::size_t offset) { return (8 - offset % 8) % 8; }
constexpr std::size_t kParamSkip = AreaSkip(offsetof(MDS_RRS_COL, WorkArea1));
constexpr std::size_t kFetchSkip = AreaSkip(offsetof(MDS_RRS_COL, WorkArea2));
static_assert(alignof(MDS_RRS_COL) == 8);
static_assert(kParamSkip + sizeof(ParamIndicators) <= sizeof(MDS_RRS_COL::WorkArea1));
static_assert(kFetchSkip + sizeof(FetchArea) <= sizeof(MDS_RRS_COL::WorkArea2));

inline ParamIndicators* ParamIndicatorsOf(MDS_RRS_COL& col) {
  return reinterpret_cast<ParamIndicators*>(col.WorkArea1 + kParamSkip);
}
inline SQLLEN* ParamIndicatorOf(MDS_RRS_COL& col, bool alternate) {
  ParamIndicators* areas = ParamIndicatorsOf(col);
  return alternate ? &areas->alternate : &areas->primary;
}
inline FetchArea* FetchAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<FetchArea*>(col.WorkArea2 + kFetchSkip);
}

// Parameter groups (EDL_BIND_REC::groups).
constexpr uint32_t kGroupValue = 0x1;        // the row's columns
constexpr uint32_t kGroupKeyList = 0x2;      // the row table's key columns
constexpr uint32_t kGroupStmKeyTable = 0x4;  // the prepared statement's key table
constexpr uint32_t kGroupNone = 0x8;         // a query asked to bind nothing
constexpr uint32_t kGroupQryKeyTable = 0x10;
constexpr uint32_t kGroupUpdate = 0x20;      // the row's columns, for the positioned update
constexpr uint32_t kGroupProcedure = 0x100;  // nothing bound

// Selectors of EdsCli_BindParms and EdsCli_ParmRefresh.
constexpr uint32_t kSelectStatement = 0;
constexpr uint32_t kSelectAlternate = 0x1000000;
constexpr uint32_t kSelectQryKeys = 0x400;
constexpr uint32_t kSelectQryNone = 0x800;
constexpr uint32_t kSelectQryUpdate = 0x20000;

// Descriptor flags of the data exchange.
constexpr uint32_t kDscParmsBound = 0x40;         // refresh before each execution
constexpr uint32_t kDscFetchFixup = 0x80;         // fix-up after each fetch
constexpr uint32_t kDscUpdateParmsBound = 0x40000;

// The row table's flag that asks a query to bind no key parameters.
constexpr uint32_t kTblQueryBindsNone = 0x100000;

// A LOB column's list for parameters: the second under flag 0x200000.
inline MDS_STBL_LOBL* ParamLobList(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_LOB_SECOND) != 0 ? col.pLobUpd : col.pLobRead;
}

}  // namespace nds::kz4cli
