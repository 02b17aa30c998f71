// AdmDrpCtn: a container and every table set it holds. The records go in
// the request's transaction; the cache entries and the table sets' files
// go once it has committed, so an abort leaves everything as it was.
#include <cstring>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/admin/ctn_lookup.h"
#include "mds/admin/cts_request.h"
#include "mds/admin/cts_load.h"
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

class DropContainer final : public NamedContainerWork {
 public:
  explicit DropContainer(const MDS_EXT_CTNREF* ref) : NamedContainerWork(ref) {}

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    DIR_CTNDEF* container = nullptr;
    int32_t rc = FindNamedContainer(req, &container);
    if (rc != MDS_RET_OK) return rc;
    rc = LoadTableSets(req, container);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      spi::ClearFeedback(fb);
    } else if (rc != MDS_RET_OK) {
      return rc;
    }

    // Room for every file and sequence first, so that none is forgotten
    // once the records are gone.
    std::size_t removals = 0;
    for (const DIR_CTSDEF* row = container->tableSets.head; row != nullptr; row = row->next) {
      removals += TableSetRemovals(*row);
    }
    if (!req.removalsAfterCommit().Reserve(removals)) {
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_CTSDEF");
    }
    for (DIR_CTSDEF* row = container->tableSets.head; row != nullptr; row = row->next) {
      if ((rc = Dir_CtsDeleteRecords(req.ctl(), req.txn(), row, fb))) return rc;
      if ((rc = ReleaseSlot(req, *row))) return rc;
    }
    const std::span<const uint8_t> key(req.area().ctnKey.bytes, req.area().ctnKey.length);
    if ((rc = Dir_CtnDeleteRecord(req.ctl(), req.txn(), key, fb))) return rc;

    CTL_DSC* ctl = req.ctl();
    mds::directory::RemovalList* files = &req.removalsAfterCommit();
    return req.OnCommit([ctl, container, files] {
      while (DIR_CTSDEF* row = container->tableSets.head) {
        Unlink(container->tableSets, row);
        Dir_CtsRetire(ctl, row, files);
      }
      {
        MutexHold listing(ctl, ctl->directory->mutex, nullptr);
        if (IsLinked(ctl->directory->ctnCache, container)) {
          Unlink(ctl->directory->ctnCache, container);
        }
      }
      FreeContainerEntry(container);
    });
  }

 private:
  // The table set's slot in its table definition is cleared and counted
  // off (when the definition has one), and the definition rewritten.
  static int32_t ReleaseSlot(AdminRequest& req, const DIR_CTSDEF& row) {
    DIR_TBLDEF* def = row.definition;
    if (def == nullptr) return MDS_RET_OK;
    uint8_t* slot = FindTableSetSlot(*def, row.key);
    if (slot == nullptr) return MDS_RET_OK;
    if (int32_t rc = ReleaseTableSetSlot(req, *def, slot)) return rc;
    return Dir_TblWrite(req.ctl(), req.txn(), def, {}, req.fb(), DIR_FLAG_UPDATE);
  }
};

}  // namespace

extern "C" int32_t AdmDrpCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  DropContainer work(ref);
  return RunAdminRequest(kAdmDrpCtn, hdl, fb, flags, work);
}
