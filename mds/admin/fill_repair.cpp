/*
 * Repairs parts left in the directory's building list. Under the directory mutex it copies that
 * list, then runs one administration request for each part. When no master holds the part's table
 * number, a `Forget` request only removes the entry from the list. Otherwise a `Repair` request
 * builds the table key from the found reference and runs a `WithdrawIndex` or `WithdrawKey`
 * withdrawal. Each request reports into its own private feedback. Only successful requests are
 * counted, and failures are neither counted nor passed on.
 */
#include "mds/admin/fill_repair.h"

#include <cstring>
#include <vector>

#include "mds/admin/adm_frame.h"
#include "mds/admin/key_withdraw.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/table_set_record.h"
#include "spi/feedback.h"

namespace mds::admin {
namespace {

using namespace mds::directory;

// A withdrawal run as a request of its own: the table key built from the
// reference, then the withdrawal's steps.
class Repair final : public AdminWork {
 public:
  Repair(const MDS_EXT_TBLREF* ref, Withdrawal& steps) : ref_(ref), steps_(steps) {
    // Switched on in the constructor so the withdrawal runs in its forgetting mode.
    // `WithdrawIndex::Attempt` then returns success for a part no longer listed as building, and
    // only removes the list entry for a part that is missing.
    steps_.ForgetMissing(true);
  }
  int32_t Check(MDS_FEEDBACK* fb) override { return (void)fb, MDS_RET_OK; }
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }
  int32_t Attempt(AdminRequest& req) override { return steps_.Attempt(req); }

 private:
  const MDS_EXT_TBLREF* ref_;
  Withdrawal& steps_;
};

// An entry of a table that is gone: it only leaves the list.
class Forget final : public AdminWork {
 public:
  explicit Forget(const BuildingPart& part) : part_(part) {}
  int32_t Check(MDS_FEEDBACK* fb) override { return (void)fb, MDS_RET_OK; }
  // Removes the entry from the building list without touching any definition or file.
  int32_t Attempt(AdminRequest& req) override { return req.NoteBuilding(part_, false); }

 private:
  BuildingPart part_;
};

// The reference of the master that holds table number `table`; false when
// none does.
bool ReferenceOf(CTL_DSC* ctl, uint16_t table, MDS_EXT_TBLREF* ref) {
  DIR_DSC* dir = ctl->directory;
  // The master cache is walked under the directory mutex, which is released when the function
  // returns.
  MutexHold searching(ctl, dir->mutex, nullptr);
  for (const DIR_TBLMST* m = dir->mstCache.head; m != nullptr; m = m->next) {
    // The slot index is the version, so slot 0 is never matched. Example: a hit in slot 3 sets
    // `ref->version` to 3.
    for (std::size_t v = 1; v < kMasterVersionSlots; ++v) {
      if (m->tableNumbers[v] != table) continue;
      *ref = MDS_EXT_TBLREF{};
      ref->dsCode = m->dsCode;
      ref->version = static_cast<uint8_t>(v);
      ref->schemaLen = m->schemaLength;
      std::memcpy(ref->schema, m->Schema().data(), m->schemaLength);
      ref->tableLen = m->tableLength;
      std::memcpy(ref->table, m->Table().data(), m->tableLength);
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t FinishInterruptedFills(CTL_DSC* ctl) {
  std::vector<BuildingPart> parts;
  {
    DIR_DSC* dir = ctl->directory;
    MutexHold reading(ctl, dir->mutex, nullptr);
    const auto building = dir->state.Building();
    parts.assign(building.begin(), building.end());
  }
  uint32_t done = 0;
  for (const BuildingPart& part : parts) {
    // Each part gets its own feedback, so one part's failure does not carry into the next part or
    // back to the caller.
    MDS_FEEDBACK own = spi::PrivateFeedback();
    MDS_EXT_TBLREF ref{};
    int32_t rc;
    if (!ReferenceOf(ctl, part.table, &ref)) {
      Forget work(part);
      // A part whose table no master holds is handled under the `kAdmDrpIdx` request code, whether
      // it is a key or an index.
      rc = RunAdminRequest(kAdmDrpIdx, &ctl->hdl, &own, 0, work);
    } else if (part.kind == kTableSetIndex) {
      WithdrawIndex steps(&ref, part.index);
      Repair work(&ref, steps);
      rc = RunAdminRequest(kAdmDrpIdx, &ctl->hdl, &own, 0, work);
    } else {
      WithdrawKey steps(&ref);
      Repair work(&ref, steps);
      rc = RunAdminRequest(kAdmDrpPkd, &ctl->hdl, &own, 0, work);
    }
    // A failed request is not counted, and the loop goes on with the next part.
    if (spi::IsSuccess(rc)) ++done;
  }
  return done;
}

}  // namespace mds::admin
