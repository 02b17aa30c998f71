// The entry point registered for each native of the adaptor class.
//
// A built native names its C++ function in the class table, and the
// compiler holds the function's parameter and result types to the native's
// JNI signature (the store bridge's signature checks, jmr/native_entry.h).
// A native of a later piece of work (JNR_NOT_BUILT) gets a stub that throws
// IllegalStateException naming the native and returns the zero of its
// result type; the stub does not read the arguments the JVM passes it.
#pragma once

#include <jni.h>

#include <cstdint>
#include <type_traits>

#include "jmr/native_entry.h"

namespace jnr {

// Throws IllegalStateException "JNR - native not built: <name>" through the
// bound vector; nothing when none is bound or an exception is pending.
void ThrowNotBuilt(int32_t n) noexcept;

template <char result, int32_t n>
typename jmr::StubResult<result>::type JNICALL NotBuiltNative(JNIEnv*, jobject) noexcept {
  ThrowNotBuilt(n);
  if constexpr (!std::is_void_v<typename jmr::StubResult<result>::type>) return {};
}

struct NotBuiltTag {};
inline constexpr NotBuiltTag kNotBuilt{};

template <jmr::Signature sig, int32_t n>
void* NativeEntry(NotBuiltTag) {
  constexpr char result = jmr::signature::ResultCode(sig.view());
  typename jmr::StubResult<result>::type (*stub)(JNIEnv*, jobject) = &NotBuiltNative<result, n>;
  return reinterpret_cast<void*>(stub);
}

template <jmr::Signature sig, int32_t n, typename R, typename... Args>
void* NativeEntry(R (*fn)(JNIEnv*, jobject, Args...)) {
  static_assert(jmr::signature::Matches<R, jobject, Args...>(sig.view(),
                                                             jmr::NativeBinding::kInstance),
                "the native's C++ function does not match its JNI signature");
  return reinterpret_cast<void*>(fn);
}

}  // namespace jnr

#define JNR_NOT_BUILT ::jnr::kNotBuilt
