// The build's SPI_JAVA_SECTION, made from the class table list: one array
// per member kind holds the members of every class in table order, and each
// class entry points at its own run of each array.
#include "jnr/class_table.h"

#include <array>
#include <iterator>

#include "jnr/native_entry.h"
#include "jnr/natives.h"

namespace {

using jnr::JavaMember;
using jnr::MemberCount;

constexpr bool MembersFollowTheirClass() {
  int32_t last = 0;
  for (const jnr::detail::MemberKey& m : jnr::detail::kMemberKeys) {
    if (m.cls < last) return false;
    last = m.cls;
  }
  return true;
}
static_assert(MembersFollowTheirClass());

static_assert(jnr::kClassCount == 15);
static_assert(jnr::kNativeCount == 26);
static_assert(MemberCount(-1, JavaMember::kNative) == 26, "only the adaptor has natives");
static_assert(MemberCount(jnr::jcls::NDSAdaptor, JavaMember::kField) == 16);
static_assert(int32_t{jnr::jcls::MDSException} == 14);

// The service layer raises its own exceptions by these class indexes and
// converts strings through the String entry's methods.
static_assert(int32_t{jnr::jcls::IllegalArgumentException} == SPI_JCLS_ILLEGAL_ARGUMENT);
static_assert(int32_t{jnr::jcls::IllegalStateException} == SPI_JCLS_ILLEGAL_STATE);
static_assert(int32_t{jnr::jcls::OutOfMemoryError} == SPI_JCLS_OUT_OF_MEMORY);
static_assert(int32_t{jnr::jcls::String} == SPI_JCLS_STRING);
static_assert(jnr::jmth::String::initBytes == SPI_JSTR_NEW_BYTES);
static_assert(jnr::jmth::String::initBytesCharset == SPI_JSTR_NEW_BYTES_CS);
static_assert(jnr::jmth::String::getBytes == SPI_JSTR_GET_BYTES);
static_assert(jnr::jmth::String::getBytesCharset == SPI_JSTR_GET_BYTES_CS);

SPI_JAVA_ID g_methods[] = {
#define JNR_METHOD(Class, Id, name, signature) {{}, name, signature},
#include "jnr/class_table_x.h"
};

SPI_JAVA_ID g_fields[] = {
#define JNR_FIELD(Class, name, signature) {{}, #name, signature},
#include "jnr/class_table_x.h"
};

const JNINativeMethod g_natives[] = {
#define JNR_NATIVE(Class, name, signature, entry)                                    \
  {const_cast<char*>(#name), const_cast<char*>(signature),                          \
   jnr::NativeEntry<signature, jnr::jnat::Class::name>(entry)},
#include "jnr/class_table_x.h"
};

constexpr const char* kNativeNames[] = {
#define JNR_NATIVE(Class, name, signature, entry) #name,
#include "jnr/class_table_x.h"
};

template <typename T>
constexpr T* RunOf(T* all, int32_t cls, JavaMember kind) {
  return MemberCount(cls, kind) == 0 ? nullptr : all + jnr::FirstInTable(cls, kind);
}

SPI_JAVA_CLASS MakeClass(int32_t cls, const char* name) {
  SPI_JAVA_CLASS c{};
  c.ClassName = name;
  c.MethodCount = MemberCount(cls, JavaMember::kMethod);
  c.Methods = RunOf(g_methods, cls, JavaMember::kMethod);
  c.FieldCount = MemberCount(cls, JavaMember::kField);
  c.Fields = RunOf(g_fields, cls, JavaMember::kField);
  c.NativeCount = MemberCount(cls, JavaMember::kNative);
  c.Natives = RunOf(g_natives, cls, JavaMember::kNative);
  return c;
}

SPI_JAVA_CLASS g_classes[] = {
#define JNR_CLASS(Id, name) MakeClass(jnr::jcls::Id, name),
#include "jnr/class_table_x.h"
};

std::array<SPI_JAVA_CLASS*, jnr::kClassCount> MakeClassList() {
  std::array<SPI_JAVA_CLASS*, jnr::kClassCount> list{};
  for (int32_t i = 0; i < jnr::kClassCount; ++i) list[i] = &g_classes[i];
  return list;
}
std::array<SPI_JAVA_CLASS*, jnr::kClassCount> g_classList = MakeClassList();

SPI_JAVA_SECTION g_section = {nullptr, 1, jnr::kClassCount, g_classList.data()};

}  // namespace

namespace jnr {

SPI_JAVA_SECTION& JavaSection() { return g_section; }

void SetAdaptorClassName(const char* jniName) { g_classes[jcls::NDSAdaptor].ClassName = jniName; }

const char* NativeName(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(std::size(kNativeNames))) return "";
  return kNativeNames[n];
}

}  // namespace jnr
