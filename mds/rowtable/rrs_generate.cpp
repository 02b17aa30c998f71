// AdmGenRtb: a generated row table for one version of a table, in the
// character set its caller names, built from the table's definition in
// the directory.
//
// It runs in the administration frame: the table lock in intent-read mode
// under the administration transaction, one retry after a lock conflict,
// and a conflict the retry does not get past answers 233, never a warning
// with no table. The table is built anew in each attempt and handed out
// only once the request has succeeded; otherwise it goes with everything
// it opened.
#include <cstring>

#include "mds/admin/adm_frame.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_lob_area.h"
#include "mds/rowtable/rrs_ops.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;

namespace {

class GenerateRowTable final : public AdminWork {
 public:
  GenerateRowTable(const MDS_EXT_TBLREF* ref, const MDS_EXT_CHRREF* charset, MDS_RRS_TBL** out,
                   uint32_t options)
      : ref_(ref),
        charset_(charset),
        out_(out),
        withLobArea_((options & MDS_RRS_OPT_TIMING) == 0) {}
  ~GenerateRowTable() { Discard(); }

  // Hands the table over once the request has succeeded.
  void HandOver() {
    *out_ = table_;
    table_ = nullptr;
  }

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_RRS_TBL ");
    *out_ = nullptr;
    if (charset_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_CHRREF");
    // A NUL inside the name would make it shorter than its length says.
    if (charset_->length < 1 || charset_->length > MDS_CHRREF_NAME_MAX ||
        std::memchr(charset_->name, '\0', charset_->length) != nullptr) {
      return spi::Fail(fb, MDS_RET_ADMTBLILLCHR, "MDS_EXT_CHRREF");
    }
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    return MDS_RET_OK;
  }

  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }

  int32_t Attempt(AdminRequest& req) override {
    Discard();
    ctl_ = req.ctl();
    MDS_FEEDBACK* fb = req.fb();
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    int32_t rc = FindTableVersion(req, ref_->version, &master, &def);
    if (rc == MDS_RET_WARN && !IsRetryableConflict(rc, fb)) {
      // A warning without a definition is no row table: callers would
      // count it as success.
      fb->WCode = 0;
      return spi::Fail(fb, MDS_RET_ADMTBLINCRE);
    }
    if (rc != MDS_RET_OK) return rc;

    const std::string_view charset(charset_->name, charset_->length);
    table_ = mds::rowtable::NewGenerated(ctl_, *def, *master, *ref_, charset, withLobArea_);
    if (table_ == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_RRS_TBL ");
    const auto pointers = static_cast<int32_t>(mds::rowtable::PointerCount(*def));
    if ((rc = Mds_RrsBind(ctl_, table_, def, pointers, fb)) != MDS_RET_OK) return rc;
    if (table_->pLobArea != nullptr) {
      // A failed open leaves nothing open.
      if ((rc = Mds_RrsLobAreaOpen(ctl_, table_, fb)) != MDS_RET_OK) return rc;
      lobAreaOpen_ = true;
    }
    if ((rc = mds::rowtable::NoteLive(table_, ctl_, fb)) != MDS_RET_OK) return rc;
    noted_ = true;
    return MDS_RET_OK;
  }

 private:
  // A table that is not handed out goes with what it opened.
  void Discard() {
    if (table_ == nullptr) return;
    if (noted_) mds::rowtable::ForgetLive(table_);
    if (lobAreaOpen_) {
      MDS_FEEDBACK scratch = spi::PrivateFeedback();
      Mds_RrsLobAreaClose(ctl_, table_, &scratch);
    }
    mds::rowtable::FreeGenerated(table_);
    table_ = nullptr;
    noted_ = lobAreaOpen_ = false;
  }

  const MDS_EXT_TBLREF* ref_;
  const MDS_EXT_CHRREF* charset_;
  MDS_RRS_TBL** out_;
  bool withLobArea_;
  CTL_DSC* ctl_ = nullptr;
  MDS_RRS_TBL* table_ = nullptr;
  bool lobAreaOpen_ = false;
  bool noted_ = false;
};

}  // namespace

extern "C" int32_t AdmGenRtb(MDS_CTL_HDL* hdl, const MDS_EXT_TBLREF* ref,
                             const MDS_EXT_CHRREF* charset, MDS_RRS_TBL** table, MDS_FEEDBACK* fb,
                             uint32_t options) {
  // No caller is left holding a stale table, whatever the checks answer.
  if (table != nullptr) *table = nullptr;
  GenerateRowTable work(ref, charset, table, options);
  const int32_t rc = RunAdminRequest(kAdmGenRtb, hdl, fb, options & MDS_ADM_TIMING, work);
  if (rc == MDS_RET_OK) work.HandOver();
  return rc;
}
