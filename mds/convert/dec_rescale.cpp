#include "mds/convert/dec_rescale.h"

#include <algorithm>
#include <climits>

#include "mds/convert/dsm_ops.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

// 0, or 441 when the rescaled value would have more digits than allowed.
int32_t CheckDigits(int digits, int scale, int precision, int targetScale, MDS_FEEDBACK* fb) {
  const int count = digits + targetScale - scale;
  if (count <= precision) return MDS_RET_OK;
  spi::ClearFeedback(fb);  // WCode 0: a cut digit no longer matters
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDVALBND, "TooManyDigits=%hd",
                                 static_cast<short>(std::clamp(count, SHRT_MIN, SHRT_MAX)));
}

// The operation's message lines, unless a number operation it called has
// already built its own.
int32_t Lines(MDS_FEEDBACK* fb, int32_t rc) {
  if (rc != MDS_RET_OK && fb->MdsTxt[0] == '\0') Mds_ErrText(fb);
  return rc;
}

}  // namespace

int32_t DecRescaleTo(const VUM_DSMNUM& x, VUM_DSMNUM* out, int digits, int scale, int precision,
                     int targetScale, MDS_FEEDBACK* fb) {
  if (DsmIsZero(x)) return DsmCopyTo(x, out, fb);
  // The digit count after the change does not depend on it: checked first,
  // so a refused value costs no arithmetic.
  if (int32_t rc = CheckDigits(digits, scale, precision, targetScale, fb); rc != MDS_RET_OK) {
    return rc;
  }
  if (targetScale < scale) {
    bool inexact = false;
    if (int32_t rc = DsmDivPow10To(x, scale - targetScale, out, &inexact, fb); rc != MDS_RET_OK) {
      return rc;
    }
    return inexact ? spi::StoreWarning(fb, MDS_RET_WARN_SDTRUNC) : MDS_RET_OK;
  }
  if (targetScale > scale) return DsmMulPow10To(x, targetScale - scale, out, fb);
  return DsmCopyTo(x, out, fb);
}

}  // namespace mds::convert

extern "C" int32_t Mds_DecRescale(MDS_CTL_HDL*, const VUM_DSMNUM* x, VUM_DSMNUM** out,
                                  int16_t digits, int16_t scale, int16_t precision,
                                  int16_t targetScale, int32_t, MDS_FEEDBACK* fb) {
  using namespace mds::convert;
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  uint32_t room = x->usedLen;
  if (!DsmIsZero(*x)) {
    if (int32_t rc = CheckDigits(digits, scale, precision, targetScale, fb); rc != MDS_RET_OK) {
      return Lines(fb, rc);
    }
    // 10^k < 256^(k/2 + 1)
    if (targetScale > scale) room += static_cast<uint32_t>(targetScale - scale) / 2 + 1;
  }
  if (room > UINT16_MAX) return DsmReportTooLong(fb, room);
  VUM_DSMNUM* made = nullptr;
  if (int32_t rc = Mds_DsmAlloc(static_cast<uint16_t>(room), &made, fb); rc != MDS_RET_OK) {
    return rc;
  }
  const int32_t rc = DecRescaleTo(*x, made, digits, scale, precision, targetScale, fb);
  if (!spi::IsSuccess(rc)) {
    Mds_DsmFree(made);
    return Lines(fb, rc);
  }
  *out = made;
  return Lines(fb, rc);
}
