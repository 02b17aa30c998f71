// The LOB list area's open and close: both lists of every LOB column, and
// the in-memory file their segments go into.
#include "mds/rowtable/rrs_lob_area.h"

#include "mds/data/rrs_lob_list.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

// The segment file holds records of at most 32760 bytes, keyed by a 4-byte record number, on 64
// KiB pages.
constexpr uint16_t kLargestSegmentRecord = 32760;
constexpr uint16_t kRecordNumberLength = 4;
constexpr uint32_t kSegmentPageSize = 65536;

// Reports into a local feedback, and nulls each entry's lists and its column's read and update
// handles, so a second call or a partly opened area frees nothing twice.
void FreeLists(RRS_LOB_AREA* area) {
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  for (uint32_t i = 0; i < area->count; ++i) {
    RRS_LOB_ENTRY& entry = area->entries[i];
    if (entry.first != nullptr) Mds_RrsLobFree(entry.first, &quiet);
    if (entry.second != nullptr) Mds_RrsLobFree(entry.second, &quiet);
    entry.first = nullptr;
    entry.second = nullptr;
    if (entry.column != nullptr) {
      entry.column->pLobRead = nullptr;
      entry.column->pLobUpd = nullptr;
    }
  }
}

// A failure returns at once, and the entries opened so far are left for the caller's FreeLists.
int32_t OpenLists(CTL_DSC* ctl, MDS_RRS_TBL* table, RRS_LOB_AREA* area, MDS_FEEDBACK* fb) {
  const bool utf8 = (table->flags & MDS_RRS_FLG_UTF8) != 0;
  for (uint32_t i = 0; i < area->count; ++i) {
    RRS_LOB_ENTRY& entry = area->entries[i];
    MDS_RRS_COL* column = entry.column;
    if (column == nullptr) continue;
    // One character LOB column in a UTF-8 table flags the whole area.
    if (utf8 && mds::data::IsCharacterLobColumn(column)) {
      area->flags |= RRS_LOBAREA_UTF8_TEXT;
    }
    if (int32_t rc = Mds_RrsLobOpen(ctl, table, column, &entry.first, fb, MDS_RRSLOB_TYPE_FIRST)) {
      return rc;
    }
    if (int32_t rc = Mds_RrsLobOpen(ctl, table, column, &entry.second, fb, 0)) return rc;
    RRS_LOBT_DSC* first = RrsLobListOf(entry.first);
    RRS_LOBT_DSC* second = RrsLobListOf(entry.second);
    first->twin = second;
    second->twin = first;
    for (RRS_LOBT_DSC* list : {first, second}) {
      list->area = area;
      list->lobColumnIndex = static_cast<uint16_t>(i);
    }
    column->pLobRead = entry.first;
    column->pLobUpd = entry.second;
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t Mds_RrsLobAreaOpen(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb) {
  auto* area = static_cast<RRS_LOB_AREA*>(table->pLobArea);
  area->nextRecord = 1;
  if (int32_t rc = OpenLists(ctl, table, area, fb)) {
    FreeLists(area);
    return rc;
  }
  // The descriptor is reset before each open so nothing from an earlier open carries over.
  area->file = SPC_DBF{};
  area->file.kind = SPC_DBF_KIND_ROWS;
  area->file.number = 2;
  area->file.maxDataLength = kLargestSegmentRecord;
  area->file.keyLength = kRecordNumberLength;
  if (int32_t rc = Ssm_DbOpen(ctl, &area->file, area, kSegmentPageSize, nullptr, fb,
                              SSM_OPEN_IN_MEMORY | SSM_OPEN_RECNO)) {
    // A failed file open also frees the lists, so nothing is left open.
    FreeLists(area);
    return rc;
  }
  return MDS_RET_OK;
}

int32_t Mds_RrsLobAreaClose(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_FEEDBACK* /*fb*/) {
  auto* area = static_cast<RRS_LOB_AREA*>(table->pLobArea);
  // The file is closed only if its open flag is set, which skips it after a failed open. The close
  // result is dropped.
  if ((area->file.flags & SPC_DBF_OPEN) != 0) {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    Ssm_DbClose(ctl, &area->file, &quiet);
  }
  FreeLists(area);
  return MDS_RET_OK;
}
