// Mds_RrsRelease: a row table gives back what it holds: its LOB lists, its
// prepare definition with the dynamic buffers and the generated texts,
// and, when it was generated, itself. A tied row table stays with its
// statement or query, unprepared and pointing at nothing that was freed.
#include "mds/admin/adm_frame.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_lob_area.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/rowtable/rrs_prepare_parts.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;

namespace {

class ReleaseRowTable final : public AdminWork {
 public:
  ReleaseRowTable(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table) : hdl_(hdl), t_(table) {}

  // The frame has checked the handle.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (t_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_RRS_TBL ");
    if (!mds::rowtable::IsLive(t_, hdl_->owner)) {
      return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_RRS_TBL  FMTID");
    }
    return MDS_RET_OK;
  }

  int32_t Attempt(AdminRequest& req) override {
    if (t_->pLobArea != nullptr) Mds_RrsLobAreaClose(req.ctl(), t_, req.fb());
    mds::rowtable::FreePrepareParts(*t_);
    if (t_->FMTID == MDS_RRS_TBL_GEN_FMTID) {
      mds::rowtable::ForgetLive(t_);
      mds::rowtable::FreeGenerated(t_);
    }
    return MDS_RET_OK;
  }

 private:
  MDS_CTL_HDL* hdl_;
  MDS_RRS_TBL* t_;
};

}  // namespace

extern "C" int32_t Mds_RrsRelease(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb,
                                  uint32_t options) {
  ReleaseRowTable work(hdl, table);
  return RunAdminRequest(kMdsRrsRelease, hdl, fb, options & MDS_ADM_TIMING, work);
}
