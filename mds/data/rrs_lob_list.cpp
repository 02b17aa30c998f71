/*
 * Gives the row-table LOB lists their handle operations and segment access by running the shared
 * LOB list core (LobFinish, LobRead, LobWrite and the rest) over an AreaSegments adapter on the
 * area's in-memory record file. Each handle call first checks that the handle sits inside a live
 * RRS_LOBT_DSC, then builds a fresh adapter on the list's area, so every list of one area shares
 * its file and its nextRecord counter. Open allocates and initializes a list block and registers
 * the three operations; Free unlinks the twin and releases the block. Resets and purges asked to
 * modify restart the area's ids above any id a list of the area still needs.
 */
#include "mds/data/rrs_lob_list.h"

#include <algorithm>
#include <new>

#include "mds/data/lob_segment_answer.h"
#include "mds/storage/storage.h"
#include "spi/byte_order.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

using mds::data::LobListCore;
using mds::data::LobListKind;
using mds::storage::DbAnswer;
using mds::storage::Outcome;

// The key is the id's four bytes as they lie in memory; Put, Get and Delete all build it this way,
// so a segment is always found under the bytes it was put with.
std::span<const uint8_t> KeyOf(const uint32_t& id) {
  return {reinterpret_cast<const uint8_t*>(&id), sizeof id};
}

// The area's in-memory file: plain segments, each put under the area's
// next id, overwriting what an earlier row left there.
class AreaSegments final : public mds::data::LobSegments {
 public:
  explicit AreaSegments(RRS_LOB_AREA* area) : area_(area) {}

  // *id is cleared first so a failed put names no id.
  int32_t Put(std::span<const uint8_t> content, uint32_t* id, MDS_FEEDBACK* fb) override {
    *id = 0;
    const uint32_t next = area_->nextRecord;
    const DbAnswer answer = mds::storage::RecordPut(&area_->file, nullptr, KeyOf(next), content,
                                                    mds::storage::PutMode::kOverwrite);
    if (!answer.ok()) return mds::data::FailSegmentAccess(fb, MDS_RET_SSM_DBFPUT, answer);
    // The counter moves only after a successful put, so a failed put's id is tried again: with
    // nextRecord 3, the segment goes under 3, nextRecord becomes 4 and *id is 3.
    ++area_->nextRecord;
    *id = next;
    return MDS_RET_OK;
  }
  int32_t Get(uint32_t id, std::span<uint8_t> target, uint32_t* length,
              MDS_FEEDBACK* fb) override {
    const DbAnswer answer = mds::storage::RecordGet(&area_->file, nullptr, KeyOf(id), target, length);
    // A missing segment answers the end-of-data warning, kept apart from a storage failure.
    if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
    if (!answer.ok()) return mds::data::FailSegmentAccess(fb, MDS_RET_SSM_DBFGET, answer);
    return MDS_RET_OK;
  }
  int32_t Delete(uint32_t id, MDS_FEEDBACK* fb) override {
    const DbAnswer answer = mds::storage::RecordDelete(&area_->file, nullptr, KeyOf(id));
    if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
    if (!answer.ok()) return mds::data::FailSegmentAccess(fb, MDS_RET_SSM_DBFDEL, answer);
    return MDS_RET_OK;
  }

 private:
  RRS_LOB_AREA* area_;
};

// The highest segment id a list still needs: its reference's directory
// segments (each put after the data segments it lists) and, while it
// writes, the data segments of its unfinished directory.
uint32_t HighestIdOf(const MDS_STBL_LOBL* handle) {
  const RRS_LOBT_DSC* list = RrsLobListOf(const_cast<MDS_STBL_LOBL*>(handle));
  if (list == nullptr) return 0;
  const LobListCore& core = list->core;
  uint32_t highest = 0;
  // The directory count is clamped to the slots that exist, so a damaged count never reads past
  // directoryIds.
  const uint16_t dirs = std::min(core.reference.directoryCount, mds::data::kLobReferenceDirectories);
  for (uint16_t i = 0; i < dirs; ++i) highest = std::max(highest, core.reference.directoryIds[i]);
  // Only a list still writing has an unfinished directory; its first little-endian word is the id
  // count, clamped to kDirectoryIds, and the ids follow at offset 4 + 4k.
  if (mds::data::LobState(core) == MDS_LOB_PUT) {
    const uint32_t ids = std::min(spi::GetLE32(core.directory), mds::data::kDirectoryIds);
    for (uint32_t k = 0; k < ids; ++k) {
      highest = std::max(highest, spi::GetLE32(core.directory + 4 + 4 * k));
    }
  }
  return highest;
}

// A reset that starts the area's ids anew starts them above every id that
// a list of the area still references, so that one column's new LOB never
// overwrites another column's.
void RestartAreaIds(RRS_LOB_AREA* area) {
  // Both lists of every entry count: a list holding data segments 1 and 2 with its directory
  // pending gives nextRecord 3; when no list holds any id, highest stays 0 and ids start again at
  // 1.
  uint32_t highest = 0;
  for (uint32_t i = 0; i < area->count; ++i) {
    highest = std::max({highest, HighestIdOf(area->entries[i].first),
                        HighestIdOf(area->entries[i].second)});
  }
  area->nextRecord = highest + 1;
}

bool Utf8Text(const RRS_LOBT_DSC* list) {
  return (list->area->flags & RRS_LOBAREA_UTF8_TEXT) != 0 &&
         mds::data::IsCharacterLobColumn(list->column);
}

int32_t BadHandle(MDS_FEEDBACK* fb) { return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_STBL_LOBL"); }

int32_t Control(MDS_STBL_LOBL* handle, int32_t action, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  RRS_LOBT_DSC* list = RrsLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  // Actions outside FINISH..REWIND are refused with the action in the detail.
  if (action < MDS_LOB_FINISH || action > MDS_LOB_REWIND) {
    return spi::FailF(fb, MDS_RET_SESLOBACTION, "Action=%ld", static_cast<long>(action));
  }
  LobListCore& core = list->core;
  AreaSegments segments(list->area);
  const bool modify = (options & MDS_LOBOPT_MODIFY) != 0;
  switch (action) {
    case MDS_LOB_FINISH:
      return LobFinish(core, LobListKind::kRowTable, segments, fb);
    case MDS_LOB_PURGE:
    case MDS_LOB_RESET: {
      const int32_t rc = action == MDS_LOB_PURGE
                             ? LobPurge(core, LobListKind::kRowTable, segments, fb)
                             : LobReset(core, fb);
      // Ids restart only after a successful purge or reset that asked to modify.
      if (rc == MDS_RET_OK && modify) RestartAreaIds(list->area);
      return rc;
    }
    default:
      // A rewind is refused while the list is still writing.
      if (mds::data::LobState(core) == MDS_LOB_PUT) {
        return RefuseState(core, fb, MDS_RET_SESLOBSTATE, false);
      }
      // With MODIFY the previous state becomes ACQ, so a later reset returns the list to ACQ
      // rather than to the state it had before reading.
      if (modify) core.reference.previousState = MDS_LOB_ACQ;
      LobRewind(core);
      return spi::Report(fb, MDS_RET_OK);
  }
}

int32_t Read(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  RRS_LOBT_DSC* list = RrsLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  AreaSegments segments(list->area);
  return LobRead(list->core, LobListKind::kRowTable, Utf8Text(list), segments, fb, options);
}

int32_t Write(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  RRS_LOBT_DSC* list = RrsLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  AreaSegments segments(list->area);
  return LobWrite(list->core, segments, fb, options);
}

}  // namespace

RRS_LOBT_DSC* RrsLobListOf(MDS_STBL_LOBL* handle) {
  // Three checks: the handle's id word, the owner's id word, and that the handle is the one
  // embedded in that owner, so a copy of a handle yields null.
  if (!spi::IdWordIs(handle, MDS_STBL_LOBL_FMTID)) return nullptr;
  auto* list = static_cast<RRS_LOBT_DSC*>(handle->owner);
  if (!spi::IdWordIs(list, RRS_LOBT_DSC_FMTID) || &list->core.handle != handle) return nullptr;
  return list;
}

int32_t Mds_RrsLobOpen(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_RRS_COL* column,
                       MDS_STBL_LOBL** handle, MDS_FEEDBACK* fb, uint32_t options) {
  *handle = nullptr;
  void* block = spi::CrtAlloc(sizeof(RRS_LOBT_DSC));
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "RRS_LOBT_DSC");
  // The block is value-initialized by placement new before its fields are set.
  auto* list = new (block) RRS_LOBT_DSC{};
  list->FMTID = RRS_LOBT_DSC_FMTID;
  list->instance = ctl;
  list->area = static_cast<RRS_LOB_AREA*>(table->pLobArea);
  list->column = column;
  list->columnIndex = column->colIndex;
  list->columnNumber = column->seqNo;
  mds::data::InitLobList(list->core, (options & MDS_RRSLOB_TYPE_FIRST) != 0 ? MDS_LOB_TYPE_FIRST
                                                                           : MDS_LOB_TYPE_NEW);
  static constexpr mds::data::LobHandleOps kOps = {&Control, &Read, &Write};
  if (int32_t rc = mds::data::OpenLobHandle(list->core, list, table, column, nullptr, kOps,
                                            ctl->spi, fb)) {
    // The id word is cleared before the block is freed so a stale handle fails RrsLobListOf.
    spi::ClearIdWord(list);
    spi::CrtFree(list);
    return rc;
  }
  *handle = &list->core.handle;
  return MDS_RET_OK;
}

int32_t Mds_RrsLobFree(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb) {
  RRS_LOBT_DSC* list = RrsLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  // The twin's back link is cleared only when it points to this list.
  if (list->twin != nullptr && list->twin->twin == list) list->twin->twin = nullptr;
  mds::data::CloseLobHandle(list->core, list->instance->spi);
  spi::ClearIdWord(list);
  spi::CrtFree(list);
  return MDS_RET_OK;
}

int32_t Mds_RrsLobSegPut(RRS_LOBT_DSC* list, const uint8_t* source, uint32_t bytes,
                         MDS_FEEDBACK* fb) {
  AreaSegments segments(list->area);
  return mds::data::LobSegPut(list->core, segments, source, bytes, fb);
}

int32_t Mds_RrsLobSegGet(RRS_LOBT_DSC* list, bool directory, uint32_t* length,
                         MDS_FEEDBACK* fb) {
  AreaSegments segments(list->area);
  return mds::data::LobSegGet(list->core, segments, directory, length, fb);
}

int32_t Mds_RrsLobSegDel(RRS_LOBT_DSC* list, uint32_t id, MDS_FEEDBACK* fb) {
  AreaSegments segments(list->area);
  // A delete goes straight to the area file, not through the list core; a missing id answers the
  // end-of-data warning.
  return segments.Delete(id, fb);
}
