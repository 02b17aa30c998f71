/*
 * Builds and throws the store bridge's exceptions. Rctl_ThrowMds fills an MDSException from the
 * feedback record through BuildMdsException, using kMdsException for its constructor, its
 * initCause and its code and text fields. Rctl_ThrowMdsPlain throws that object. The four wrapper
 * raisers instead pass its builder to ThrowWrapped under their own class. All of them reach the
 * thread's environment through CurrentEnv.
 */
#include "jmr/raisers.h"

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/shared/exception_build.h"

namespace jmr {
namespace {

// Class, method and field indices the builder uses to make an MDSException and fill in its codes
// and texts.
constexpr MdsExceptionClass kMdsException = {
    {jcls::MDSException, jmth::MDSException::init, jmth::MDSException::initCause},
    jfld::MDSException::mdsRCode,
    jfld::MDSException::mdsWCode,
    jfld::MDSException::mdsICode,
    jfld::MDSException::mdsTxt,
    jfld::MDSException::mdsWrn,
    jfld::MDSException::ssmTxt,
};

// The calling thread's environment through the bound JavaVM, or null.
JNIEnv* CurrentEnv() {
  JavaVM* vm = JavaSection().JavaVm;
  // The builders need the bound vector as well, so a missing vector ends the raise just as a
  // missing JavaVM does.
  if (vm == nullptr || BoundVector() == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // GetEnv fails on a thread that is not attached to the JVM, and then nothing is thrown.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return nullptr;
  return env;
}

void ThrowWrapping(const ExceptionClass& wrapper, MDS_FEEDBACK* fb, const char* text1,
                   const char* text2) {
  JNIEnv* env = CurrentEnv();
  if (env == nullptr) return;
  // The lambda leaves the building of the MDSException to ThrowWrapped, which makes it the
  // wrapper's cause.
  ThrowWrapped(env, BoundVector(), wrapper, kWrapperMessage,
               [&] { return Rctl_ThrowMds(env, fb, text1, text2); });
}

}  // namespace
}  // namespace jmr

jthrowable Rctl_ThrowMds(JNIEnv* env, MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  return BuildMdsException(env, BoundVector(), kMdsException, fb, text1, text2, kNoFirstText);
}

void Rctl_ThrowMdsPlain(MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  JNIEnv* env = CurrentEnv();
  // An exception that is already pending wins, and nothing is built over it.
  if (env == nullptr || env->ExceptionCheck()) return;
  const jthrowable built = Rctl_ThrowMds(env, fb, text1, text2);
  // A throwable that took the exception's place is pending already.
  if (built != nullptr && !env->ExceptionCheck()) {
    env->Throw(built);
  }
  // Throw leaves the exception pending, so the local reference can be released either way.
  if (built != nullptr) env->DeleteLocalRef(built);
}

void Rctl_ThrowIllegalArg(MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  ThrowWrapping({jcls::IllegalArgumentException, jmth::IllegalArgumentException::init,
                 jmth::IllegalArgumentException::initCause},
                fb, text1, text2);
}

void Rctl_ThrowIllegalState(MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  ThrowWrapping({jcls::IllegalStateException, jmth::IllegalStateException::init,
                 jmth::IllegalStateException::initCause},
                fb, text1, text2);
}

void Rctl_ThrowOutOfMemory(MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  ThrowWrapping({jcls::OutOfMemoryError, jmth::OutOfMemoryError::init,
                 jmth::OutOfMemoryError::initCause},
                fb, text1, text2);
}

void Rctl_ThrowIOException(MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  using namespace jmr;
  ThrowWrapping({jcls::IOException, jmth::IOException::init, jmth::IOException::initCause}, fb,
                text1, text2);
}
