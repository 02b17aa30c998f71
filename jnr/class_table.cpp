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

namespace walk = jmr::class_walk;

static_assert(walk::MembersFollowTheirClass(jnr::detail::kMemberKeys));
static_assert(jnr::kClassCount == 15);
static_assert(jnr::kNativeCount == 26);
static_assert(MemberCount(-1, JavaMember::kNative) == 26, "only the adaptor has natives");
static_assert(MemberCount(jnr::jcls::NDSAdaptor, JavaMember::kField) == 16);
static_assert(int32_t{jnr::jcls::MDSException} == 14);

// The service layer raises its own exceptions by these class indexes and
// converts strings through the String entry's methods.
JMR_CLASS_WALK_ASSERT_SERVICE_CLASSES(jnr);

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

constexpr walk::MemberArrays kArrays = {g_methods, nullptr, g_fields, g_natives};

SPI_JAVA_CLASS g_classes[] = {
#define JNR_CLASS(Id, name) walk::MakeClass(jnr::detail::kMemberKeys, jnr::jcls::Id, name, kArrays),
#include "jnr/class_table_x.h"
};

std::array<SPI_JAVA_CLASS*, jnr::kClassCount> g_classList = walk::ClassList(g_classes);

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
