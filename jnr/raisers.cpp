/*
 * Turns driver and store feedback records into Java throwables through the shared raiser core.
 * Rctl_ThrowNds and Rctl_ThrowMds only build, mapping each record code and text to an exception
 * field; the Throw functions fetch the thread's environment through CurrentEnv and throw. The
 * plain form throws the built NDSException. The WithMds and WithNds forms build it and a second
 * exception from another record, then chain the two. The three wrappers have jmr::ThrowWrapped put
 * the NDSException as cause under IllegalArgumentException, IllegalStateException or
 * OutOfMemoryError.
 */
#include "jnr/raisers.h"

#include "jmr/shared/exception_build.h"
#include "jnr/bridge_state.h"
#include "jnr/class_table.h"

namespace jnr {
namespace {

// The core handles both record kinds with one text length, so a size mismatch fails the build.
static_assert(NDS_FEEDBACK_TEXT == MDS_FEEDBACK_TEXT, "the raiser core ends 96-byte texts");

constexpr jmr::ExceptionClass kNdsException = {jcls::NDSException, jmth::NDSException::init,
                                               jmth::NDSException::initCause};

constexpr jmr::MdsExceptionClass kMdsException = {
    {jcls::MDSException, jmth::MDSException::init, jmth::MDSException::initCause},
    jfld::MDSException::mdsRCode,
    jfld::MDSException::mdsWCode,
    jfld::MDSException::mdsICode,
    jfld::MDSException::mdsTxt,
    jfld::MDSException::mdsWrn,
    jfld::MDSException::ssmTxt,
};

constexpr jmr::ExceptionClass kIllegalArgument = {jcls::IllegalArgumentException,
                                                  jmth::IllegalArgumentException::init,
                                                  jmth::IllegalArgumentException::initCause};
constexpr jmr::ExceptionClass kIllegalState = {jcls::IllegalStateException,
                                               jmth::IllegalStateException::init,
                                               jmth::IllegalStateException::initCause};
constexpr jmr::ExceptionClass kOutOfMemory = {jcls::OutOfMemoryError,
                                              jmth::OutOfMemoryError::init,
                                              jmth::OutOfMemoryError::initCause};

// The builder is passed as a lambda, so the core decides when the NDSException is built.
void ThrowWrapping(const jmr::ExceptionClass& wrapper, NDS_FEEDBACK* fb, const char* text1,
                   const char* text2) {
  JNIEnv* env = CurrentEnv();
  if (env == nullptr) return;
  jmr::ThrowWrapped(env, BoundVector(), wrapper, kWrapperMessage,
                    [&] { return Rctl_ThrowNds(env, fb, text1, text2); });
}

// The first exception built from `fb`, its cause from `cause`, chained and
// thrown; nothing while an exception is pending.
template <typename BuildCause>
void ThrowWithCause(NDS_FEEDBACK* fb, const char* text1, const char* text2, BuildCause&& cause) {
  JNIEnv* env = CurrentEnv();
  // A pending exception wins; nothing more is built or thrown.
  if (env == nullptr || env->ExceptionCheck()) return;
  // Room for the references made below. If the JVM cannot grant it, it returns a negative value
  // with an OutOfMemoryError pending, and that error stays.
  if (env->EnsureLocalCapacity(4) < 0) return;
  const jthrowable first = Rctl_ThrowNds(env, fb, text1, text2);
  // A throwable that took the first exception's place is pending: it stays.
  if (first == nullptr || env->ExceptionCheck()) return;
  // The cause is built only after the first exception exists; ChainAndThrow links the two with
  // NDSException's initCause.
  const jthrowable second = jmr::detail::TakeCause(env, cause(env));
  jmr::detail::ChainAndThrow(env, BoundVector(), kNdsException, first, second);
}

}  // namespace

// Null when no JavaVM or vector is bound.
JNIEnv* CurrentEnv() noexcept {
  JavaVM* vm = JavaSection().JavaVm;
  if (vm == nullptr || BoundVector() == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // GetEnv does not attach: a thread not attached to the JVM gets JNI_EDETACHED and so null.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return nullptr;
  return env;
}

// The record's codes and texts each go to the NDSException field beside them.
jthrowable Rctl_ThrowNds(JNIEnv* env, NDS_FEEDBACK* fb, const char* text1, const char* text2) {
  const jmr::RecordCode codes[] = {{fb->RCode, jfld::NDSException::ndsRCode},
                                   {fb->WCode, jfld::NDSException::ndsWCode},
                                   {fb->ICode, jfld::NDSException::ndsICode},
                                   {fb->CntEDiag, jfld::NDSException::cntEDiag}};
  const jmr::RecordText texts[] = {{&fb->NdsTxt, jfld::NDSException::ndsTxt},
                                   {&fb->NdsWrn, jfld::NDSException::ndsWrn},
                                   {&fb->IntTxt, jfld::NDSException::edsTxt}};
  return jmr::BuildRecordException(env, BoundVector(), kNdsException, codes, texts, text1, text2,
                                   kNoFirstText);
}

jthrowable Rctl_ThrowMds(JNIEnv* env, MDS_FEEDBACK* fb, const char* text1, const char* text2) {
  return jmr::BuildMdsException(env, BoundVector(), kMdsException, fb, text1, text2,
                                kNoFirstMdsText);
}

void Rctl_ThrowNdsPlain(NDS_FEEDBACK* fb, const char* text1, const char* text2) {
  JNIEnv* env = CurrentEnv();
  if (env == nullptr || env->ExceptionCheck()) return;
  const jthrowable built = Rctl_ThrowNds(env, fb, text1, text2);
  // If building left a throwable pending in its place, built is that throwable, and it is not
  // thrown a second time.
  if (built != nullptr && !env->ExceptionCheck()) env->Throw(built);
  // The local reference is dropped whether or not it was thrown.
  if (built != nullptr) env->DeleteLocalRef(built);
}

void Rctl_ThrowNdsWithMds(NDS_FEEDBACK* fb, const char* text1, const char* text2,
                          MDS_FEEDBACK* mdsFb) {
  ThrowWithCause(fb, text1, text2, [&](JNIEnv* env) {
    return Rctl_ThrowMds(env, mdsFb, mdsFb->MdsTxt, mdsFb->IntTxt);
  });
}

void Rctl_ThrowNdsWithNds(NDS_FEEDBACK* fb, const char* text1, const char* text2,
                          NDS_FEEDBACK* targetFb) {
  ThrowWithCause(fb, text1, text2, [&](JNIEnv* env) {
    return Rctl_ThrowNds(env, targetFb, targetFb->NdsTxt, targetFb->IntTxt);
  });
}

void Rctl_ThrowIllegalArgNds(NDS_FEEDBACK* fb, const char* text1, const char* text2) {
  ThrowWrapping(kIllegalArgument, fb, text1, text2);
}

void Rctl_ThrowIllegalStateNds(NDS_FEEDBACK* fb, const char* text1, const char* text2) {
  ThrowWrapping(kIllegalState, fb, text1, text2);
}

void Rctl_ThrowOutOfMemoryNds(NDS_FEEDBACK* fb, const char* text1, const char* text2) {
  ThrowWrapping(kOutOfMemory, fb, text1, text2);
}

}  // namespace jnr
