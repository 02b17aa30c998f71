/*
 * Builds Java exception objects from feedback records and throws a wrapper exception that carries
 * one as its cause. ClassOf and MethodOf turn a bridge's table indexes into a class and method id,
 * giving null on any index or lookup that cannot be served. BuildRecordException composes the
 * message, constructs the object and fills its code and text fields through the vector's slots.
 * NewWrapper, TakeCause and ChainAndThrow are the steps ThrowWrapped runs in that order. The one
 * shared state is the test fault pointer, which is taken and cleared by the next build.
 */
#include "jmr/shared/exception_build.h"

#include <atomic>
#include <cstring>

#include "jmr/shared/java_text.h"
#include "spi/java_section.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// The fault is swapped out with exchange, so one SetBuildFault affects exactly one later build,
// even when several threads build at once.
std::atomic<BuildFault> g_buildFault{nullptr};

// Null when there is no vector or section, when the index lies outside 0 to ClassCount-1, when the
// slot is empty, or when the class was never resolved (no ClassRef). Callers then need only one
// null check.
const SPI_JAVA_CLASS* ClassOf(MDS_SPI_DSC* dsc, int32_t cls) {
  const SPI_JAVA_SECTION* sec = dsc != nullptr ? dsc->pJavaSec : nullptr;
  if (sec == nullptr || cls < 0 || cls >= sec->ClassCount) return nullptr;
  const SPI_JAVA_CLASS* c = sec->ClassList[cls];
  return c != nullptr && c->ClassRef != nullptr ? c : nullptr;
}

// A null class or an out-of-range method index gives a null id rather than reading outside
// Methods.
jmethodID MethodOf(const SPI_JAVA_CLASS* c, int32_t m) {
  return c != nullptr && m >= 0 && m < c->MethodCount ? c->Methods[m].MethodId : nullptr;
}

// The length is bounded by the field size, so a field filled to its last byte with no NUL is not
// read past its end.
std::string_view FieldText(const char (&text)[MDS_FEEDBACK_TEXT]) {
  return {text, strnlen(text, MDS_FEEDBACK_TEXT)};
}

}  // namespace

std::string ComposeMessage(const char* text1, const char* text2, std::string_view noText1) {
  const std::string_view first =
      text1 != nullptr && text1[0] != '\0' ? std::string_view(text1) : noText1;
  // First the cut is moved back off a character's middle, then any broken bytes elsewhere in the
  // text are dropped. A 300-byte ASCII text becomes 254 bytes.
  std::string message = WholeCharacters(first.substr(0, CutOnCharacter(first, kMessageMax)));
  if (text2 != nullptr && text2[0] != '\0') {
    const std::string_view second(text2);
    // The test uses text2's raw length, before its broken bytes are dropped. With a first text of
    // 200 bytes, a second of 52 gives 253 and is joined, while one of 53 gives 254 and is left
    // out.
    if (message.size() + second.size() + 1 < kMessageMax) {
      message.push_back(' ');
      message += WholeCharacters(second);
    }
  }
  return message;
}

std::size_t EndRecordText(char (&text)[MDS_FEEDBACK_TEXT]) {
  // Two zero bytes behind the text, inside the field: a text that leaves no
  // room for them is cut to 93 bytes (on a character boundary).
  const std::string_view whole = FieldText(text);
  std::size_t end = whole.size();
  // A 95-byte text needs 97 bytes, more than the 96 available, so the cut falls at 93 and bytes 93
  // and 94 become zero. A 94-byte text needs exactly 96 and stays whole.
  if (end + 2 > MDS_FEEDBACK_TEXT) end = CutOnCharacter(whole, MDS_FEEDBACK_TEXT - 3);
  text[end] = '\0';
  text[end + 1] = '\0';
  return end;
}

jthrowable BuildRecordException(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& type,
                                std::span<const RecordCode> codes,
                                std::span<const RecordText> texts, const char* text1,
                                const char* text2, std::string_view noText1) {
  // With an exception already pending, that throwable is returned untouched so the caller sees the
  // first exception. A null env gives null.
  if (env == nullptr || env->ExceptionCheck()) return env != nullptr ? env->ExceptionOccurred() : nullptr;
  // Two local references are held at once: the message string and the new object.
  if (env->EnsureLocalCapacity(2) < 0) return env->ExceptionOccurred();
  // The fault stands in for the whole build and is expected to leave an exception pending, which
  // is what is returned.
  if (const BuildFault fault = g_buildFault.exchange(nullptr)) {
    fault(env);
    return env->ExceptionOccurred();
  }
  const SPI_JAVA_CLASS* c = ClassOf(dsc, type.cls);
  const jmethodID ctor = MethodOf(c, type.ctor);
  // Nothing is pending at this point, so an unresolved class or constructor normally yields null.
  if (c == nullptr || ctor == nullptr) return env->ExceptionOccurred();

  // A record text that fills its whole field has no NUL of its own.
  for (const RecordText& t : texts) (*t.text)[MDS_FEEDBACK_TEXT - 1] = '\0';
  // NewStringUTF takes modified UTF-8, so any four-byte characters are respelled as surrogate
  // pairs here.
  const std::string message = ModifiedUtf8(ComposeMessage(text1, text2, noText1));
  const jstring jmessage = env->NewStringUTF(message.c_str());
  if (jmessage == nullptr || env->ExceptionCheck()) return env->ExceptionOccurred();
  const jobject made = env->NewObject(c->ClassRef, ctor, jmessage);
  // The message reference is freed right away, keeping the later field sets within the
  // two-reference capacity.
  env->DeleteLocalRef(jmessage);
  if (made == nullptr || env->ExceptionCheck()) return env->ExceptionOccurred();
  const auto built = static_cast<jthrowable>(made);

  // A field that cannot be set leaves its exception pending, which then
  // takes the built one's place.
  const auto failed = [&](int32_t rc) {
    // Only the code that signals a pending Java exception counts as failure. Other return codes
    // let the remaining fields still be set.
    if (rc != MDS_RET_SPIJNIEXCP) return false;
    env->DeleteLocalRef(built);
    return true;
  };
  for (const RecordCode& code : codes) {
    if (code.value == 0) continue;
    if (failed(dsc->Slots.Spi_Jni_SetIntField(dsc, code.value, built, type.cls, code.field))) {
      return env->ExceptionOccurred();
    }
  }
  for (const RecordText& t : texts) {
    // The earlier loop guarantees a NUL in the last byte. EndRecordText then rewrites the caller's
    // record in place before the text is read.
    if ((*t.text)[0] == '\0') continue;
    EndRecordText(*t.text);
    const std::string value = JavaText(FieldText(*t.text));
    if (failed(dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, built, value.c_str(), type.cls,
                                               t.field))) {
      return env->ExceptionOccurred();
    }
  }
  // A local reference that the caller owns and must throw or delete.
  return built;
}

jthrowable BuildMdsException(JNIEnv* env, MDS_SPI_DSC* dsc, const MdsExceptionClass& mds,
                             MDS_FEEDBACK* fb, const char* text1, const char* text2,
                             std::string_view noText1) {
  const RecordCode codes[] = {{fb->RCode, mds.rCode}, {fb->WCode, mds.wCode}, {fb->ICode, mds.iCode}};
  const RecordText texts[] = {{&fb->MdsTxt, mds.txt}, {&fb->MdsWrn, mds.wrn}, {&fb->IntTxt, mds.ssm}};
  return BuildRecordException(env, dsc, mds.type, codes, texts, text1, text2, noText1);
}

void ThrowObject(JNIEnv* env, jthrowable thrown) {
  if (env == nullptr || thrown == nullptr || env->ExceptionCheck()) return;
  env->Throw(thrown);
}

void SetBuildFault(BuildFault fault) { g_buildFault.store(fault); }

namespace detail {

// The initCause id is checked before the wrapper is made, so ChainAndThrow can later call it
// without a further check. A failed lookup returns null with nothing pending.
jthrowable NewWrapper(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                      const char* message) {
  const SPI_JAVA_CLASS* c = ClassOf(dsc, wrapper.cls);
  const jmethodID ctor = MethodOf(c, wrapper.ctor);
  if (c == nullptr || ctor == nullptr || MethodOf(c, wrapper.initCause) == nullptr) return nullptr;
  const jstring jmessage = env->NewStringUTF(message);
  if (jmessage == nullptr || env->ExceptionCheck()) return nullptr;
  const jobject made = env->NewObject(c->ClassRef, ctor, jmessage);
  env->DeleteLocalRef(jmessage);
  if (made == nullptr || env->ExceptionCheck()) return nullptr;
  return static_cast<jthrowable>(made);
}

jthrowable TakeCause(JNIEnv* env, jthrowable built) {
  // Nothing pending means build succeeded or returned null, and either result becomes the cause as
  // it is.
  if (!env->ExceptionCheck()) return built;
  // initCause must not run with the exception still pending.
  const jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  // When build returned the pending throwable itself, that reference is kept as the cause.
  // Otherwise the built reference is dropped, since the pending throwable replaces it.
  if (built != nullptr && !env->IsSameObject(built, pending)) env->DeleteLocalRef(built);
  return pending;
}

void ChainAndThrow(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                   jthrowable thrown, jthrowable cause) {
  if (cause != nullptr) {
    const jmethodID initCause = MethodOf(ClassOf(dsc, wrapper.cls), wrapper.initCause);
    const jobject self = env->CallObjectMethod(thrown, initCause, cause);
    // initCause returns the wrapper itself as a new local reference, which is freed here.
    if (self != nullptr) env->DeleteLocalRef(self);
    env->DeleteLocalRef(cause);
    if (env->ExceptionCheck()) {
      // initCause refused: what it threw is the first exception now.
      env->DeleteLocalRef(thrown);
      return;
    }
  }
  // The pending exception stays valid after its local reference is deleted.
  env->Throw(thrown);
  env->DeleteLocalRef(thrown);
}

}  // namespace detail
}  // namespace jmr
