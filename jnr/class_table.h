// The driver bridge's JNI class table, as index constants and as the
// SPI_JAVA_SECTION that MDS_Spi_Bind resolves.
//
// Both are made from the one list in jnr/class_table.inc:
//   jcls::NDSConnection            class index (9)
//   jmth::NDSException::initCause  cached method index within its class
//   jfld::NDSConnection::refHdl    instance field index within its class
//   jnat::NDSAdaptor::cconnect     native index (registration order)
// The services of the vector take (class index, field index) pairs of these.
//
// The section is process-wide static data of one build: the load writes the
// JavaVM word and the adaptor class's name, the bind the references and ids,
// the unbind clears them; natives only read it in between.
#pragma once

#include <cstdint>
#include <string_view>

#include "jmr/shared/class_table_walk.h"
#include "spi/java_section.h"

namespace jnr {

using jmr::class_walk::JavaMember;

namespace jcls {
enum : int32_t {
#define JNR_CLASS(Id, name) Id,
#include "jnr/class_table_x.h"
  kCount
};
}  // namespace jcls

namespace detail {

inline constexpr jmr::class_walk::MemberKey kMemberKeys[] = {
#define JNR_METHOD(Class, Id, name, signature) {jcls::Class, JavaMember::kMethod, #Id},
#define JNR_FIELD(Class, name, signature) {jcls::Class, JavaMember::kField, #name},
#define JNR_NATIVE(Class, name, signature, entry) {jcls::Class, JavaMember::kNative, #name},
#include "jnr/class_table_x.h"
};

constexpr int32_t IndexInClass(int32_t cls, JavaMember kind, std::string_view id) {
  return jmr::class_walk::IndexInClass(kMemberKeys, cls, kind, id);
}

}  // namespace detail

// Members of one kind in one class, or in the whole table (cls < 0).
constexpr int32_t MemberCount(int32_t cls, JavaMember kind) {
  return jmr::class_walk::MemberCount(detail::kMemberKeys, cls, kind);
}

#define JNR_METHOD(Class, Id, name, signature) JMR_CLASS_WALK_INDEX(jmth, Class, Id, kMethod)
#define JNR_FIELD(Class, name, signature) JMR_CLASS_WALK_INDEX(jfld, Class, name, kField)
#define JNR_NATIVE(Class, name, signature, entry) JMR_CLASS_WALK_INDEX(jnat, Class, name, kNative)
#include "jnr/class_table_x.h"

inline constexpr int32_t kClassCount = jcls::kCount;
inline constexpr int32_t kNativeCount = MemberCount(jcls::NDSAdaptor, JavaMember::kNative);

// The build's Java section: JavaVm null until load, the word 1, the 15 classes.
SPI_JAVA_SECTION& JavaSection();

// Names class 4 after the build's adaptor class (before the bind).
void SetAdaptorClassName(const char* jniName);

// "abind" for native n (0 to 25), in registration order; for messages.
const char* NativeName(int32_t n);

}  // namespace jnr
