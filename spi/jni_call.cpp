/*
 * Finds the calling thread's JNIEnv for a service and checks (class, member) indexes before their
 * ids reach JNI. EnvOf returns a Call whose state gives the reason when no environment is
 * available: kNoVm for a null vector, section or VM, kNoEnv when GetEnv fails, and otherwise
 * kReady with env set. BoundClass, FieldId and StringMethod each return null for an index outside
 * its list, an unbound class or a signature that does not match, so a service needs only one null
 * check.
 */
#include "spi/jni_call.h"

#include <cstring>

#include "spi/return_codes.h"

namespace spi::jni {

int32_t Call::noEnvCode() const {
  // 80 when no VM is known and 81 when the VM has no environment for this thread.
  return state == EnvState::kNoVm ? MDS_RET_SPIJSECBAD : MDS_RET_SPIJNIEXCP;
}

Call EnvOf(SPI_JAVA_SECTION* sec) {
  Call call;
  call.sec = sec;
  if (call.sec == nullptr || call.sec->JavaVm == nullptr) return call;
  void* env = nullptr;
  // GetEnv does not attach the thread, so a thread the JVM does not know gets kNoEnv here.
  if (call.sec->JavaVm->GetEnv(&env, SPI_JNI_VERSION) != JNI_OK || env == nullptr) {
    call.state = EnvState::kNoEnv;
    return call;
  }
  call.env = static_cast<JNIEnv*>(env);
  call.state = EnvState::kReady;
  return call;
}

Call EnvOf(const MDS_SPI_DSC* dsc) { return EnvOf(dsc == nullptr ? nullptr : dsc->pJavaSec); }

const SPI_JAVA_CLASS* BoundClass(const SPI_JAVA_SECTION* sec, int32_t c) {
  if (sec == nullptr || sec->ClassList == nullptr || c < 0 || c >= sec->ClassCount) return nullptr;
  const SPI_JAVA_CLASS* cls = sec->ClassList[c];
  // A null ClassRef marks a class that is not bound, and it is treated as absent.
  return cls != nullptr && cls->ClassRef != nullptr ? cls : nullptr;
}

jfieldID FieldId(const SPI_JAVA_SECTION* sec, int32_t c, int32_t f, const char* signature) {
  const SPI_JAVA_CLASS* cls = BoundClass(sec, c);
  if (cls == nullptr || cls->Fields == nullptr || f < 0 || f >= cls->FieldCount) return nullptr;
  const SPI_JAVA_ID& field = cls->Fields[f];
  const char* sig = field.Signature;
  if (sig == nullptr) return nullptr;
  // With no signature given, only an object ('L') or array ('[') field passes.
  const bool fits = signature != nullptr ? std::strcmp(sig, signature) == 0
                                         : (sig[0] == 'L' || sig[0] == '[');
  return fits ? field.FieldId : nullptr;
}

jmethodID StringMethod(const SPI_JAVA_SECTION* sec, SpiJavaStringMethod m) {
  // The services call these ids on Strings and store what they make into
  // String fields, so entry 3 must be what every section promises there.
  static constexpr const char* kSignatures[SPI_JSTR_METHOD_COUNT] = {
      "([B)V", "([BLjava/lang/String;)V", "()[B", "(Ljava/lang/String;)[B"};
  const SPI_JAVA_CLASS* cls = BoundClass(sec, SPI_JCLS_STRING);
  // The name check makes sure that index 3 really holds String before its method ids are used on
  // Strings.
  if (cls == nullptr || std::strcmp(cls->ClassName, "java/lang/String") != 0 ||
      cls->Methods == nullptr || m < 0 || m >= SPI_JSTR_METHOD_COUNT || m >= cls->MethodCount) {
    return nullptr;
  }
  const SPI_JAVA_ID& method = cls->Methods[m];
  if (method.Signature == nullptr || std::strcmp(method.Signature, kSignatures[m]) != 0) {
    return nullptr;
  }
  return method.MethodId;
}

}  // namespace spi::jni
