// The entry point registered for each native of the class table.
//
// A native that is built names its C++ function in the table; the compiler
// then holds the function's parameter and result types to the native's JNI
// signature (a jshort for "S", a jstring for "Ljava/lang/String;", a
// jintArray for "[I", a jclass second parameter for a static native), so a
// table line and its function can never disagree. A native that is not
// built yet (JMR_NOT_BUILT) gets a stub that throws IllegalStateException
// naming the native and returns the zero of its result type; the JVM calls
// the stub with the native's arguments, which the stub does not read (the
// platform's C calling convention leaves unread arguments harmless).
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "jmr/class_table.h"

namespace jmr {

// A string literal as a template argument.
template <std::size_t N>
struct Signature {
  char text[N]{};
  consteval Signature(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace signature {

// Position of `c` in `s` from `from` on, or npos. (A loop: GCC 12 cannot
// run string_view::find on a template argument's text at compile time.)
constexpr std::size_t Find(std::string_view s, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

// One code per JNI value kind that a native's C++ function can take or
// give: the primitive letters, 'T' a String, 'O' any other object, 'b', 's',
// 'i', 'A' byte[], short[], int[] and other arrays, 'V' void; '?' for
// anything else.
constexpr char CodeOf(std::string_view type) {
  if (type.size() == 1) return type[0];
  if (type == "Ljava/lang/String;") return 'T';
  if (type[0] == 'L') return 'O';
  if (type == "[B") return 'b';
  if (type == "[S") return 's';
  if (type == "[I") return 'i';
  if (type[0] == '[') return 'A';
  return '?';
}

// The length of the type that opens `s`; 0 when it is not a type.
constexpr std::size_t TypeLength(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '[') ++i;
  if (i >= s.size()) return 0;
  if (s[i] == 'L') {
    const std::size_t end = Find(s, ';', i);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return Find("ZBCSIJFDV", s[i]) == std::string_view::npos ? 0 : i + 1;
}

// The code of the result type.
constexpr char ResultCode(std::string_view sig) {
  const std::size_t close = Find(sig, ')');
  return close == std::string_view::npos ? '?' : CodeOf(sig.substr(close + 1));
}

template <typename T>
constexpr char CodeOfCpp() {
  if constexpr (std::is_same_v<T, void>) return 'V';
  else if constexpr (std::is_same_v<T, jboolean>) return 'Z';
  else if constexpr (std::is_same_v<T, jbyte>) return 'B';
  else if constexpr (std::is_same_v<T, jchar>) return 'C';
  else if constexpr (std::is_same_v<T, jshort>) return 'S';
  else if constexpr (std::is_same_v<T, jint>) return 'I';
  else if constexpr (std::is_same_v<T, jlong>) return 'J';
  else if constexpr (std::is_same_v<T, jfloat>) return 'F';
  else if constexpr (std::is_same_v<T, jdouble>) return 'D';
  else if constexpr (std::is_same_v<T, jstring>) return 'T';
  else if constexpr (std::is_same_v<T, jobject>) return 'O';
  else if constexpr (std::is_same_v<T, jbyteArray>) return 'b';
  else if constexpr (std::is_same_v<T, jshortArray>) return 's';
  else if constexpr (std::is_same_v<T, jintArray>) return 'i';
  else if constexpr (std::is_same_v<T, jobjectArray>) return 'A';
  else return '!';
}

// True when a function R(JNIEnv*, Self, Args...) implements `sig`.
template <typename R, typename Self, typename... Args>
constexpr bool Matches(std::string_view sig, NativeBinding binding) {
  if (binding == NativeBinding::kStatic ? !std::is_same_v<Self, jclass>
                                        : !std::is_same_v<Self, jobject>) {
    return false;
  }
  if (sig.empty() || sig[0] != '(') return false;
  const char wanted[] = {CodeOfCpp<Args>()..., ')'};
  std::size_t at = 1;
  for (const char code : wanted) {
    if (code == ')') break;
    const std::size_t length = TypeLength(sig.substr(at));
    if (length == 0 || CodeOf(sig.substr(at, length)) != code) return false;
    at += length;
  }
  if (at >= sig.size() || sig[at] != ')') return false;
  return ResultCode(sig) == CodeOfCpp<R>();
}

}  // namespace signature

// Throws IllegalStateException "JMR - native not built: <Class.name>" through
// the bound vector for native n of the table; nothing when no vector is
// bound or an exception is already pending.
void ThrowNotBuilt(int32_t n) noexcept;

// The C type a stub of result kind `result` returns.
template <char result>
struct StubResult {
  using type = jobject;  // objects and arrays
};
template <>
struct StubResult<'V'> {
  using type = void;
};
template <>
struct StubResult<'Z'> {
  using type = jboolean;
};
template <>
struct StubResult<'S'> {
  using type = jshort;
};
template <>
struct StubResult<'I'> {
  using type = jint;
};
template <>
struct StubResult<'J'> {
  using type = jlong;
};

// The stub of native n, whose result kind is `result`.
template <char result, int32_t n>
typename StubResult<result>::type JNICALL NotBuiltNative(JNIEnv*, jobject) noexcept {
  static_assert(signature::Find("VZSIJTObsiA", result) != std::string_view::npos,
                "no stub for this result type");
  ThrowNotBuilt(n);
  if constexpr (!std::is_void_v<typename StubResult<result>::type>) return {};
}

struct NotBuiltTag {};
inline constexpr NotBuiltTag kNotBuilt{};

template <Signature sig, NativeBinding binding, int32_t n>
void* NativeEntry(NotBuiltTag) {
  constexpr char result = signature::ResultCode(sig.view());
  typename StubResult<result>::type (*stub)(JNIEnv*, jobject) = &NotBuiltNative<result, n>;
  return reinterpret_cast<void*>(stub);
}

template <Signature sig, NativeBinding binding, int32_t n, typename R, typename Self,
          typename... Args>
void* NativeEntry(R (*fn)(JNIEnv*, Self, Args...)) {
  static_assert(signature::Matches<R, Self, Args...>(sig.view(), binding),
                "the native's C++ function does not match its JNI signature");
  return reinterpret_cast<void*>(fn);
}

}  // namespace jmr

#define JMR_NOT_BUILT ::jmr::kNotBuilt
#define JMR_INSTANCE_NATIVE ::jmr::NativeBinding::kInstance
#define JMR_STATIC_NATIVE ::jmr::NativeBinding::kStatic
