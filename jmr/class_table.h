// The store bridge's JNI class table, as index constants and as the
// SPI_JAVA_SECTION that MDS_Spi_Bind resolves.
//
// Both are made from the one list in jmr/class_table.inc, so an index can
// only name the member it was made from:
//   jcls::MDSInstance                 class index (4)
//   jmth::MDSTableRef::initWithSource cached method index within its class
//   jsta::MDSInstance::mdsVerId       static constant index within its class
//   jfld::MDSInstance::ordLocSet      instance field index within its class
//   jnat::MDSInstance::initialize     native index within its class
// The services of the vector take (class index, field index) pairs of these.
//
// The section is process-wide static data of the bridge: the bind writes the
// class references and ids into it at load, the unbind clears them, and the
// natives only read it in between.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string_view>

#include "jmr/shared/class_table_walk.h"
#include "spi/java_section.h"

namespace jmr {

using class_walk::JavaMember;
enum class NativeBinding : uint8_t { kInstance, kStatic };

// Class indexes, in table order.
namespace jcls {
enum : int32_t {
#define JMR_CLASS(Id, name) Id,
#include "jmr/class_table_x.h"
  kCount
};
}  // namespace jcls

namespace detail {

inline constexpr class_walk::MemberKey kMemberKeys[] = {
#define JMR_METHOD(Class, Id, name, signature) {jcls::Class, JavaMember::kMethod, #Id},
#define JMR_STATIC(Class, name, signature, value) {jcls::Class, JavaMember::kStatic, #name},
#define JMR_FIELD(Class, name, signature) {jcls::Class, JavaMember::kField, #name},
#define JMR_NATIVE(Class, name, signature, binding, entry) {jcls::Class, JavaMember::kNative, #name},
#include "jmr/class_table_x.h"
};

constexpr int32_t IndexInClass(int32_t cls, JavaMember kind, std::string_view id) {
  return class_walk::IndexInClass(kMemberKeys, cls, kind, id);
}
constexpr int32_t IndexInTable(int32_t cls, JavaMember kind, std::string_view id) {
  return class_walk::IndexInTable(kMemberKeys, cls, kind, id);
}

}  // namespace detail

// Members of one kind in one class, or in the whole table (cls < 0).
constexpr int32_t MemberCount(int32_t cls, JavaMember kind) {
  return class_walk::MemberCount(detail::kMemberKeys, cls, kind);
}

// Member indexes, one namespace per class and kind.
#define JMR_METHOD(Class, Id, name, signature) JMR_CLASS_WALK_INDEX(jmth, Class, Id, kMethod)
#define JMR_STATIC(Class, name, signature, value) JMR_CLASS_WALK_INDEX(jsta, Class, name, kStatic)
#define JMR_FIELD(Class, name, signature) JMR_CLASS_WALK_INDEX(jfld, Class, name, kField)
#define JMR_NATIVE(Class, name, signature, binding, entry) \
  JMR_CLASS_WALK_INDEX(jnat, Class, name, kNative)
#include "jmr/class_table_x.h"

inline constexpr int32_t kClassCount = jcls::kCount;

// The bridge's Java section: JavaVm null until load, the word 1, the 38
// classes.
SPI_JAVA_SECTION& JavaSection();

// The static constant entries of class `cls` (the bind writes their values;
// load puts the version word's halves into MDSInstance's first two).
SPI_JAVA_CONST* StaticConstants(int32_t cls);

// Whether native n of the whole table is a class-level (static) native.
NativeBinding NativeBindingOf(int32_t n);

// "MDSInstance.initialize" for native n of the whole table (0 to 93), in
// registration order; for messages.
const char* NativeQualifiedName(int32_t n);

}  // namespace jmr
