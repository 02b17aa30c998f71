// AdmCrePkd: a primary key added to a table version that may already have
// table sets with rows. Each attempt checks the input against the stored
// columns (marking them), builds the key part as a block of its own,
// attaches it, rewrites the definition and makes the key file of every
// table set; an abort puts the definition, its columns and the table sets
// back and a final one removes the files. Once committed, the key files
// are filled from the rows; a fill that fails withdraws the key again.
#include <vector>

#include "mds/admin/adm_key.h"
#include "mds/admin/key_col_check.h"
#include "mds/admin/key_parts.h"
#include "mds/admin/key_withdraw.h"
#include "mds/admin/pkd_define.h"
#include "mds/admin/tbl_flags.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/dir_mutex.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

class CreateKey final : public AdminWork {
 public:
  CreateKey(MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key) : ref_(ref), key_(key), withdraw_(ref) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (key_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TKEY");
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    part_ = nullptr;
    sets_.clear();
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    if (int32_t rc = FindTableVersion(req, ref_->version, &master, &def)) return rc;
    if (def->keyPart != nullptr || (def->fields.flags & MDS_TBLFLG_PRIMARY_KEY)) {
      return spi::Fail(fb, MDS_RET_ADMPKDEXIST);
    }
    if (int32_t rc = SaveDefinition(req, *def)) return rc;
    withdraw_.RestoreKeyAdded((def->fields.flags & MDS_TBLFLG_KEY_ADDED) != 0);

    MDS_PKD_REQUEST check{};
    check.def = def;
    check.key = key_;
    if (int32_t rc = Mds_PkdInpCheck(&req.ctl()->hdl, &check, fb, 0)) return rc;
    void* block = nullptr;
    if (int32_t rc = NewPartBlock(req, check.partLen, "DIR_TBLKEY", &block)) return rc;
    auto* part = static_cast<DIR_TBLKEY*>(block);
    check.part = part;
    if (int32_t rc = Mds_PkdDefBuild(&req.ctl()->hdl, &check, fb, 0)) return rc;
    part->options |= kPartOwnBlock;
    {
      MutexHold changing(req.ctl(), req.dir()->mutex, fb);
      if (int32_t rc = changing.Failure()) return rc;
      DIR_TBLDEF_FIELDS& f = def->fields;
      def->keyPart = part;
      f.keyPartSize = static_cast<uint16_t>(check.partLen);
      f.flags |= MDS_TBLFLG_KEY_ADDED | MDS_TBLFLG_PRIMARY_KEY;
      if (key_->options & MDS_PKDOPT_CALLER) f.flags |= MDS_TBLFLG_KEY_OPTION2;
      if (key_->options & MDS_KEYFLG_IDENTITY) f.flags |= MDS_TBLFLG_KEY_IDENTITY;
    }
    if (int32_t rc = AddPartFiles(req, def, nullptr, kTableSetPrimaryKey, &sets_)) return rc;
    part_ = part;
    return MDS_RET_OK;
  }

  int32_t AfterCommit(AdminRequest& req, int32_t rc) override {
    return FillPartFiles(req, sets_, part_, withdraw_, rc);
  }

 private:
  MDS_EXT_TBLREF* ref_;
  MDS_INP_TKEY* key_;
  WithdrawKey withdraw_;
  DIR_TBLKEY* part_ = nullptr;          // the latest attempt's
  std::vector<KeyTableSet> sets_;       // the latest attempt's, with their new files
};

}  // namespace

extern "C" int32_t AdmCrePkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  CreateKey work(ref, key);
  return RunAdminRequest(kAdmCrePkd, hdl, fb, flags, work);
}
