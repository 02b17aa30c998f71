// AdmAddCTS: a table assigned to a container. Its files are made once, in
// the first attempt that gets that far, and kept for a retry; a request
// that finally fails removes them. Records, slot and list go in the
// request's transaction, with their cache changes undone at an abort.
#include <cstring>
#include <string_view>

#include "mds/admin/adm_ops.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/cts_files.h"
#include "mds/admin/cts_request.h"
#include "mds/admin/location_input.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/directory.h"
#include "mds/directory/tbl_flags.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

constexpr std::string_view kRowItem = "DIR_CTSDEF-Row";

std::string_view TextOf(const uint8_t* bytes, uint16_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

class CreateTableSet final : public TableSetWork {
 public:
  explicit CreateTableSet(MDS_INP_CTS* input) : TableSetWork(input) {}
  ~CreateTableSet() {
    // A committed entry belongs to its container's list; any other was
    // unlinked by the frame's undo and is still this request's.
    if (row_ != nullptr && !committed_) FreeTableSet(row_);
  }
  void MarkCommitted() { committed_ = true; }

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (int32_t rc = TableSetWork::Check(fb)) return rc;
    if (input_->charsetLength < 1 || input_->charsetLength > MDS_CTS_CHARSET_MAX) {
      return spi::Fail(fb, MDS_RET_ADMTBLILLCHR, "CTS CHARSET");
    }
    if (int32_t rc =
            ResolveLocationInput(&input_->dataDirLength, input_->dataDir, "CTS DATADIR", fb)) {
      return rc;
    }
    return ResolveLocationInput(&input_->indexDirLength, input_->indexDir, "CTS IDXDIR", fb);
  }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    Target target;
    if (int32_t rc = FindTarget(req, &target)) return rc;
    DIR_CTNDEF* container = target.container;
    DIR_TBLDEF* def = target.def;
    if (def->fields.tableSetCount >= kMaxTableSets || FreeTableSetSlot(*def) == nullptr) {
      return spi::Fail(fb, MDS_RET_ADMCTSTBLMAX);
    }
    const TableSetKey rowKey = RowKey(req, *container, *def);
    std::memcpy(req.area().ctsKey, rowKey.data(), rowKey.size());
    int32_t rc = Dir_Exists(req.ctl(), req.txn(), rowKey, nullptr, kTableSetRow, nullptr, fb, 0);
    if (rc == MDS_RET_OK) return spi::Fail(fb, MDS_RET_ADMCTSEXIST);
    if (rc != MDS_RET_WARN || fb->WCode != MDS_RET_WARN_NOTFND) return rc;
    spi::ClearFeedback(fb);

    if (row_ == nullptr) {
      if ((rc = BuildTableSet(req, *container, *def, rowKey))) return rc;
    }
    row_->container = container;
    row_->definition = def;
    if ((rc = Dir_CtsWrite(req.ctl(), req.txn(), row_, fb, DIR_FLAG_CREATE))) return rc;
    if ((rc = TakeSlot(req, *def, SlotIn(req, *container)))) return rc;
    if ((rc = Dir_TblWrite(req.ctl(), req.txn(), def, {}, fb, DIR_FLAG_UPDATE))) return rc;
    if ((rc = JoinContainer(req, container))) return rc;
    if ((rc = Dir_CtnWrite(req.ctl(), req.txn(), container, {}, fb, DIR_FLAG_UPDATE))) return rc;
    input_->containerNumber = ContainerNumber(*container);
    input_->tableNumber = TableNumberOf(def->key);
    return MDS_RET_OK;
  }

 private:
  // The row entry with its row data file, then a part for each part file
  // the table needs: a LOB file, a primary-key file, one file per index in
  // index-number order. Everything made goes on the request's removals at
  // a failure.
  int32_t BuildTableSet(AdminRequest& req, const DIR_CTNDEF& container, const DIR_TBLDEF& def,
                        const TableSetKey& rowKey) {
    MDS_FEEDBACK* fb = req.fb();
    const std::string_view dataDir = input_->dataDirLength != 0
                                         ? TextOf(input_->dataDir, input_->dataDirLength)
                                         : container.Location();
    const std::string_view indexDir = input_->indexDirLength != 0
                                          ? TextOf(input_->indexDir, input_->indexDirLength)
                                          : container.Location();
    const TableSetFilePlan plan =
        PlanOfFile(req.ctl(), rowKey, input_->options, kTableSetRow, def, nullptr);
    row_ = NewFileEntry(plan, TextOf(input_->charset, input_->charsetLength), dataDir);
    if (row_ == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, kRowItem);
    mds::directory::RemovalList* made = &req.removalsOnFailure();
    if (int32_t rc = MakeTableSetFile(req.ctl(), row_, plan.openFlags, made, fb, kRowItem)) {
      return rc;
    }

    auto part = [&](uint8_t kind, std::string_view where, const DIR_TBLIDX* index) {
      return Mds_CtsPartCreate(req.ctl(), row_, &def, index, kind, where.data(),
                               static_cast<uint16_t>(where.size()), fb, made);
    };
    if ((def.fields.flags & MDS_TBLFLG_LOB) != 0) {
      if (int32_t rc = part(kTableSetLob, dataDir, nullptr)) return rc;
    }
    if (def.keyPart != nullptr) {
      if (int32_t rc = part(kTableSetPrimaryKey, indexDir, nullptr)) return rc;
    }
    uint8_t indexFiles = 0;
    for (const DIR_TBLIDX* index : def.indexes) {
      if (indexFiles == def.fields.indexCount) break;
      if (index == nullptr) continue;
      if (int32_t rc = part(kTableSetIndex, indexDir, index)) return rc;
      ++indexFiles;
    }
    return MDS_RET_OK;
  }

  // The table set's slot in the first empty place of the definition, its
  // count raised and the table marked as having table sets.
  static int32_t TakeSlot(AdminRequest& req, DIR_TBLDEF& def, const TableSetSlot& slot) {
    uint8_t* place = FreeTableSetSlot(def);
    if (place == nullptr) return spi::Fail(req.fb(), MDS_RET_ADMCTSTBLMAX);
    if (int32_t rc = req.SaveBytes(place, slot.size())) return rc;
    if (int32_t rc = req.Save(def.fields.tableSetCount)) return rc;
    if (int32_t rc = req.Save(def.fields.flags)) return rc;
    MutexHold changing(req.ctl(), req.dir()->mutex, nullptr);
    std::memcpy(place, slot.data(), slot.size());
    ++def.fields.tableSetCount;
    def.fields.flags |= MDS_TBLFLG_TABLE_SETS;
    return MDS_RET_OK;
  }

  // The row entry at the tail of its container's table-set list, the
  // container marked as holding table sets.
  int32_t JoinContainer(AdminRequest& req, DIR_CTNDEF* container) {
    DIR_CTSDEF* row = row_;
    if (int32_t rc = req.Save(container->options)) return rc;
    if (int32_t rc = req.OnAbort([container, row] {
          if (IsLinked(container->tableSets, row)) Unlink(container->tableSets, row);
        })) {
      return rc;
    }
    MutexHold changing(req.ctl(), req.dir()->mutex, nullptr);
    LinkTail(container->tableSets, row);
    container->options |= kContainerHasTableSets;
    return MDS_RET_OK;
  }

  DIR_CTSDEF* row_ = nullptr;
  bool committed_ = false;
};

}  // namespace

extern "C" int32_t AdmAddCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  CreateTableSet work(input);
  const int32_t rc = RunAdminRequest(kAdmAddCTS, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.MarkCommitted();
  return rc;
}
