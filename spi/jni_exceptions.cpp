// Slots 25 to 29: testing, clearing and raising Java exceptions.
#include <cstring>

#include "spi/jni_call.h"
#include "spi/jni_services.h"

namespace spi::jni {
namespace {

constexpr size_t kThrowBuffer = 256;
constexpr size_t kThrowTextMax = 254;  // bytes of text1 kept
constexpr char kNoText1[] = "Bad Input to Spi_Jni_Throw no Arg1";

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary: ThrowNew takes modified UTF-8, and a cut inside a
// character would hand the JVM an invalid sequence.
size_t CutOnBoundary(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// text1 (or the stand-in when it is missing), followed by text2 only when
// the two fit below kThrowTextMax together.
void ComposeMessage(const char* text1, const char* text2, char (&message)[kThrowBuffer]) {
  if (text1 == nullptr || text1[0] == '\0') text1 = kNoText1;
  size_t used = CutOnBoundary(text1, std::strlen(text1), kThrowTextMax);
  std::memcpy(message, text1, used);
  if (text2 != nullptr && text2[0] != '\0') {
    const size_t extra = std::strlen(text2);
    if (used + extra < kThrowTextMax) {
      std::memcpy(message + used, text2, extra);
      used += extra;
    }
  }
  message[used] = '\0';
}

// JNI may only throw Throwables; anything else brings the JVM down.
bool IsThrowableClass(JNIEnv* env, jclass cls) {
  const jclass throwable = ThrowableClass();
  return throwable != nullptr && env->IsAssignableFrom(cls, throwable);
}

}  // namespace
}  // namespace spi::jni

using spi::jni::Call;
using spi::jni::EnvOf;

extern "C" uint8_t Spi_Jni_ExceptionCheck(MDS_SPI_DSC* dsc) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return 1;
  return j.env->ExceptionCheck() ? 1 : 0;
}

extern "C" void Spi_Jni_ExceptionClear(MDS_SPI_DSC* dsc) {
  const Call j = EnvOf(dsc);
  if (j.ready()) j.env->ExceptionClear();
}

extern "C" jthrowable Spi_Jni_ExceptionOccurred(MDS_SPI_DSC* dsc) {
  const Call j = EnvOf(dsc);
  return j.ready() ? j.env->ExceptionOccurred() : nullptr;
}

// A throw while another exception is pending would replace it (and JNI
// forbids the call), so the first exception stays and wins.
extern "C" void Spi_Jni_Throw(MDS_SPI_DSC* dsc, int32_t classIndex, const char* text1,
                              const char* text2) {
  const Call j = EnvOf(dsc);
  if (!j.ready()) return;
  const SPI_JAVA_CLASS* cls = spi::jni::BoundClass(j.sec, classIndex);
  if (cls == nullptr || j.env->ExceptionCheck() ||
      !spi::jni::IsThrowableClass(j.env, cls->ClassRef)) {
    return;
  }
  char message[spi::jni::kThrowBuffer];
  spi::jni::ComposeMessage(text1, text2, message);
  j.env->ThrowNew(cls->ClassRef, message);
}

extern "C" void Spi_Jni_ThrowObject(MDS_SPI_DSC* dsc, jthrowable throwable) {
  const Call j = EnvOf(dsc);
  if (!j.ready() || throwable == nullptr || j.env->ExceptionCheck()) return;
  const jclass throwableClass = spi::jni::ThrowableClass();
  if (throwableClass != nullptr && j.env->IsInstanceOf(throwable, throwableClass)) {
    j.env->Throw(throwable);
  }
}
