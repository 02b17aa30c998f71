// AdmCrePkd: a primary key added to a table version that may already have
// table sets with rows (the steps it shares with AdmCreIdx: CreatePart,
// key_parts.h). A table has one primary key: a second is refused.
#include "mds/admin/adm_key.h"
#include "mds/admin/key_col_check.h"
#include "mds/admin/key_parts.h"
#include "mds/admin/pkd_define.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/tbl_flags.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// Fits the primary key into CreatePart's steps: Check rejects null inputs, Refuse turns away a
// second key, and Attach builds the part and links it into the definition.
class CreateKey final : public CreatePart {
 public:
  CreateKey(MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key)
      : CreatePart(ref, kTableSetPrimaryKey, withdraw_), key_(key), withdraw_(ref) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (key_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TKEY");
    return MDS_RET_OK;
  }

 private:
  int32_t Refuse(const DIR_TBLDEF& def, MDS_FEEDBACK* fb) override {
    // Either sign counts as an existing key: the linked part or the definition's primary-key flag.
    if (def.keyPart != nullptr || (def.fields.flags & MDS_TBLFLG_PRIMARY_KEY)) {
      return spi::Fail(fb, MDS_RET_ADMPKDEXIST);
    }
    return MDS_RET_OK;
  }

  int32_t Attach(AdminRequest& req, DIR_TBLDEF* def, void** out) override {
    MDS_FEEDBACK* fb = req.fb();
    MDS_PKD_REQUEST check{};
    check.def = def;
    check.key = key_;
    // The input check sets check.partLen, which sizes the block below and is recorded as
    // keyPartSize.
    if (int32_t rc = Mds_PkdInpCheck(&req.ctl()->hdl, &check, fb, 0)) return rc;
    void* block = nullptr;
    if (int32_t rc = NewPartBlock(req, check.partLen, "DIR_TBLKEY", &block)) return rc;
    auto* part = static_cast<DIR_TBLKEY*>(block);
    check.part = part;
    // The part is built before the mutex is taken; only linking it into the definition happens
    // under the hold.
    if (int32_t rc = Mds_PkdDefBuild(&req.ctl()->hdl, &check, fb, 0)) return rc;
    part->options |= kPartOwnBlock;
    MutexHold changing(req.ctl(), req.dir()->mutex, fb);
    if (int32_t rc = changing.Failure()) return rc;
    // keyPart, keyPartSize and the flags change together under one hold, so a reader under the
    // same mutex sees all of them or none.
    DIR_TBLDEF_FIELDS& f = def->fields;
    def->keyPart = part;
    // partLen is narrowed to 16 bits here.
    f.keyPartSize = static_cast<uint16_t>(check.partLen);
    f.flags |= MDS_TBLFLG_KEY_ADDED | MDS_TBLFLG_PRIMARY_KEY;
    // Caller options map onto definition flags: MDS_PKDOPT_CALLER sets KEY_OPTION2, and
    // MDS_KEYFLG_IDENTITY sets KEY_IDENTITY.
    if (key_->options & MDS_PKDOPT_CALLER) f.flags |= MDS_TBLFLG_KEY_OPTION2;
    if (key_->options & MDS_KEYFLG_IDENTITY) f.flags |= MDS_TBLFLG_KEY_IDENTITY;
    *out = part;
    return MDS_RET_OK;
  }

  MDS_INP_TKEY* key_;
  WithdrawKey withdraw_;
};

}  // namespace

extern "C" int32_t AdmCrePkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  CreateKey work(ref, key);
  return RunAdminRequest(kAdmCrePkd, hdl, fb, flags, work);
}
