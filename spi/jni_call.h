// What every JNI service does first: find the calling thread's environment
// through the vector's section, and turn (class, member) indexes into ids
// that are safe to hand to JNI. Used only by the jni_*.cpp services.
#pragma once

#include <jni.h>

#include <cstdint>
#include <utility>

#include "spi/java_section.h"
#include "spi/spi_vector.h"

namespace spi::jni {

enum class EnvState { kNoVm, kNoEnv, kReady };

struct Call {
  SPI_JAVA_SECTION* sec = nullptr;
  JNIEnv* env = nullptr;
  EnvState state = EnvState::kNoVm;

  bool ready() const { return state == EnvState::kReady; }
  // How the reference slots (30, 32, 33, 68) answer when not ready: 80
  // without a VM, 81 without an environment.
  int32_t noEnvCode() const;
};

// The environment of the calling thread through the section's JavaVm;
// kNoVm also for a null section.
Call EnvOf(SPI_JAVA_SECTION* sec);
// The same through dsc->pJavaSec; kNoVm also for a null vector.
Call EnvOf(const MDS_SPI_DSC* dsc);

// java/lang/Throwable as a global reference while any section is bound,
// else null: JNI may throw nothing else, and Spi_Jni_Throw checks its class
// against it. The section bind and unbind keep it (jni_section.cpp).
jclass ThrowableClass();

// The bound class at index c, or null when c is outside the section or the
// class is not bound.
const SPI_JAVA_CLASS* BoundClass(const SPI_JAVA_SECTION* sec, int32_t c);

// The field id at (c, f) when that field exists, is resolved, and its
// signature is `signature`; a null `signature` accepts any reference type.
// Null otherwise: JNI would read or write such a field at the wrong width.
jfieldID FieldId(const SPI_JAVA_SECTION* sec, int32_t c, int32_t f, const char* signature);

// Method m of the String entry, or null when the section lacks it.
jmethodID StringMethod(const SPI_JAVA_SECTION* sec, SpiJavaStringMethod m);

constexpr const char kStringSignature[] = "Ljava/lang/String;";
constexpr const char kByteArraySignature[] = "[B";

// Deletes a local reference that a service made for itself.
template <typename T>
class LocalRef {
 public:
  explicit LocalRef(JNIEnv* env, T ref = nullptr) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;

  void reset(T ref) {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    ref_ = ref;
  }
  T get() const { return ref_; }
  T release() { return std::exchange(ref_, nullptr); }

 private:
  JNIEnv* env_;
  T ref_;
};

}  // namespace spi::jni
