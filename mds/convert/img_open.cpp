// Mds_ImgOpen and Mds_ImgClose: the image descriptor's life with its
// instance.
#include <cstring>

#include "mds/convert/dsm_ops.h"
#include "mds/convert/dsm_text.h"
#include "mds/convert/img_dsc.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"

namespace {

using namespace mds::convert;

// A number of `length` bytes holding the digit text's value, made the way
// the text parser sizes it; reports into `fb` only on failure.
int32_t MakeNumber(const char* digits, VUM_DSMNUM** out, MDS_FEEDBACK* fb) {
  const int count = static_cast<int>(std::strlen(digits));
  if (int32_t rc = Mds_DsmAlloc(static_cast<uint16_t>((4 * count + 7) / 8), out, fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  return DsmFromDigitsTo(digits, count, false, *out, fb);
}

// The constants of the descriptor, in their fields' order.
struct Constant {
  VUM_DSMNUM* IMG_DSC::*field;
  const char* digits;
};
constexpr Constant kConstants[] = {
    {&IMG_DSC::ten, "10"},
    {&IMG_DSC::five, "5"},
    {&IMG_DSC::int32Limit, "2147483648"},
    {&IMG_DSC::uint32Max, "4294967295"},
    {&IMG_DSC::int64Limit, "9223372036854775808"},
    {&IMG_DSC::uint64Max, "18446744073709551615"},
};

// Frees the numbers and the mutex, detaches and frees the block; answers
// the mutex free's code.
int32_t Release(CTL_DSC* ctl, IMG_DSC* img, MDS_FEEDBACK* fb) {
  int32_t rc = MDS_RET_OK;
  if (img->mutex != 0) {
    rc = Ssm_MutexFree(ctl, img->mutex, fb);
    img->mutex = 0;
  }
  for (const Constant& c : kConstants) {
    Mds_DsmFree(img->*c.field);
    img->*c.field = nullptr;
  }
  ctl->image = nullptr;
  spi::ClearIdWord(img);
  spi::CrtFree(img);
  return rc;
}

}  // namespace

extern "C" int32_t Mds_ImgOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  auto* img = static_cast<IMG_DSC*>(spi::CrtAllocZeroed(sizeof(IMG_DSC)));
  if (img == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "IMG_DSC");
  img->FMTID = IMG_DSC_FMTID;
  ctl->image = img;
  if (int32_t rc = Ssm_MutexAlloc(ctl, &img->mutex, fb, SSM_MUTEX_PROCESS_ONLY);
      rc != MDS_RET_OK) {
    Release(ctl, img, fb);
    return spi::Report(fb, rc);  // the storage layer leaves RCode to its caller
  }
  SetImgTables(img);
  // Every constant is checked: later readers take them as present.
  for (const Constant& c : kConstants) {
    if (int32_t rc = MakeNumber(c.digits, &(img->*c.field), fb); rc != MDS_RET_OK) {
      Release(ctl, img, fb);
      return rc;
    }
  }
  return MDS_RET_OK;
}

extern "C" int32_t Mds_ImgClose(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  if (ctl->image == nullptr) return MDS_RET_OK;
  return Release(ctl, ctl->image, fb);
}
