// AdmDrpPkd, and the withdrawal of a primary key (key_withdraw.h).

#include "mds/admin/adm_key.h"
#include "mds/admin/key_parts.h"
#include "mds/admin/key_withdraw.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/tbl_flags.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;

namespace mds::admin {

// The variant for a lock already held is used when lockHeld_ is set; otherwise the plain lookup
// runs.
int32_t Withdrawal::FindVersion(AdminRequest& req, DIR_TBLMST** master, DIR_TBLDEF** def) {
  return lockHeld_ ? FindTableVersionHeld(req, ref_->version, master, def)
                   : FindTableVersion(req, ref_->version, master, def);
}

// Without forgetMissing_ the part always counts as building. With it, the directory state is read,
// and the part counts only if that state lists it.
int32_t Withdrawal::StillBuilding(AdminRequest& req, const BuildingPart& part, bool* building) {
  *building = true;
  if (!forgetMissing_) return MDS_RET_OK;
  DirState state;
  if (int32_t rc = Dir_StateRead(req.ctl(), req.txn(), &state, req.fb())) return rc;
  *building = state.Has(part);
  return MDS_RET_OK;
}

int32_t WithdrawKey::Attempt(AdminRequest& req) {
  MDS_FEEDBACK* fb = req.fb();
  DIR_TBLMST* master = nullptr;
  DIR_TBLDEF* def = nullptr;
  if (int32_t rc = FindVersion(req, &master, &def)) return rc;
  DIR_TBLKEY* part = def->keyPart;
  const BuildingPart building{TableNumberOf(def->key), kTableSetPrimaryKey, 0};
  bool stillBuilding = true;
  if (int32_t rc = StillBuilding(req, building, &stillBuilding)) return rc;
  // The state no longer lists the part, so there is nothing to withdraw and the call succeeds.
  if (!stillBuilding) return MDS_RET_OK;
  // A missing part is an error unless forgetMissing_ is set; then only the building note is
  // cleared.
  if (part == nullptr && forgetMissing_) return req.NoteBuilding(building, false);
  if (part == nullptr) return spi::Fail(fb, MDS_RET_ADMPKDINFND);
  if (int32_t rc = req.NoteBuilding(building, false)) return rc;
  // The definition is saved before the part is freed or deleted.
  if (int32_t rc = SaveDefinition(req, *def)) return rc;
  // Flags are taken before the delete so SettleKeyFlags can see whether key-added was set.
  const uint32_t flagsBefore = def->fields.flags;
  if (int32_t rc = FreeAfterCommit(req, &part->options, part)) return rc;
  if (int32_t rc = Dir_KeyDelete(req.ctl(), req.txn(), def, part, fb)) return rc;
  SettleKeyFlags(*def, flagsBefore, keyAdded_);
  return DropPartFiles(req, def, kTableSetPrimaryKey, 0);
}

// Unique-index is set only when some non-null index carries kIndexUnique. Key-added takes keyAdded
// when it is given. Otherwise it stays only if it was set before and a key part or an index
// remains; e.g. set before, keyPart null and indexCount 0 clears it.
void SettleKeyFlags(DIR_TBLDEF& def, uint32_t flagsBefore, std::optional<bool> keyAdded) {
  DIR_TBLDEF_FIELDS& f = def.fields;
  bool unique = false;
  for (const DIR_TBLIDX* index : def.indexes) {
    if (index != nullptr && (index->options & kIndexUnique)) unique = true;
  }
  f.flags = unique ? f.flags | MDS_TBLFLG_UNIQUE_INDEX : f.flags & ~MDS_TBLFLG_UNIQUE_INDEX;
  const bool added = keyAdded.has_value()
                         ? *keyAdded
                         : (flagsBefore & MDS_TBLFLG_KEY_ADDED) != 0 &&
                               (def.keyPart != nullptr || f.indexCount != 0);
  f.flags = added ? f.flags | MDS_TBLFLG_KEY_ADDED : f.flags & ~MDS_TBLFLG_KEY_ADDED;
}

}  // namespace mds::admin

namespace {

using namespace mds::admin;

class DropKey final : public AdminWork {
 public:
  DropKey(const MDS_EXT_TBLREF* ref, const MDS_EXT_PKDREF* key) : ref_(ref), key_(key), steps_(ref) {}

  // Only the two pointers are checked here; the table key is built in Prepare and the withdrawal
  // runs in Attempt.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (key_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_PKDREF");
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }
  int32_t Attempt(AdminRequest& req) override { return steps_.Attempt(req); }

 private:
  const MDS_EXT_TBLREF* ref_;
  const MDS_EXT_PKDREF* key_;
  WithdrawKey steps_;
};

}  // namespace

// The drop runs through the shared admin request driver under kAdmDrpPkd.
extern "C" int32_t AdmDrpPkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  DropKey work(ref, key);
  return RunAdminRequest(kAdmDrpPkd, hdl, fb, flags, work);
}
