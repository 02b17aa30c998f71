// What the administration natives (containers, table sets, tables, keys,
// indexes and the lists) share: entering their instance with a record on
// the stack, the MDSInstance object that class-level natives report into
// and build their objects for, the store's control handle, the blocks the
// store hands out (freed with free() on every path), and the Java field
// reads, stores and object creations whose failures end a native with the
// step's text ("JMR - JavaSec Invalid" for a null object).
//
// One thread per call; no C++ exception leaves the natives (GuardNative).
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "jmr/class_table.h"
#include "jmr/local_ref.h"
#include "jmr/native_template.h"
#include "mds/storage/mds_ctl_hdl.h"

namespace jmr {

// The diagnostic's operation ids of the administration natives.
enum AdminOperation : int32_t {
  kMadmCreate = 1,
  kMadmDrop = 2,
  kMadmDescribe = 3,
  kMadmList = 4,
};

// A describe, list or table-input block of the store: one heap block.
struct StoreBlockFree {
  void operator()(void* block) const noexcept { std::free(block); }
};
template <typename Block>
using StoreBlock = std::unique_ptr<Block, StoreBlockFree>;

// The row of an administration native. Class-level natives (describe and
// list) report into MDSInstance.mdsDiag; create and drop into the object
// of `diagClass` they run for.
constexpr NativeRow AdminRow(const char* invalidRefHdl, uint32_t area, int32_t classId,
                             int32_t operation, std::span<const int32_t> states,
                             bool outOfMemoryOn800, int32_t notFoundCode, int32_t diagClass,
                             int32_t diagField) {
  const bool classLevel = classId < 0;
  return {.block = BlockKind::kInstance,
          .busy = Busy::kShared,
          .missingBlockText = invalidRefHdl,
          .area = area,
          .classId = classId,
          .operation = operation,
          .stateCodes = states,
          .outOfMemoryOn800 = outOfMemoryOn800,
          .notFoundCode = notFoundCode,
          .stackRecord = true,
          .diagClass = classLevel ? static_cast<int32_t>(jcls::MDSInstance) : diagClass,
          .diagField = classLevel ? jfld::MDSInstance::mdsDiag : diagField};
}

class AdminCall {
 public:
  // `self` is the object of a create or drop, the class of a class-level
  // native.
  AdminCall(JNIEnv* env, jobject self, const NativeRow& row, bool classLevel)
      : call_(env, self, row), owner_(call_.dsc()), classLevel_(classLevel) {}

  // Resolves the instance token and enters the instance beside other
  // administration natives. False when the native ends here (thrown).
  bool Enter(jint token);

  NativeCall& call() { return call_; }
  JNIEnv* env() const { return call_.env(); }
  MDS_SPI_DSC* dsc() const { return call_.dsc(); }
  MDS_CTL_HDL* ctl() const { return call_.Instance()->ctlHdl; }
  // A local reference of the instance's MDSInstance (null once collected).
  jobject instanceObject() const { return owner_.get(); }

  template <typename Fn>
  Fn Slot(int position) const {
    return reinterpret_cast<Fn>(ctl()->slots[position]);
  }

  // The store call; the outcome as the template ends it.
  template <typename StoreCall>
  Outcome Run(StoreCall&& store) {
    return call_.Run(std::forward<StoreCall>(store));
  }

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
  // An object field as a local reference (null when the field is null).
  bool GetObject(jobject obj, int32_t cls, int32_t field, LocalRef& value, const char* step);

  bool PutShort(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  bool PutInt(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  bool PutByte(jobject obj, int32_t cls, int32_t field, int32_t value, const char* step);
  // A NUL-terminated modified UTF-8 text; null stores null.
  bool PutText(jobject obj, int32_t cls, int32_t field, const char* text, const char* step);
  bool PutObject(jobject obj, int32_t cls, int32_t field, jobject value, const char* step);
  // The creation-time text; a time that cannot be broken down leaves the
  // field as it is.
  bool PutTime(jobject obj, int32_t cls, int32_t field, int64_t seconds, const char* step);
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

  // Null into the mdsDiag of `obj` of class `cls` (a new object of a
  // describe).
  bool ClearDiag(jobject obj, int32_t cls, int32_t field) {
    return PutObject(obj, cls, field, nullptr, kJavaSecInvalid);
  }

 private:
  static jfieldID FieldOf(int32_t cls, int32_t field);

  NativeCall call_;
  LocalRef owner_;
  bool classLevel_;
};

}  // namespace jmr
