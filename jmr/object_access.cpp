/*
 * Implements the field reads, field stores and array store that natives use to fill Java objects,
 * each ending the native through NativeCall when it fails. Reads, the array store and Room go
 * through the services in the descriptor's slot table and pass their return code, with the
 * caller's step text, to Check. The scalar and object stores call JNI directly with the field id
 * the bind resolved. They refuse a null object with IllegalArgumentException, and PutText also
 * ends the native when its string cannot be made.
 */
#include "jmr/object_access.h"

#include "spi/return_codes.h"

namespace jmr {

// Returns false so that a bool method can end with return Refuse(...) and pass the thrown state up
// in one step.
bool ObjectAccess::Refuse(const char* text) {
  call_.Throw(jcls::IllegalArgumentException, text);
  return false;
}

bool ObjectAccess::GetText(jstring str, jobject obj, int32_t cls, int32_t field, char* buffer,
                           int32_t capacity, int16_t* length, const char* step) {
  *length = 0;
  return Check(dsc()->Slots.Spi_Jni_GetStringUtf(dsc(), str, obj, buffer, cls, field, length,
                                                 capacity),
               step);
}

bool ObjectAccess::GetShort(jobject obj, int32_t cls, int32_t field, jshort* value,
                            const char* step) {
  return Check(dsc()->Slots.Spi_Jni_GetShortField(dsc(), value, obj, cls, field), step);
}

bool ObjectAccess::GetInt(jobject obj, int32_t cls, int32_t field, jint* value,
                          const char* step) {
  return Check(dsc()->Slots.Spi_Jni_GetIntField(dsc(), value, obj, cls, field), step);
}

bool ObjectAccess::GetLong(jobject obj, int32_t cls, int32_t field, jlong* value,
                           const char* step) {
  return Check(dsc()->Slots.Spi_Jni_GetLongField(dsc(), value, obj, cls, field), step);
}

bool ObjectAccess::GetObject(jobject obj, int32_t cls, int32_t field, LocalRef& value,
                             const char* step) {
  jobject got = nullptr;
  const int32_t rc = dsc()->Slots.Spi_Jni_GetObjectField(dsc(), &got, obj, cls, field);
  // The reference is handed to value before the code is checked, so value owns whatever the
  // service returned, whether the call worked or not; a null field leaves value empty.
  value.reset(got);
  return Check(rc, step);
}

// The stores below fill objects the natives hold or have just made, into
// fields whose ids and types the bind resolved from the class table: they
// go to JNI directly, since the services' per-call checks (the
// environment, the signature) would repeat on every field of every column
// or list entry what the bind has settled once.
bool ObjectAccess::PutShort(jobject obj, int32_t cls, int32_t field, int32_t value,
                            [[maybe_unused]] const char* step) {
  // Only a null object is caught here; the step text is not used on this path.
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetShortField(obj, FieldOf(cls, field), static_cast<jshort>(value));
  return true;
}

bool ObjectAccess::PutInt(jobject obj, int32_t cls, int32_t field, int32_t value,
                          [[maybe_unused]] const char* step) {
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetIntField(obj, FieldOf(cls, field), value);
  return true;
}

bool ObjectAccess::PutLong(jobject obj, int32_t cls, int32_t field, int64_t value,
                           [[maybe_unused]] const char* step) {
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetLongField(obj, FieldOf(cls, field), static_cast<jlong>(value));
  return true;
}

bool ObjectAccess::PutByte(jobject obj, int32_t cls, int32_t field, int32_t value,
                           [[maybe_unused]] const char* step) {
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetByteField(obj, FieldOf(cls, field), static_cast<jbyte>(value));
  return true;
}

bool ObjectAccess::PutBoolean(jobject obj, int32_t cls, int32_t field, bool value,
                              [[maybe_unused]] const char* step) {
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetBooleanField(obj, FieldOf(cls, field), value ? JNI_TRUE : JNI_FALSE);
  return true;
}

bool ObjectAccess::PutText(jobject obj, int32_t cls, int32_t field, const char* text,
                           const char* step) {
  // A null text goes the object path, which still refuses a null obj, so the field is stored as
  // null rather than as an empty string.
  if (text == nullptr) return PutObject(obj, cls, field, nullptr, step);
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  const jstring made = env()->NewStringUTF(text);
  // A failed string creation is reported as MDS_RET_SPIJNIEXCP, so Check ends the native with this
  // step's text.
  if (made == nullptr) return Check(MDS_RET_SPIJNIEXCP, step);
  env()->SetObjectField(obj, FieldOf(cls, field), made);
  // The string's local reference is dropped once the field holds it, so filling many text fields
  // does not use up the local-reference room.
  env()->DeleteLocalRef(made);
  return true;
}

bool ObjectAccess::PutObject(jobject obj, int32_t cls, int32_t field, jobject value,
                             [[maybe_unused]] const char* step) {
  if (obj == nullptr) return Refuse(kJavaSecInvalid);
  env()->SetObjectField(obj, FieldOf(cls, field), value);
  return true;
}

bool ObjectAccess::PutElement(jobject array, int32_t index, LocalRef& element,
                              const char* step) {
  int32_t rc = dsc()->Slots.Spi_Jni_SetObjectArrayElement(
      dsc(), static_cast<jobjectArray>(array), element.get(), index);
  // The element's reference is dropped whether or not the store worked.
  element.reset(nullptr);
  // A success code from the service while an exception is pending still counts as a failure, so
  // Check ends the native.
  if (rc < 2 && env()->ExceptionCheck()) rc = MDS_RET_SPIJNIEXCP;
  return Check(rc, step);
}

bool ObjectAccess::Room(int32_t count) {
  // As with Check, codes below 2 count as success.
  return dsc()->Slots.Spi_Jni_EnsureLocalCapacity(dsc(), count) < 2;
}

}  // namespace jmr
