// The bridge's SPI_JAVA_SECTION, built from the class table list: one array
// per member kind holds the members of every class in table order, and each
// class entry points at its own run of each array.
#include "jmr/class_table.h"

#include <array>
#include <iterator>

#include "jmr/native_entry.h"
#include "jmr/natives.h"

// Members of one class must follow their class directly, or a class's run
// of an array would hold another class's members.
namespace {

constexpr bool MembersFollowTheirClass() {
  int32_t last = 0;
  for (const jmr::detail::MemberKey& m : jmr::detail::kMemberKeys) {
    if (m.cls < last) return false;
    last = m.cls;
  }
  return true;
}
static_assert(MembersFollowTheirClass());

constexpr bool IdsUniqueInClass() {
  const auto& keys = jmr::detail::kMemberKeys;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    for (std::size_t j = i + 1; j < std::size(keys); ++j) {
      if (keys[i].cls == keys[j].cls && keys[i].kind == keys[j].kind && keys[i].id == keys[j].id)
        return false;
    }
  }
  return true;
}
static_assert(IdsUniqueInClass());

using jmr::JavaMember;
using jmr::MemberCount;
static_assert(jmr::kClassCount == 38);
static_assert(MemberCount(-1, JavaMember::kField) == 361);
static_assert(MemberCount(-1, JavaMember::kNative) == 94);
static_assert(MemberCount(-1, JavaMember::kStatic) == 51);  // 50 shorts and catSet
static_assert(MemberCount(-1, JavaMember::kMethod) == 47);

// The service layer raises its exceptions by these class indexes and
// converts strings through the String entry's methods.
static_assert(int32_t{jmr::jcls::IllegalArgumentException} == SPI_JCLS_ILLEGAL_ARGUMENT);
static_assert(int32_t{jmr::jcls::IllegalStateException} == SPI_JCLS_ILLEGAL_STATE);
static_assert(int32_t{jmr::jcls::OutOfMemoryError} == SPI_JCLS_OUT_OF_MEMORY);
static_assert(int32_t{jmr::jcls::String} == SPI_JCLS_STRING);
static_assert(jmr::jmth::String::initBytes == SPI_JSTR_NEW_BYTES);
static_assert(jmr::jmth::String::initBytesCharset == SPI_JSTR_NEW_BYTES_CS);
static_assert(jmr::jmth::String::getBytes == SPI_JSTR_GET_BYTES);
static_assert(jmr::jmth::String::getBytesCharset == SPI_JSTR_GET_BYTES_CS);

// Written by the bind (ids) and by the load (the version constants).
SPI_JAVA_ID g_methods[] = {
#define JMR_METHOD(Class, Id, name, signature) {{}, name, signature},
#include "jmr/class_table_x.h"
};

SPI_JAVA_CONST g_statics[] = {
#define JMR_STATIC(Class, name, signature, value) {nullptr, value, #name, signature},
#include "jmr/class_table_x.h"
};

SPI_JAVA_ID g_fields[] = {
#define JMR_FIELD(Class, name, signature) {{}, #name, signature},
#include "jmr/class_table_x.h"
};

const JNINativeMethod g_natives[] = {
#define JMR_NATIVE(Class, name, signature, binding, entry)                                  \
  {const_cast<char*>(#name), const_cast<char*>(signature),                                 \
   jmr::NativeEntry<signature, binding,                                                     \
                    jmr::detail::IndexInTable(jmr::jcls::Class, JavaMember::kNative, #name)>( \
       entry)},
#include "jmr/class_table_x.h"
};

constexpr const char* kNativeNames[] = {
#define JMR_NATIVE(Class, name, signature, binding, entry) #Class "." #name,
#include "jmr/class_table_x.h"
};

constexpr jmr::NativeBinding kNativeBindings[] = {
#define JMR_NATIVE(Class, name, signature, binding, entry) binding,
#include "jmr/class_table_x.h"
};

// A run of `kind` members of class `cls` in the array `all`: null when the
// class has none, as the bind reads a count of 0 as an absent list.
template <typename T>
constexpr T* RunOf(T* all, int32_t cls, JavaMember kind) {
  return MemberCount(cls, kind) == 0 ? nullptr : all + jmr::FirstInTable(cls, kind);
}

SPI_JAVA_CLASS MakeClass(int32_t cls, const char* name) {
  SPI_JAVA_CLASS c{};
  c.ClassName = name;
  c.MethodCount = MemberCount(cls, JavaMember::kMethod);
  c.Methods = RunOf(g_methods, cls, JavaMember::kMethod);
  c.StaticFieldCount = MemberCount(cls, JavaMember::kStatic);
  c.StaticFields = RunOf(g_statics, cls, JavaMember::kStatic);
  c.FieldCount = MemberCount(cls, JavaMember::kField);
  c.Fields = RunOf(g_fields, cls, JavaMember::kField);
  c.NativeCount = MemberCount(cls, JavaMember::kNative);
  c.Natives = RunOf(g_natives, cls, JavaMember::kNative);
  return c;
}

SPI_JAVA_CLASS g_classes[] = {
#define JMR_CLASS(Id, name) MakeClass(jmr::jcls::Id, name),
#include "jmr/class_table_x.h"
};

std::array<SPI_JAVA_CLASS*, jmr::kClassCount> MakeClassList() {
  std::array<SPI_JAVA_CLASS*, jmr::kClassCount> list{};
  for (int32_t i = 0; i < jmr::kClassCount; ++i) list[i] = &g_classes[i];
  return list;
}
std::array<SPI_JAVA_CLASS*, jmr::kClassCount> g_classList = MakeClassList();

SPI_JAVA_SECTION g_section = {nullptr, 1, jmr::kClassCount, g_classList.data()};

}  // namespace

namespace jmr {

SPI_JAVA_SECTION& JavaSection() { return g_section; }

SPI_JAVA_CONST* StaticConstants(int32_t cls) {
  if (cls < 0 || cls >= kClassCount) return nullptr;
  return g_classes[cls].StaticFields;
}

NativeBinding NativeBindingOf(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(std::size(kNativeBindings))) return NativeBinding::kInstance;
  return kNativeBindings[n];
}

const char* NativeQualifiedName(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(std::size(kNativeNames))) return "";
  return kNativeNames[n];
}

}  // namespace jmr
