// AdmDrpCTS: one table set of a container. Its records, its slot and the
// rewritten table and container go in the request's transaction; its
// entries and files go once that has committed, so an abort leaves
// everything as it was.
#include <cstring>

#include "mds/admin/adm_ops.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/cts_load.h"
#include "mds/admin/cts_request.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

class DropTableSet final : public TableSetWork {
 public:
  explicit DropTableSet(MDS_INP_CTS* input) : TableSetWork(input) {}

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    Target target;
    if (int32_t rc = FindTarget(req, &target)) return rc;
    DIR_CTNDEF* container = target.container;
    DIR_TBLDEF* def = target.def;
    // With every table set of the container loaded, its list tells whether
    // this one is its last.
    int32_t rc = LoadTableSets(req, container);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      spi::ClearFeedback(fb);
    } else if (rc != MDS_RET_OK) {
      return rc;
    }

    const TableSetSlot slot = SlotIn(req, *container);
    uint8_t* place = FindTableSetSlot(*def, slot.data());
    if (place == nullptr) return spi::Fail(fb, MDS_RET_ADMCTSINFND);
    DIR_CTSDEF* row = nullptr;
    rc = Mds_CtsGet(req.ctl(), req.txn(), slot, def, &row, fb);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      fb->WCode = 0;
      return spi::Fail(fb, MDS_RET_ADMCTSINFND);
    }
    if (rc != MDS_RET_OK) return rc;
    if (!IsLinked(container->tableSets, row)) {
      // Read for this attempt alone: an abort frees it.
      if ((rc = req.OnAbort([row] { FreeTableSet(row); }))) {
        FreeTableSet(row);
        return rc;
      }
    }
    std::memcpy(req.area().ctsKey, row->key, kTableSetKeyLength);
    if (!req.removalsAfterCommit().Reserve(TableSetRemovals(*row))) {
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_CTSDEF");
    }

    if ((rc = ReleaseTableSetSlot(req, *def, place))) return rc;
    if ((rc = Dir_CtsDeleteRecords(req.ctl(), req.txn(), row, fb))) return rc;
    const uint32_t remaining =
        container->tableSets.count - (IsLinked(container->tableSets, row) ? 1 : 0);
    if (remaining == 0 && (container->options & kContainerHasTableSets) != 0) {
      if ((rc = req.Save(container->options))) return rc;
      MutexHold changing(req.ctl(), req.dir()->mutex, nullptr);
      container->options &= ~kContainerHasTableSets;
    }
    if ((rc = Dir_TblWrite(req.ctl(), req.txn(), def, {}, fb, DIR_FLAG_UPDATE))) return rc;
    if ((rc = Dir_CtnWrite(req.ctl(), req.txn(), container, {}, fb, DIR_FLAG_UPDATE))) return rc;

    CTL_DSC* ctl = req.ctl();
    RemovalList* files = &req.removalsAfterCommit();
    return req.OnCommit([ctl, row, files] { Dir_CtsRetire(ctl, row, files); });
  }
};

}  // namespace

extern "C" int32_t AdmDrpCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  DropTableSet work(input);
  return RunAdminRequest(kAdmDrpCTS, hdl, fb, flags, work);
}
