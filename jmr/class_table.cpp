// The bridge's SPI_JAVA_SECTION, built from the class table list: one array
// per member kind holds the members of every class in table order, and each
// class entry points at its own run of each array.
#include "jmr/class_table.h"

#include <array>
#include <iterator>

#include "jmr/native_entry.h"
#include "jmr/natives.h"

namespace {

using jmr::JavaMember;
using jmr::MemberCount;
namespace walk = jmr::class_walk;

static_assert(walk::MembersFollowTheirClass(jmr::detail::kMemberKeys));
static_assert(walk::IdsUniqueInClass(jmr::detail::kMemberKeys));
static_assert(jmr::kClassCount == 38);
static_assert(MemberCount(-1, JavaMember::kField) == 361);
static_assert(MemberCount(-1, JavaMember::kNative) == 94);
static_assert(MemberCount(-1, JavaMember::kStatic) == 51);  // 50 shorts and catSet
static_assert(MemberCount(-1, JavaMember::kMethod) == 47);

// The service layer raises its exceptions by these class indexes and
// converts strings through the String entry's methods.
JMR_CLASS_WALK_ASSERT_SERVICE_CLASSES(jmr);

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

constexpr walk::MemberArrays kArrays = {g_methods, g_statics, g_fields, g_natives};

SPI_JAVA_CLASS g_classes[] = {
#define JMR_CLASS(Id, name) walk::MakeClass(jmr::detail::kMemberKeys, jmr::jcls::Id, name, kArrays),
#include "jmr/class_table_x.h"
};

std::array<SPI_JAVA_CLASS*, jmr::kClassCount> g_classList = walk::ClassList(g_classes);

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
