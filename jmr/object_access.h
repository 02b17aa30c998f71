// Reads and stores of Java object fields, object creations and array
// stores for a native that runs through the native template: each failure
// ends the native with the step's text ("JMR - JavaSec Invalid" for a null
// object), as NativeCall::Check ends it. The administration natives and
// the row-table natives fill their objects through this one helper.
//
// One thread per call; no C++ exception leaves it.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/class_table.h"
#include "jmr/native_template.h"
#include "jmr/shared/local_ref.h"

namespace jmr {

class ObjectAccess {
 public:
  explicit ObjectAccess(NativeCall& call) : call_(call) {}
  ObjectAccess(const ObjectAccess&) = delete;
  ObjectAccess& operator=(const ObjectAccess&) = delete;

  NativeCall& call() const { return call_; }
  JNIEnv* env() const { return call_.env(); }
  MDS_SPI_DSC* dsc() const { return call_.dsc(); }

  // A JNI service's answer: true below 2, else thrown (see NativeCall::Check).
  bool Check(int32_t rc, const char* step) { return call_.Check(rc, step); }
  // Throws IllegalArgumentException `text`; false.
  bool Refuse(const char* text);

  // A String (the argument, or when null the field `field` of `obj` of
  // class `cls`) as modified UTF-8 into a buffer of capacity + 1 bytes.
  bool GetText(jstring str, jobject obj, int32_t cls, int32_t field, char* buffer,
               int32_t capacity, int16_t* length, const char* step);
  // A String argument that must not be null.
  bool GetArgText(jstring str, char* buffer, int32_t capacity, int16_t* length, const char* step) {
    return GetText(str, nullptr, -1, -1, buffer, capacity, length, step);
  }
  bool GetShort(jobject obj, int32_t cls, int32_t field, jshort* value, const char* step);
  bool GetInt(jobject obj, int32_t cls, int32_t field, jint* value, const char* step);
  bool GetLong(jobject obj, int32_t cls, int32_t field, jlong* value, const char* step);
  // An object field as a local reference (null when the field is null).
  bool GetObject(jobject obj, int32_t cls, int32_t field, LocalRef& value, const char* step);

  bool PutShort(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  bool PutInt(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  bool PutLong(jobject obj, int32_t cls, int32_t field, int64_t value, const char* step);
  bool PutByte(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  bool PutBoolean(jobject obj, int32_t cls, int32_t field, bool value, const char* step);
  // A NUL-terminated modified UTF-8 text; null stores null.
  bool PutText(jobject obj, int32_t cls, int32_t field, const char* text, const char* step);
  bool PutObject(jobject obj, int32_t cls, int32_t field, jobject value, const char* step);
  // Stores `element` at array[index]; the element's reference is dropped.
  bool PutElement(jobject array, int32_t index, LocalRef& element, const char* step);

  // Room for `count` more local references; false with the JVM's exception.
  bool Room(int32_t count);

  // A new object of class `cls` through its first constructor, as a local
  // reference; null with the JVM's exception pending.
  template <typename... Args>
  jobject New(int32_t cls, Args... args) {
    const SPI_JAVA_CLASS* c = JavaSection().ClassList[cls];
    jobject made = env()->NewObject(c->ClassRef, c->Methods[0].MethodId, args...);
    if (made != nullptr && env()->ExceptionCheck()) {
      env()->DeleteLocalRef(made);
      return nullptr;
    }
    return made;
  }

  // The field id the bind resolved for field `field` of class `cls`.
  static jfieldID FieldOf(int32_t cls, int32_t field) {
    return JavaSection().ClassList[cls]->Fields[field].FieldId;
  }

 private:
  NativeCall& call_;
};

}  // namespace jmr
