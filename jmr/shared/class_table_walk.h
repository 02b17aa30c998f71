// The walk both bridges make over their JNI class table: from one list of
// member keys (class index, kind, id), the index of a member within its
// class and within the section's array of its kind, the count of a kind,
// and the SPI_JAVA_CLASS entries that point each class at its own run of
// every array.
//
// A bridge keeps its table (the X-macro list, its member arrays, its
// natives' entry points) beside itself and hands the keys made from it to
// these functions; everything here is constexpr, so an index
// computed from the keys is fixed at compile time and cannot name another
// member. The keys must list each class's members right after the class
// (MembersFollowTheirClass), which the bridge asserts.
#pragma once

#include <jni.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "spi/java_section.h"

namespace jmr::class_walk {

enum class JavaMember : uint8_t { kMethod, kStatic, kField, kNative };

struct MemberKey {
  int32_t cls;
  JavaMember kind;
  std::string_view id;
};

using Keys = std::span<const MemberKey>;

// The position of member `id` among the members of its kind in class
// `cls`; -1 when the class has no such member.
constexpr int32_t IndexInClass(Keys keys, int32_t cls, JavaMember kind, std::string_view id) {
  int32_t n = 0;
  for (const MemberKey& m : keys) {
    if (m.cls != cls || m.kind != kind) continue;
    if (m.id == id) return n;
    ++n;
  }
  return -1;
}

// The position of the member among all members of its kind, class by class:
// its place in the section's array of that kind; -1 when there is none.
constexpr int32_t IndexInTable(Keys keys, int32_t cls, JavaMember kind, std::string_view id) {
  int32_t n = 0;
  for (const MemberKey& m : keys) {
    if (m.kind != kind) continue;
    if (m.cls == cls && m.id == id) return n;
    ++n;
  }
  return -1;
}

// Members of one kind in one class, or in the whole table (cls < 0).
constexpr int32_t MemberCount(Keys keys, int32_t cls, JavaMember kind) {
  int32_t n = 0;
  for (const MemberKey& m : keys) {
    if (m.kind == kind && (cls < 0 || m.cls == cls)) ++n;
  }
  return n;
}

// The first member of a kind of class `cls` in the section's array of that kind.
constexpr int32_t FirstInTable(Keys keys, int32_t cls, JavaMember kind) {
  int32_t n = 0;
  for (const MemberKey& m : keys) {
    if (m.kind != kind) continue;
    if (m.cls >= cls) return n;
    ++n;
  }
  return n;
}

// Members of one class must follow their class directly, or a class's run
// of an array would hold another class's members.
constexpr bool MembersFollowTheirClass(Keys keys) {
  int32_t last = 0;
  for (const MemberKey& m : keys) {
    if (m.cls < last) return false;
    last = m.cls;
  }
  return true;
}

// No two members of one kind in one class share an id, or the second's
// index constant would name the first.
constexpr bool IdsUniqueInClass(Keys keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i].cls == keys[j].cls && keys[i].kind == keys[j].kind && keys[i].id == keys[j].id)
        return false;
    }
  }
  return true;
}

// A bridge's arrays of members, one per kind, in table order; null for a
// kind the table has none of.
struct MemberArrays {
  SPI_JAVA_ID* methods;
  SPI_JAVA_CONST* statics;
  SPI_JAVA_ID* fields;
  const JNINativeMethod* natives;
};

// The run of `kind` members of class `cls` in `all`: null when the class
// has none, as the bind reads a count of 0 as an absent list.
template <typename T>
constexpr T* RunOf(T* all, Keys keys, int32_t cls, JavaMember kind) {
  return MemberCount(keys, cls, kind) == 0 ? nullptr : all + FirstInTable(keys, cls, kind);
}

// The entry of class `cls`: its name and its run of every array.
constexpr SPI_JAVA_CLASS MakeClass(Keys keys, int32_t cls, const char* name,
                                   const MemberArrays& arrays) {
  SPI_JAVA_CLASS c{};
  c.ClassName = name;
  c.MethodCount = MemberCount(keys, cls, JavaMember::kMethod);
  c.Methods = RunOf(arrays.methods, keys, cls, JavaMember::kMethod);
  c.StaticFieldCount = MemberCount(keys, cls, JavaMember::kStatic);
  c.StaticFields = RunOf(arrays.statics, keys, cls, JavaMember::kStatic);
  c.FieldCount = MemberCount(keys, cls, JavaMember::kField);
  c.Fields = RunOf(arrays.fields, keys, cls, JavaMember::kField);
  c.NativeCount = MemberCount(keys, cls, JavaMember::kNative);
  c.Natives = RunOf(arrays.natives, keys, cls, JavaMember::kNative);
  return c;
}

// The section's class list over a bridge's class entries.
template <std::size_t N>
std::array<SPI_JAVA_CLASS*, N> ClassList(SPI_JAVA_CLASS (&classes)[N]) {
  std::array<SPI_JAVA_CLASS*, N> list{};
  for (std::size_t i = 0; i < N; ++i) list[i] = &classes[i];
  return list;
}

}  // namespace jmr::class_walk

// One index constant of a class table: `Id` in namespace `Space::Class`
// is the member's place among its class's members of `kind`. The bridge's
// header expands this for every member of its list, with its own `jcls`
// and `detail::IndexInClass` in scope.
#define JMR_CLASS_WALK_INDEX(Space, Class, Id, kind)                                     \
  namespace Space::Class {                                                               \
  inline constexpr int32_t Id = detail::IndexInClass(jcls::Class, JavaMember::kind, #Id); \
  }

// The classes and String methods the service layer raises and converts
// through hold the places it expects in the table of bridge namespace `ns`.
#define JMR_CLASS_WALK_ASSERT_SERVICE_CLASSES(ns)                                   \
  static_assert(int32_t{ns::jcls::IllegalArgumentException} == SPI_JCLS_ILLEGAL_ARGUMENT); \
  static_assert(int32_t{ns::jcls::IllegalStateException} == SPI_JCLS_ILLEGAL_STATE);       \
  static_assert(int32_t{ns::jcls::OutOfMemoryError} == SPI_JCLS_OUT_OF_MEMORY);            \
  static_assert(int32_t{ns::jcls::String} == SPI_JCLS_STRING);                             \
  static_assert(ns::jmth::String::initBytes == SPI_JSTR_NEW_BYTES);                        \
  static_assert(ns::jmth::String::initBytesCharset == SPI_JSTR_NEW_BYTES_CS);              \
  static_assert(ns::jmth::String::getBytes == SPI_JSTR_GET_BYTES);                         \
  static_assert(ns::jmth::String::getBytesCharset == SPI_JSTR_GET_BYTES_CS)
