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

#include "spi/java_section.h"

namespace jmr {

enum class JavaMember : uint8_t { kMethod, kStatic, kField, kNative };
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

struct MemberKey {
  int32_t cls;
  JavaMember kind;
  std::string_view id;
};

inline constexpr MemberKey kMemberKeys[] = {
#define JMR_METHOD(Class, Id, name, signature) {jcls::Class, JavaMember::kMethod, #Id},
#define JMR_STATIC(Class, name, signature, value) {jcls::Class, JavaMember::kStatic, #name},
#define JMR_FIELD(Class, name, signature) {jcls::Class, JavaMember::kField, #name},
#define JMR_NATIVE(Class, name, signature, binding, entry) {jcls::Class, JavaMember::kNative, #name},
#include "jmr/class_table_x.h"
};

// The position of member `id` among the members of its kind in class
// `cls`; -1 when the class has no such member.
constexpr int32_t IndexInClass(int32_t cls, JavaMember kind, std::string_view id) {
  int32_t n = 0;
  for (const MemberKey& m : kMemberKeys) {
    if (m.cls != cls || m.kind != kind) continue;
    if (m.id == id) return n;
    ++n;
  }
  return -1;
}

// The position of the member among all members of its kind, class by class:
// its place in the section's arrays of that kind.
constexpr int32_t IndexInTable(int32_t cls, JavaMember kind, std::string_view id) {
  int32_t n = 0;
  for (const MemberKey& m : kMemberKeys) {
    if (m.kind != kind) continue;
    if (m.cls == cls && m.id == id) return n;
    ++n;
  }
  return -1;
}

}  // namespace detail

// Members of one kind in one class, or in the whole table (cls < 0).
constexpr int32_t MemberCount(int32_t cls, JavaMember kind) {
  int32_t n = 0;
  for (const detail::MemberKey& m : detail::kMemberKeys) {
    if (m.kind == kind && (cls < 0 || m.cls == cls)) ++n;
  }
  return n;
}
// The first member of a kind of class `cls` in the section's array of that kind.
constexpr int32_t FirstInTable(int32_t cls, JavaMember kind) {
  int32_t n = 0;
  for (const detail::MemberKey& m : detail::kMemberKeys) {
    if (m.kind != kind) continue;
    if (m.cls >= cls) return n;
    ++n;
  }
  return n;
}

// Member indexes, one namespace per class and kind.
#define JMR_METHOD(Class, Id, name, signature)                                          \
  namespace jmth::Class {                                                               \
  inline constexpr int32_t Id = detail::IndexInClass(jcls::Class, JavaMember::kMethod, #Id); \
  }
#define JMR_STATIC(Class, name, signature, value)                                           \
  namespace jsta::Class {                                                                   \
  inline constexpr int32_t name = detail::IndexInClass(jcls::Class, JavaMember::kStatic, #name); \
  }
#define JMR_FIELD(Class, name, signature)                                                  \
  namespace jfld::Class {                                                                  \
  inline constexpr int32_t name = detail::IndexInClass(jcls::Class, JavaMember::kField, #name); \
  }
#define JMR_NATIVE(Class, name, signature, binding, entry)                                  \
  namespace jnat::Class {                                                                   \
  inline constexpr int32_t name = detail::IndexInClass(jcls::Class, JavaMember::kNative, #name); \
  }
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
