// AdmNewTatt: a create input for the caller to fill. It runs in the frame
// (no transaction, no lock) only for the admission rule: no create input
// is handed out while a session is open.
#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/create_input.h"
#include "spi/feedback.h"

using namespace mds::admin;

namespace {

class NewCreateInputWork final : public AdminWork {
 public:
  NewCreateInputWork(int16_t cntCol, int16_t cntIdx, bool withKey, MDS_INP_TATT** result)
      : cntCol_(cntCol), cntIdx_(cntIdx), withKey_(withKey), result_(result) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (result_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TATT");
    return CheckCreateCounts(cntCol_, cntIdx_, fb);
  }
  int32_t Attempt(AdminRequest& req) override {
    return NewCreateInput(cntCol_, cntIdx_, withKey_, result_, req.fb());
  }

 private:
  int16_t cntCol_;
  int16_t cntIdx_;
  bool withKey_;
  MDS_INP_TATT** result_;
};

}  // namespace

extern "C" int32_t AdmNewTatt(MDS_CTL_HDL* hdl, int16_t cntCol, int16_t cntIdx,
                              MDS_INP_TATT** input, MDS_FEEDBACK* fb, uint32_t flags) {
  NewCreateInputWork work(cntCol, cntIdx, (flags & MDS_NEWTATT_WITH_KEY) != 0, input);
  return RunAdminRequest(kAdmNewTatt, hdl, fb, flags, work);
}
