// What the administration natives (containers, table sets, tables, keys,
// indexes and the lists) share: entering their instance with a record on
// the stack, the MDSInstance object that class-level natives report into
// and build their objects for, the store's control handle, the blocks the
// store hands out (freed with free() on every path), and the Java field
// access of jmr/object_access.h.
//
// One thread per call; no C++ exception leaves the natives (GuardNative).
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "jmr/class_table.h"
#include "jmr/native_template.h"
#include "jmr/object_access.h"
#include "jmr/shared/local_ref.h"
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

// The NativeCall that an AdminCall's ObjectAccess works on, made first.
struct AdminCallBase {
  AdminCallBase(JNIEnv* env, jobject self, const NativeRow& row) : native(env, self, row) {}
  NativeCall native;
};

class AdminCall : private AdminCallBase, public ObjectAccess {
 public:
  // `self` is the object of a create or drop, the class of a class-level
  // native.
  AdminCall(JNIEnv* env, jobject self, const NativeRow& row, bool classLevel)
      : AdminCallBase(env, self, row),
        ObjectAccess(native),
        owner_(native.dsc()),
        classLevel_(classLevel) {}

  // Resolves the instance token and enters the instance beside other
  // administration natives. False when the native ends here (thrown).
  bool Enter(jint token);

  MDS_CTL_HDL* ctl() const { return native.Instance()->ctlHdl; }
  // A local reference of the instance's MDSInstance (null once collected).
  jobject instanceObject() const { return owner_.get(); }

  template <typename Fn>
  Fn Slot(int position) const {
    return reinterpret_cast<Fn>(ctl()->slots[position]);
  }

  // The store call; the outcome as the template ends it.
  template <typename StoreCall>
  Outcome Run(StoreCall&& store) {
    return native.Run(std::forward<StoreCall>(store));
  }

  // The creation-time text; a time that cannot be broken down leaves the
  // field as it is.
  bool PutTime(jobject obj, int32_t cls, int32_t field, int64_t seconds, const char* step);

  // Null into the mdsDiag of `obj` of class `cls` (a new object of a
  // describe).
  bool ClearDiag(jobject obj, int32_t cls, int32_t field) {
    return PutObject(obj, cls, field, nullptr, kJavaSecInvalid);
  }

 private:
  LocalRef owner_;
  bool classLevel_;
};

}  // namespace jmr
