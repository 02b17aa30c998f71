// Slots 42 to 59: instance fields of the nine Java kinds, addressed by
// (class, field) of the bound section. The field's signature in the section
// must match the kind, so a wrong index can never read or write a field at
// the wrong width.
#include "spi/jni_call.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

template <typename T, T (JNIEnv::*Get)(jobject, jfieldID)>
int32_t GetField(MDS_SPI_DSC* dsc, T* value, jobject obj, int32_t c, int32_t f,
                 const char* signature) {
  const spi::jni::Call j = spi::jni::EnvOf(dsc);
  if (!j.ready()) return MDS_RET_SPIJSECBAD;
  const jfieldID id = spi::jni::FieldId(j.sec, c, f, signature);
  if (id == nullptr || obj == nullptr || value == nullptr) return MDS_RET_SPIJSECBAD;
  *value = (j.env->*Get)(obj, id);
  return MDS_RET_OK;
}

template <typename T, void (JNIEnv::*Set)(jobject, jfieldID, T)>
int32_t SetField(MDS_SPI_DSC* dsc, const T* value, jobject obj, int32_t c, int32_t f,
                 const char* signature) {
  const spi::jni::Call j = spi::jni::EnvOf(dsc);
  if (!j.ready()) return MDS_RET_SPIJSECBAD;
  const jfieldID id = spi::jni::FieldId(j.sec, c, f, signature);
  if (id == nullptr || obj == nullptr || value == nullptr) return MDS_RET_SPIJSECBAD;
  (j.env->*Set)(obj, id, *value);
  return MDS_RET_OK;
}

}  // namespace

// Setters of long and double take the value by pointer, the others by value.
#define SPI_JNI_FIELD_PAIR(Name, Type, Signature, SetArg, SetPtr)                                \
  extern "C" int32_t Spi_Jni_Get##Name##Field(MDS_SPI_DSC* dsc, Type* value, jobject obj,      \
                                               int32_t c, int32_t f) {                         \
    return GetField<Type, &JNIEnv::Get##Name##Field>(dsc, value, obj, c, f, Signature);        \
  }                                                                                            \
  extern "C" int32_t Spi_Jni_Set##Name##Field(MDS_SPI_DSC* dsc, SetArg value, jobject obj,     \
                                               int32_t c, int32_t f) {                         \
    return SetField<Type, &JNIEnv::Set##Name##Field>(dsc, SetPtr, obj, c, f, Signature);       \
  }

SPI_JNI_FIELD_PAIR(Boolean, jboolean, "Z", jboolean, &value)
SPI_JNI_FIELD_PAIR(Byte, jbyte, "B", jbyte, &value)
SPI_JNI_FIELD_PAIR(Char, jchar, "C", jchar, &value)
SPI_JNI_FIELD_PAIR(Short, jshort, "S", jshort, &value)
SPI_JNI_FIELD_PAIR(Int, jint, "I", jint, &value)
SPI_JNI_FIELD_PAIR(Long, jlong, "J", const jlong*, value)
SPI_JNI_FIELD_PAIR(Float, jfloat, "F", jfloat, &value)
SPI_JNI_FIELD_PAIR(Double, jdouble, "D", const jdouble*, value)
SPI_JNI_FIELD_PAIR(Object, jobject, nullptr, jobject, &value)

#undef SPI_JNI_FIELD_PAIR
