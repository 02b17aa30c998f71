// What the table-set requests (create, drop, describe) share: the input's
// presence, the data-source word, the container and table keys, the
// lookups of the container and of the table version under their locks,
// and the table-set slots of a table definition.
//
// A table set is named by its container, its table reference (the
// version of the table) and the caller's data-source version; the slot
// that records it in the definition is the container number (most
// significant byte first), the data-source code and the low byte of the
// data-source version, the first four bytes of its keys.
#pragma once

#include <array>
#include <cstdint>

#include "mds/admin/adm_frame.h"
#include "mds/admin/cts_blocks.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/mst_cache.h"
#include "mds/directory/table_set_record.h"

namespace mds::admin {

using TableSetSlot = std::array<uint8_t, 4>;

// The slot of `def` that holds `slot`, or null.
uint8_t* FindTableSetSlot(DIR_TBLDEF& def, const uint8_t* slot);
// The first empty slot of `def`, or null when all 64 are taken.
uint8_t* FreeTableSetSlot(DIR_TBLDEF& def);
// Clears the slot at `place` of `def` and lowers the definition's count,
// both taken back at an abort. 0, or 800 when the undo cannot be kept.
int32_t ReleaseTableSetSlot(AdminRequest& req, DIR_TBLDEF& def, uint8_t* place);

class TableSetWork : public AdminWork {
 public:
  // The input is required ("MDS_INP_CTS").
  int32_t Check(MDS_FEEDBACK* fb) override;
  // The data-source word, the container key (210, 211) and the table key
  // (220..224, the data-source code's 201, 202, 206, 207) into the
  // request area.
  int32_t Prepare(AdminRequest& req) override;

 protected:
  explicit TableSetWork(MDS_INP_CTS* input) : input_(input) {}
  ~TableSetWork() = default;

  // What a request on a table set works on.
  struct Target {
    DIR_CTNDEF* container = nullptr;
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
  };
  // The container under its lock (214 when there is none), then the table
  // version with its master under the table's lock (235 when there is
  // none).
  int32_t FindTarget(AdminRequest& req, Target* target);
  // This table set's slot in a definition, and the key of its row record.
  TableSetSlot SlotIn(const AdminRequest& req, const DIR_CTNDEF& container) const;
  mds::directory::TableSetKey RowKey(const AdminRequest& req, const DIR_CTNDEF& container,
                                     const DIR_TBLDEF& def) const;

  MDS_INP_CTS* input_;
};

}  // namespace mds::admin
