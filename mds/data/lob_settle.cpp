#include "mds/data/lob_settle.h"

#include "mds/data/lob_journal.h"
#include "mds/data/lob_list.h"
#include "mds/data/row_lobs.h"
#include "mds/data/ses_lob_list.h"
#include "mds/rowtable/lob_slot.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

// Whether the column's null bit is set in `image`, a row image of the
// record's row (the bit is read at the same place as in the row buffer).
bool IsNull(const SES_ROWREC* rec, const SES_LOBITEM& item, const uint8_t* image) {
  const MDS_RRS_COL* col = item.column;
  if (col == nullptr || col->nullByte == nullptr || col->mapBit == 0) return false;
  if (col->nullByte < rec->image || col->nullByte >= rec->image + rec->rowLen) return false;
  return (image[col->nullByte - rec->image] & col->mapBit) != 0;
}

// The list the token slot of the column in `image` names, or null.
MDS_STBL_LOBL* NamedList(const SES_ROWREC* rec, const SES_LOBITEM& item, const uint8_t* image) {
  const SPI_TOKEN token = mds::rowtable::LobSlotToken(image + (item.image - rec->image));
  if (token == 0) return nullptr;
  for (MDS_STBL_LOBL* h : {item.first, item.second}) {
    if (h != nullptr && h->token == token) return h;
  }
  return nullptr;
}

uint32_t LobLength(MDS_STBL_LOBL* handle) {
  const SES_LOBL_DSC* list = SesLobListOf(handle);
  return list != nullptr ? list->core.reference.length : 0;
}

void MarkRow(MDS_STBL_LOBL* handle) {
  SES_LOBL_DSC* list = SesLobListOf(handle);
  if (list != nullptr && list->core.type != MDS_LOB_TYPE_READ) SetLobState(list->core, MDS_LOB_ROW);
}

// The list goes to state ROW when the write stands (EndLobWrite).
void PendRow(SES_LOBITEM& item, MDS_STBL_LOBL* handle) {
  MDS_STBL_LOBL*& slot = item.toRow[0] == nullptr || item.toRow[0] == handle ? item.toRow[0]
                                                                              : item.toRow[1];
  slot = handle;
}

int32_t Note(MDS_STBL_LOBL* handle, uint32_t kind, MDS_FEEDBACK* fb) {
  return Mds_SesLobResNote(SesLobListOf(handle), fb, kind);
}

// The obsolete LOB of `handle`: noted for the unit of work's commit, or
// purged now. Without transactions the row write before it is done and
// cannot be taken back; a purge that fails leaves the LOB's segments
// behind with no row naming them, as a crash between the two would, and
// the write stands: a failure would tell the caller that the row was not
// written when it was, and leave the new LOB's list unsettled.
int32_t Drop(MDS_STBL_LOBL* handle, bool journal, uint32_t kind, MDS_FEEDBACK* fb) {
  if (LobLength(handle) == 0) return MDS_RET_OK;
  if (journal) return Note(handle, kind, fb);
  MDS_FEEDBACK purge = spi::PrivateFeedback();
  handle->control(handle, MDS_LOB_PURGE, &purge, MDS_LOBOPT_STORE);
  return MDS_RET_OK;
}

}  // namespace

int32_t SettleInsertedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb) {
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    if (IsNull(rec, item, rec->image)) continue;
    MDS_STBL_LOBL* list = NamedList(rec, item, rec->image);
    if (list == nullptr) continue;
    if (journal && LobLength(list) != 0) {
      if (int32_t rc = Note(list, MDS_LOBRES_INSERT, fb)) return rc;
    }
    PendRow(item, list);
  }
  return MDS_RET_OK;
}

int32_t MarkChangedLobs(SES_ROWREC* rec, const uint8_t* newImage, MDS_FEEDBACK* fb) {
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    item.oldList = item.newList = nullptr;
    const bool oldNull = IsNull(rec, item, rec->image);
    const bool newNull = IsNull(rec, item, newImage);
    if (oldNull && newNull) continue;
    MDS_STBL_LOBL* before = oldNull ? nullptr : item.first;
    MDS_STBL_LOBL* after = newNull ? nullptr : NamedList(rec, item, newImage);
    if (!newNull && after == nullptr) return spi::FailF(fb, MDS_RET_SESLOBREF, "NULL LobId=%d", k);
    if (before == after) continue;
    if (after != nullptr && (after != item.second || after->state != MDS_LOB_EOL)) {
      return spi::FailF(fb, MDS_RET_SESLOBREF, "BadFmt LobId=%d", k);
    }
    item.oldList = before;
    item.newList = after;
  }
  return MDS_RET_OK;
}

void NoteFinishedLobs(SES_ROWREC* rec) {
  const RowLobLists& lists = LobLists();
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    item.keepFinished = false;
    if (item.first == nullptr || lists.view == nullptr) continue;
    RowLobView view{};
    lists.view(item.first, &view);
    item.keepFinished = view.state == MDS_LOB_EOL;
  }
}

int32_t FinishLoadedLobs(SES_ROWREC* rec, MDS_FEEDBACK* fb) {
  const RowLobLists& lists = LobLists();
  int32_t rc = MDS_RET_OK;
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    const bool finish = item.keepFinished && item.hasLoaded;
    item.keepFinished = false;
    if (finish && rc == MDS_RET_OK) rc = lists.control(item.first, MDS_LOB_FINISH, fb);
  }
  return rc;
}

void ClearLobMarks(SES_ROWREC* rec) {
  for (uint16_t k = 0; k < rec->lobCount; ++k) rec->lobs[k].oldList = rec->lobs[k].newList = nullptr;
}

int32_t SettleUpdatedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb) {
  int32_t rc = MDS_RET_OK;
  for (uint16_t k = 0; k < rec->lobCount && rc == MDS_RET_OK; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    if (item.oldList != nullptr) rc = Drop(item.oldList, journal, MDS_LOBRES_REPLACE, fb);
    if (rc == MDS_RET_OK && item.newList != nullptr) {
      if (journal && LobLength(item.newList) != 0) rc = Note(item.newList, MDS_LOBRES_UPDATE, fb);
      if (rc == MDS_RET_OK) PendRow(item, item.newList);
    }
  }
  ClearLobMarks(rec);
  return rc;
}

int32_t SettleDeletedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb) {
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    MDS_STBL_LOBL* first = rec->lobs[k].first;
    if (first == nullptr) continue;
    if (int32_t rc = Drop(first, journal, MDS_LOBRES_DELETE, fb)) return rc;
    PendRow(rec->lobs[k], first);
  }
  return MDS_RET_OK;
}

void EndLobWrite(SES_ROWREC* rec, bool stands) {
  for (uint16_t k = 0; k < rec->lobCount; ++k) {
    SES_LOBITEM& item = rec->lobs[k];
    for (MDS_STBL_LOBL*& list : item.toRow) {
      if (list != nullptr && stands) MarkRow(list);
      list = nullptr;
    }
  }
}

}  // namespace mds::data
