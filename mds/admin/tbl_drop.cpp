// AdmDrpTbl: one version of a table with every table set of it, and its
// master with its last version. The records go in the request's
// transaction; the definition, a master left without versions, the table
// sets and their files go once it has committed, so an abort leaves the
// caches as they were.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/cts_load.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/container_record.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_close_hooks.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/mst_records.h"
#include "spi/feedback.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

struct DefinitionFree {
  void operator()(DIR_TBLDEF* def) const { FreeDefinition(def); }
};
using PrivateDefinition = std::unique_ptr<DIR_TBLDEF, DefinitionFree>;

// Part records that cannot be read: the definition record alone still
// names every record to delete.
bool PartsDamaged(int32_t rc) { return rc == MDS_RET_DIRGDEF || rc == MDS_RET_DIRZLIBIE; }

class DropTable final : public AdminWork {
 public:
  explicit DropTable(const MDS_EXT_TBLREF* ref) : ref_(ref) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }

  int32_t Attempt(AdminRequest& req) override {
    damaged_.reset();
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    int32_t rc = FindTableVersion(req, ref_->version, &master, &def);
    if (PartsDamaged(rc)) {
      spi::ClearFeedback(req.fb());
      rc = ReadDefinitionOnly(req.ctl(), req.txn(), *master, ref_->version, &def, req.fb());
      damaged_.reset(def);
    }
    if (rc != MDS_RET_OK) return rc;
    if ((def->fields.flags & MDS_TBLFLG_TABLE_SETS) && def->fields.tableSetCount > 0) {
      if ((rc = DropTableSets(req, def))) return rc;
    }
    if ((rc = Dir_TblDeleteRecords(req.ctl(), req.txn(), *def, req.fb()))) return rc;
    // The definition leaves its master before the master may go.
    if (damaged_ == nullptr && (rc = req.OnCommit([ctl = req.ctl(), master, def] {
          {
            MutexHold listing(ctl, ctl->directory->mutex, nullptr);
            if (IsLinked(master->definitions, def)) Unlink(master->definitions, def);
          }
          FreeDefinition(def);
        }))) {
      return rc;
    }
    return RemoveVersion(req, master);
  }

 private:
  // The version's slot and count: the master is rewritten, or deleted with
  // its last version and taken off the cache once that has committed.
  int32_t RemoveVersion(AdminRequest& req, DIR_TBLMST* master) {
    const uint8_t version = ref_->version;
    if (int32_t rc = req.Save(master->tableNumbers[version])) return rc;
    if (int32_t rc = req.Save(master->versionCount)) return rc;
    {
      MutexHold changing(req.ctl(), req.dir()->mutex, req.fb());
      if (int32_t rc = changing.Failure()) return rc;
      master->tableNumbers[version] = 0;
      if (master->versionCount != 0) --master->versionCount;
    }
    const auto key = KeyBytes(req.area().tblKey);
    if (master->versionCount != 0) {
      return Dir_MstWrite(req.ctl(), req.txn(), master, key, req.fb(), DIR_FLAG_UPDATE);
    }
    if (int32_t rc = Dir_MstDeleteRecord(req.ctl(), req.txn(), key, req.fb())) return rc;
    return req.OnCommit([ctl = req.ctl(), master] {
      {
        MutexHold listing(ctl, ctl->directory->mutex, nullptr);
        if (IsLinked(ctl->directory->mstCache, master)) Unlink(ctl->directory->mstCache, master);
      }
      FreeMasterDefinitions(master);
      FreeMasterEntry(master);
    });
  }

  // Every table set of the definition: its records now, its entries and
  // files once the drop has committed; a container left without table
  // sets loses its mark.
  int32_t DropTableSets(AdminRequest& req, DIR_TBLDEF* def) {
    MDS_FEEDBACK* fb = req.fb();
    std::vector<DIR_CTSDEF*> rows;
    std::vector<DIR_CTNDEF*> containers;
    for (const auto& slot : def->fields.tableSets) {
      if (slot[0] == 0 && slot[1] == 0 && slot[2] == 0 && slot[3] == 0) continue;
      DIR_CTNDEF* container = nullptr;
      {
        MutexHold searching(req.ctl(), req.dir()->mutex, fb);
        if (int32_t rc = searching.Failure()) return rc;
        container = ContainerNumbered(req.dir()->ctnCache, slot);
      }
      if (container == nullptr) continue;  // gone with its container's drop
      int32_t rc = LoadTableSets(req, container);
      if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
        spi::ClearFeedback(fb);
        continue;
      }
      if (rc != MDS_RET_OK) return rc;
      DIR_CTSDEF* row = nullptr;
      rc = Mds_CtsGet(req.ctl(), req.txn(), std::span<const uint8_t, 4>(slot, 4), def, &row, fb);
      if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
        spi::ClearFeedback(fb);
        continue;
      }
      if (rc != MDS_RET_OK) return rc;
      if (!req.removalsAfterCommit().Reserve(TableSetRemovals(*row))) {
        return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_CTSDEF");
      }
      if ((rc = Dir_CtsDeleteRecords(req.ctl(), req.txn(), row, fb))) return rc;
      rows.push_back(row);
      if (std::find(containers.begin(), containers.end(), container) == containers.end()) {
        containers.push_back(container);
      }
    }
    for (DIR_CTNDEF* container : containers) {
      if (int32_t rc = Unmark(req, container, rows)) return rc;
    }
    CTL_DSC* ctl = req.ctl();
    RemovalList* files = &req.removalsAfterCommit();
    return req.OnCommit([ctl, rows = std::move(rows), files] {
      for (DIR_CTSDEF* row : rows) Dir_CtsRetire(ctl, row, files);
    });
  }

  // A container whose every table set goes loses kContainerHasTableSets,
  // in its record too.
  static int32_t Unmark(AdminRequest& req, DIR_CTNDEF* container,
                        const std::vector<DIR_CTSDEF*>& dropped) {
    for (const DIR_CTSDEF* row = container->tableSets.head; row != nullptr; row = row->next) {
      if (std::find(dropped.begin(), dropped.end(), row) == dropped.end()) return MDS_RET_OK;
    }
    if (int32_t rc = req.Save(container->options)) return rc;
    container->options &= ~kContainerHasTableSets;
    return Dir_CtnWrite(req.ctl(), req.txn(), container, {}, req.fb(), DIR_FLAG_UPDATE);
  }

  const MDS_EXT_TBLREF* ref_;
  PrivateDefinition damaged_;  // the latest attempt's, read from its record alone
};

}  // namespace

extern "C" int32_t AdmDrpTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  DropTable work(ref);
  return RunAdminRequest(kAdmDrpTbl, hdl, fb, flags, work);
}
