#include "jmr/build_steps.h"

#include "jmr/raisers.h"
#include "jmr/token_acquire.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jmr {

bool AcquireBlockToken(ObjectAccess& a, int32_t tokClass, void* block, MDS_FEEDBACK* fb,
                       SPI_TOKEN* token) {
  MDS_SPI_DSC* dsc = a.dsc();
  SPI_TOK_ELE* element = nullptr;
  spi::ClearFeedback(fb);
  const int32_t rc = AcquireToken(dsc, tokClass, token, &element, fb);
  if (rc < 2) {
    element->User = reinterpret_cast<uintptr_t>(block);
    return true;
  }
  if (rc < 30) {
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, fb->MdsTxt, fb->IntTxt);
  } else if (rc == MDS_RET_SYS_MALLOC) {
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::OutOfMemoryError, fb->MdsTxt, fb->IntTxt);
  } else {
    Rctl_ThrowMdsPlain(fb, fb->MdsTxt, fb->IntTxt);
  }
  return false;
}

void ReleaseBlockToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass) {
  if (token == 0) return;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, &fb, 0) < 2) {
    dsc->Slots.Spi_Tok_Release(dsc, token, tokClass, element, &fb);
  }
}

int32_t StepFailed(ObjectAccess& a, const char* step) {
  a.call().Throw(jcls::IllegalArgumentException, step);
  return MDS_RET_SPIJNIEXCP;
}

jobject DirectBuffer(ObjectAccess& a, void* bytes, jlong length, const char* step,
                     const char* noBufferText) {
  jobject made = a.env()->NewDirectByteBuffer(bytes, length);
  if (made == nullptr && !a.env()->ExceptionCheck()) {
    a.call().Throw(jcls::IllegalArgumentException, step, noBufferText);
  }
  return made;
}

const MDS_NDTDEF* NativeTypeRecord(const MdsVector* source, uint8_t recordNumber) {
  if (source == nullptr || source->catalogue == nullptr || recordNumber == 0) return nullptr;
  if (recordNumber > source->catalogue->count) return nullptr;
  return &source->catalogue->records[recordNumber - 1];
}

}  // namespace jmr
