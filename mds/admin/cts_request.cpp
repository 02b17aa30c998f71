/*
 * Keeps the table-set slots of a table definition and the steps that every table-set request
 * shares. Slots are four-byte entries in the definition's `tableSets` array, and an all-zero entry
 * counts as free. `TableSetWork::Prepare` writes the data-source word and its two key bytes into
 * the request area. `SlotIn` and `RowKey` read those bytes back, so they are only meaningful after
 * `Prepare` has run. `FindTarget` looks up the container first and then the table version.
 */
#include "mds/admin/cts_request.h"

#include <cstring>

#include "mds/admin/ctn_lookup.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/dir_mutex.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::admin {

using namespace mds::directory;

// Each entry is compared byte for byte in array order, so the first match wins. `place` binds to a
// whole entry by reference, so `sizeof place` covers one complete slot.
uint8_t* FindTableSetSlot(DIR_TBLDEF& def, const uint8_t* slot) {
  for (auto& place : def.fields.tableSets) {
    if (std::memcmp(place, slot, sizeof place) == 0) return place;
  }
  return nullptr;
}

uint8_t* FreeTableSetSlot(DIR_TBLDEF& def) {
  // Searching for an all-zero pattern returns the first free entry, because a release sets an
  // entry to zeros.
  static constexpr uint8_t kEmpty[4] = {};
  return FindTableSetSlot(def, kEmpty);
}

int32_t ReleaseTableSetSlot(AdminRequest& req, DIR_TBLDEF& def, uint8_t* place) {
  // The old slot bytes and the count are saved for undo before anything changes. A failure here
  // returns with the definition untouched.
  if (int32_t rc = req.SaveBytes(place, sizeof(TableSetSlot))) return rc;
  if (int32_t rc = req.Save(def.fields.tableSetCount)) return rc;
  // Sessions read the slots: they see them changed or not, never half way.
  MutexHold changing(req.ctl(), req.dir()->mutex, nullptr);
  std::memset(place, 0, sizeof(TableSetSlot));
  // The count is only lowered while it is above zero, so it never wraps past zero.
  if (def.fields.tableSetCount != 0) --def.fields.tableSetCount;
  return MDS_RET_OK;
}

int32_t TableSetWork::Check(MDS_FEEDBACK* fb) {
  if (input_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_CTS");
  return MDS_RET_OK;
}

int32_t TableSetWork::Prepare(AdminRequest& req) {
  DIR_ADMREQ& area = req.area();
  const uint8_t version = static_cast<uint8_t>(input_->dsVersion);
  // Only the low byte of the data-source version is kept. Example: code 0x12 with version 0x0305
  // gives version byte 0x05 and `dsWord` 0x1205.
  area.dsWord = static_cast<uint16_t>(input_->table.dsCode << 8 | version);
  area.dsWordKey[0] = input_->table.dsCode;
  area.dsWordKey[1] = version;
  // The container key is built before the table key, and a failure in the first skips the second.
  if (int32_t rc = BuildContainerKey(req, &input_->container)) return rc;
  return BuildTableKey(req, &input_->table);
}

int32_t TableSetWork::FindTarget(AdminRequest& req, Target* target) {
  *target = Target{};
  // The target is reset first, so pointers the lookups did not reach stay null. The table lookup
  // only runs once a container has been found.
  if (int32_t rc = FindNamedContainer(req, &target->container)) return rc;
  return FindTableVersion(req, input_->table.version, &target->master, &target->def);
}

TableSetSlot TableSetWork::SlotIn(const AdminRequest& req, const DIR_CTNDEF& container) const {
  const DIR_ADMREQ& area = req.area();
  // The slot holds the container's two number bytes, followed by the two data-source key bytes
  // written by `Prepare`.
  return {container.number[0], container.number[1], area.dsWordKey[0], area.dsWordKey[1]};
}

TableSetKey TableSetWork::RowKey(const AdminRequest& req, const DIR_CTNDEF& container,
                                 const DIR_TBLDEF& def) const {
  const TableSetSlot slot = SlotIn(req, container);
  // The row key is the four slot bytes, the first two bytes of the definition's key,
  // `kTableSetRow`, and a final zero byte.
  return {slot[0], slot[1], slot[2], slot[3], def.key[0], def.key[1], kTableSetRow, 0};
}

}  // namespace mds::admin
