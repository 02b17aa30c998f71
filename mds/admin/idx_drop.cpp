// AdmDrpIdx, and the withdrawal of an index (key_withdraw.h).
#include "mds/admin/adm_key.h"
#include "mds/admin/key_parts.h"
#include "mds/admin/key_withdraw.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/def_records.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;

namespace mds::admin {

int32_t WithdrawIndex::Attempt(AdminRequest& req) {
  MDS_FEEDBACK* fb = req.fb();
  DIR_TBLMST* master = nullptr;
  DIR_TBLDEF* def = nullptr;
  if (int32_t rc = FindVersion(req, &master, &def)) return rc;
  // A name digest, when given, selects the part. Otherwise the number selects it, and a number
  // outside 1..`kMaxIndexes` finds nothing.
  DIR_TBLIDX* part = digest_ != nullptr ? IndexByDigest(*def, digest_)
                     : number_ >= 1 && number_ <= kMaxIndexes ? def->indexes[number_ - 1]
                                                              : nullptr;
  const uint16_t table = TableNumberOf(def->key);
  // In forgetting mode with a number, a part no longer listed as building means there is nothing
  // left to do, and the result is success.
  if (forgetMissing_ && number_ != 0) {
    bool stillBuilding = true;
    if (int32_t rc = StillBuilding(req, {table, kTableSetIndex, number_}, &stillBuilding)) {
      return rc;
    }
    if (!stillBuilding) return MDS_RET_OK;
  }
  // A part that is listed but missing only loses its list entry.
  if (part == nullptr && forgetMissing_ && number_ != 0) {
    return req.NoteBuilding({table, kTableSetIndex, number_}, false);
  }
  if (part == nullptr) return spi::Fail(fb, MDS_RET_ADMIDXINFND);
  // The number is taken from the part's key, so it is known when the part was found by digest as
  // well.
  const uint8_t number = part->key[4];
  // The order matters. The list entry goes first, then the definition is saved for undo, and
  // `flagsBefore` is captured before the delete so `SettleKeyFlags` can compare against the
  // earlier state.
  if (int32_t rc = req.NoteBuilding({table, kTableSetIndex, number}, false)) return rc;
  if (int32_t rc = SaveDefinition(req, *def)) return rc;
  const uint32_t flagsBefore = def->fields.flags;
  if (int32_t rc = FreeAfterCommit(req, &part->options, part)) return rc;
  if (int32_t rc = Dir_IdxDelete(req.ctl(), req.txn(), def, part, fb)) return rc;
  SettleKeyFlags(*def, flagsBefore, keyAdded_);
  // Part files are addressed by the zero-based slot, which is the index number minus one.
  return DropPartFiles(req, def, kTableSetIndex, static_cast<uint8_t>(number - 1));
}

}  // namespace mds::admin

namespace {

using namespace mds::admin;

class DropIndex final : public AdminWork {
 public:
  DropIndex(const MDS_EXT_TBLREF* ref, const MDS_EXT_IDXREF* index)
      : ref_(ref), index_(index), steps_(ref, digest_) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (index_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_IDXREF");
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override {
    // The digest is computed from the index reference before the table key, and a failure there
    // skips the key.
    if (int32_t rc = IndexNameDigest(*index_, digest_, req.fb())) return rc;
    return BuildTableKey(req, ref_);
  }
  int32_t Attempt(AdminRequest& req) override { return steps_.Attempt(req); }

 private:
  const MDS_EXT_TBLREF* ref_;
  const MDS_EXT_IDXREF* index_;
  uint8_t digest_[kDigestLength] = {};
  WithdrawIndex steps_;
};

}  // namespace

extern "C" int32_t AdmDrpIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  // The work object stays on this frame while `RunAdminRequest` runs `Check`, `Prepare` and
  // `Attempt`.
  DropIndex work(ref, index);
  return RunAdminRequest(kAdmDrpIdx, hdl, fb, flags, work);
}
