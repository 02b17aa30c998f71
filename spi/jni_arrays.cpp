// Slots 60 to 68: array lengths, short and int regions, byte arrays read
// into and made from the caller's buffers, and object-array elements.
#include "spi/jni_call.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

using spi::jni::Call;
using spi::jni::EnvOf;
using spi::jni::LocalRef;

// One region call; JNI reports a range outside the array as a pending
// ArrayIndexOutOfBoundsException (81).
template <typename Array, typename Unit, void (JNIEnv::*Region)(Array, jsize, jsize, Unit*)>
int32_t MoveRegion(MDS_SPI_DSC* dsc, Array array, Unit* buffer, int32_t start, int32_t count) {
  // A null buffer is refused only when count is positive; a count of zero or below still reaches
  // JNI, which copies nothing for zero and reports a negative count as a pending
  // ArrayIndexOutOfBoundsException, so the negativeCount case answers 81 rather than 80.
  const Call j = EnvOf(dsc);
  if (!j.ready() || array == nullptr || (buffer == nullptr && count > 0)) {
    return MDS_RET_SPIJSECBAD;
  }
  (j.env->*Region)(array, start, count, buffer);
  // The region calls return nothing, so a pending exception is the only sign of a bad range; it is
  // left pending for the caller to inspect or clear.
  return j.env->ExceptionCheck() ? MDS_RET_SPIJNIEXCP : MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Spi_Jni_GetArrayLength(MDS_SPI_DSC* dsc, jarray array) {
  const Call j = EnvOf(dsc);
  // Without an environment or with a null array the answer is 0, the same as for an empty array,
  // so a caller cannot tell these apart from the length alone.
  if (!j.ready() || array == nullptr) return 0;
  return j.env->GetArrayLength(array);
}

extern "C" int32_t Spi_Jni_GetShortArrayRegion(MDS_SPI_DSC* dsc, jshortArray array,
                                               jshort* buffer, int32_t start, int32_t count) {
  // Each of the four region slots instantiates MoveRegion with the JNIEnv member for its element
  // type; the set slots use a const unit so the caller's buffer is only read.
  return MoveRegion<jshortArray, jshort, &JNIEnv::GetShortArrayRegion>(dsc, array, buffer, start,
                                                                       count);
}

extern "C" int32_t Spi_Jni_SetShortArrayRegion(MDS_SPI_DSC* dsc, jshortArray array,
                                               const jshort* buffer, int32_t start,
                                               int32_t count) {
  return MoveRegion<jshortArray, const jshort, &JNIEnv::SetShortArrayRegion>(dsc, array, buffer,
                                                                             start, count);
}

extern "C" int32_t Spi_Jni_GetIntArrayRegion(MDS_SPI_DSC* dsc, jintArray array, jint* buffer,
                                             int32_t start, int32_t count) {
  return MoveRegion<jintArray, jint, &JNIEnv::GetIntArrayRegion>(dsc, array, buffer, start, count);
}

extern "C" int32_t Spi_Jni_SetIntArrayRegion(MDS_SPI_DSC* dsc, jintArray array, const jint* buffer,
                                             int32_t start, int32_t count) {
  return MoveRegion<jintArray, const jint, &JNIEnv::SetIntArrayRegion>(dsc, array, buffer, start,
                                                                       count);
}

// Reads the given array, or the one in field (c, f) of obj (deleted again).
extern "C" int32_t Spi_Jni_GetByteArray(MDS_SPI_DSC* dsc, jbyteArray array, jobject obj,
                                        uint8_t* buffer, int32_t c, int32_t f, int32_t* length,
                                        int32_t capacity) {
  const Call j = EnvOf(dsc);
  // *length is set to 0 only after these checks, so on every later return except success the
  // caller sees 0.
  if (!j.ready() || buffer == nullptr || length == nullptr) return MDS_RET_SPIJSECBAD;
  *length = 0;
  if (capacity < 0) return MDS_RET_SPINTVMAXLEN;
  // Only the reference read from the field is put here, so a caller's own array is never deleted,
  // while the field's reference is deleted on every return.
  LocalRef<jbyteArray> owned(j.env);
  if (array == nullptr) {
    // The field must be declared "[B"; a field of another type, such as Holder's text field,
    // yields no id and the call answers 80.
    const jfieldID id = spi::jni::FieldId(j.sec, c, f, spi::jni::kByteArraySignature);
    if (id == nullptr || obj == nullptr) return MDS_RET_SPIJSECBAD;
    owned.reset(static_cast<jbyteArray>(j.env->GetObjectField(obj, id)));
    array = owned.get();
    // A null field value is a warning, not an error, and leaves *length at 0.
    if (array == nullptr) return MDS_RET_WARN;
  }
  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  const jsize n = j.env->GetArrayLength(array);
  // The array must fit whole, with no room kept for a terminator: a 4-byte array needs a capacity
  // of at least 4, and with 3 the call answers MDS_RET_SPINTVMAXLEN and writes nothing to the
  // buffer.
  if (n > capacity) return MDS_RET_SPINTVMAXLEN;
  // An empty array skips the copy and succeeds with *length 0, even when the capacity is 0.
  if (n > 0) {
    j.env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(buffer));
    if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  }
  *length = n;
  return MDS_RET_OK;
}

// Hands the new array out through `array` when given and into field (c, f)
// of obj when obj is given; deleted when only the field keeps it.
extern "C" int32_t Spi_Jni_NewByteArray(MDS_SPI_DSC* dsc, jbyteArray* array, jobject obj,
                                        const uint8_t* bytes, int32_t c, int32_t f,
                                        int32_t length) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return MDS_RET_SPIJSECBAD;
  // The out pointer is cleared first, so every failing return leaves it null rather than holding a
  // stale array.
  if (array != nullptr) *array = nullptr;
  jfieldID id = nullptr;
  // The field is resolved before anything is allocated, so a bad (c, f) fails with 80 and creates
  // no array; c and f are ignored when obj is null.
  if (obj != nullptr) {
    id = spi::jni::FieldId(j.sec, c, f, spi::jni::kByteArraySignature);
    if (id == nullptr) return MDS_RET_SPIJSECBAD;
  }
  if (length < 0 || (bytes == nullptr && length > 0)) return MDS_RET_SPIJSECBAD;

  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  // made deletes the local reference on every return unless it is released, so repeated calls that
  // only store into a field do not pile up local references.
  LocalRef<jbyteArray> made(j.env, j.env->NewByteArray(length));
  if (made.get() == nullptr || j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (length > 0) {
    j.env->SetByteArrayRegion(made.get(), 0, length, reinterpret_cast<const jbyte*>(bytes));
    if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  }
  if (obj != nullptr) j.env->SetObjectField(obj, id, made.get());
  // release hands the local reference to the caller, who then owns it; when both obj and array are
  // given, the field is stored before the hand-out.
  if (array != nullptr) *array = made.release();
  return MDS_RET_OK;
}

extern "C" jobject Spi_Jni_GetObjectArrayElement(MDS_SPI_DSC* dsc, jobjectArray array,
                                                 int32_t index) {
  const Call j = EnvOf(dsc);
  if (!j.ready() || array == nullptr) return nullptr;
  // An index outside the array returns null with an ArrayIndexOutOfBoundsException pending, the
  // same return as a null element, so only the pending exception tells the two apart.
  return j.env->GetObjectArrayElement(array, index);
}

extern "C" int32_t Spi_Jni_SetObjectArrayElement(MDS_SPI_DSC* dsc, jobjectArray array,
                                                 jobject value, int32_t index) {
  const Call j = EnvOf(dsc);
  // Unlike the other slots here, which answer 80 whenever no environment is ready, this one
  // answers 80 without a VM and 81 without an environment.
  if (!j.ready()) return j.noEnvCode();
  if (array == nullptr) return MDS_RET_SPIJSECBAD;
  // An index outside the array, or a value the array's element type cannot hold
  // (ArrayStoreException), leaves an exception pending and the call answers 81.
  j.env->SetObjectArrayElement(array, index, value);
  return j.env->ExceptionCheck() ? MDS_RET_SPIJNIEXCP : MDS_RET_OK;
}
