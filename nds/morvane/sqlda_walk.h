// The one walk of a descriptor's columns and elements, in entry order,
// shared by the build and the per-row preparation so that both always
// take the entries in the same order.
#pragma once

#include <cstdint>

#include "nds/morvane/sqlda.h"
#include "spi/row_table.h"

namespace nds::morvane {

// Calls `visit(column, group)` for each column or element that takes an
// entry, in order: group 1, 0x20 and 0x40 the row table's columns without
// a bit of `skipMask`; group 2 the key columns in key order; group 4 the
// target-parameter elements; group 0x10 the source-parameter elements.
// Stops at the first visit that answers false.
template <class Visit>
bool WalkEntries(MDS_RRS_TBL* tbl, ZqfSelection selection, Visit visit) {
  for (const uint32_t group :
       {kGroupColumns, kGroupKeys, kGroupTargetParams, kGroupQueryParams, kGroupUpdate,
        kGroupOutput}) {
    if ((selection.groups & group) == 0) continue;
    if (group == kGroupKeys) {
      for (uint16_t i = 0; i < tbl->cntPkdCol; ++i) {
        if (!visit(tbl->ppKeyCols[i], group)) return false;
      }
    } else if (group == kGroupTargetParams || group == kGroupQueryParams) {
      MDS_RRS_PARM* parm = group == kGroupTargetParams ? tbl->pTarParm : tbl->pSrcParm;
      for (uint16_t i = 0; parm != nullptr && i < parm->peleCnt; ++i) {
        if (!visit(&parm->peleSet[i], group)) return false;
      }
    } else {
      for (uint16_t i = 0; i < tbl->vcolCnt; ++i) {
        MDS_RRS_COL* col = &tbl->vcolSet[i];
        if ((col->options & selection.skipMask) != 0) continue;
        if (!visit(col, group)) return false;
      }
    }
  }
  return true;
}

// Whether a group's entries come from the row table's own columns (and so
// take the alternate statement's second work area).
constexpr bool IsTableGroup(uint32_t group) {
  return group == kGroupColumns || group == kGroupUpdate || group == kGroupOutput;
}

}  // namespace nds::morvane
