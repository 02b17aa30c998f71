// The LOB list area's open and close until the LOB lists exist: the area is
// carved and its entries named, but no list is made, so the columns'
// handles stay null (callers treat a null handle as no list).
#include "mds/rowtable/rrs_lob_area.h"

#include "spi/return_codes.h"

int32_t Mds_RrsLobAreaOpen(CTL_DSC* /*ctl*/, MDS_RRS_TBL* table, MDS_FEEDBACK* /*fb*/) {
  auto* area = static_cast<RRS_LOB_AREA*>(table->pLobArea);
  area->nextRecord = 1;
  return MDS_RET_OK;
}

int32_t Mds_RrsLobAreaClose(CTL_DSC* /*ctl*/, MDS_RRS_TBL* table, MDS_FEEDBACK* /*fb*/) {
  auto* area = static_cast<RRS_LOB_AREA*>(table->pLobArea);
  for (uint32_t i = 0; i < area->count; ++i) {
    MDS_RRS_COL* column = area->entries[i].column;
    area->entries[i].first = nullptr;
    area->entries[i].second = nullptr;
    if (column != nullptr) {
      column->pLobRead = nullptr;
      column->pLobUpd = nullptr;
    }
  }
  return MDS_RET_OK;
}
