// Slots 30 to 33: local capacity and global and local references.
#include "spi/jni_call.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

using spi::jni::Call;
using spi::jni::EnvOf;

// A negative count is refused here: JNI treats it as a fatal error.
extern "C" int32_t Spi_Jni_EnsureLocalCapacity(MDS_SPI_DSC* dsc, int32_t count) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return j.noEnvCode();
  if (count < 0 || j.env->EnsureLocalCapacity(count) < 0) return MDS_RET_SPIJNIEXCP;
  return MDS_RET_OK;
}

extern "C" jobject Spi_Jni_NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj) {
  const Call j = EnvOf(dsc);
  return j.ready() ? j.env->NewGlobalRef(obj) : nullptr;
}

extern "C" int32_t Spi_Jni_DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return j.noEnvCode();
  j.env->DeleteGlobalRef(ref);
  return MDS_RET_OK;
}

extern "C" int32_t Spi_Jni_DeleteLocalRef(MDS_SPI_DSC* dsc, jobject ref) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return j.noEnvCode();
  j.env->DeleteLocalRef(ref);
  return MDS_RET_OK;
}
