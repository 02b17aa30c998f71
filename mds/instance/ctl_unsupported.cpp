/*
 * Backs the refusal entries of the slot table: each function ignores its inputs and flag word and
 * passes its handle, record and result pointer, or null, to one shared refusal.
 */
#include "mds/instance/ctl_unsupported.h"

#include "mds/instance/ctl_handle.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

// The result pointer is cleared before the checks, so it reads null even when the record or handle
// check fails; only when both pass is the record set to 9999.
int32_t Refuse(const MDS_CTL_HDL* hdl, void** out, MDS_FEEDBACK* fb) {
  if (out != nullptr) *out = nullptr;
  if (const int32_t rc = mds::instance::EnterHandle(hdl, fb); rc != MDS_RET_OK) return rc;
  return spi::Fail(fb, MDS_RET_SRV_NSUP);
}

}  // namespace

extern "C" {

int32_t Mds_NsupIn(MDS_CTL_HDL* hdl, uintptr_t, MDS_FEEDBACK* fb, uint32_t) {
  return Refuse(hdl, nullptr, fb);
}

int32_t Mds_NsupOut(MDS_CTL_HDL* hdl, void** out, MDS_FEEDBACK* fb, uint32_t) {
  return Refuse(hdl, out, fb);
}

int32_t Mds_NsupInOut(MDS_CTL_HDL* hdl, uintptr_t, void** out, MDS_FEEDBACK* fb, uint32_t) {
  return Refuse(hdl, out, fb);
}

int32_t Mds_NsupIn2(MDS_CTL_HDL* hdl, uintptr_t, uintptr_t, MDS_FEEDBACK* fb, uint32_t) {
  return Refuse(hdl, nullptr, fb);
}

int32_t Mds_NsupIn2Out(MDS_CTL_HDL* hdl, uintptr_t, uintptr_t, void** out, MDS_FEEDBACK* fb,
                       uint32_t) {
  return Refuse(hdl, out, fb);
}

}  // extern "C"
