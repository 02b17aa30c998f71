// The raiser core the bridges share: an exception of the store's (or a
// driver's) record built as a Java object, and a wrapper thrown with it as
// its cause.
//
// What every raiser owes the JVM:
// - The first exception wins: nothing is thrown, and no JNI call other
//   than the exception checks is made, while an exception is pending.
// - A throwable that took the built exception's place (the build failed
//   and left it pending) is taken and cleared before it is handed to
//   initCause, then the wrapper is thrown.
// - Every String is made from whole characters in modified UTF-8.
// A bridge names its exception classes by their place in its own class
// table; the functions take the calling thread's environment and the
// bridge's vector (whose section holds the classes and ids). Any thread.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

namespace jmr {

// An exception class of a bridge's table: its class index and the indexes
// of its String constructor and of initCause among its methods.
struct ExceptionClass {
  int32_t cls;
  int32_t ctor;
  int32_t initCause;
};

// MDSException in a bridge's table, with its six fields.
struct MdsExceptionClass {
  ExceptionClass type;
  int32_t rCode, wCode, iCode, txt, wrn, ssm;
};

// Messages are at most this many bytes of text (the second text included).
constexpr std::size_t kMessageMax = 254;

// text1 (or `noText1` when text1 is null or empty) cut to 254 bytes on a
// character boundary; then, when text2 is not empty and the message, one
// blank and text2 stay below 254 bytes, the blank and text2. Whole
// characters only.
std::string ComposeMessage(const char* text1, const char* text2, std::string_view noText1);

// Ends a record text inside its 96-byte field with two zero bytes, so that a
// text of up to 94 bytes stays whole and one of 95 (or 96, without a NUL)
// keeps its first 93, or fewer when the 93rd byte is inside a character.
// The length of what is left.
std::size_t EndRecordText(char (&text)[MDS_FEEDBACK_TEXT]);

// One integer field of an exception and the record's value for it.
struct RecordCode {
  int32_t value;
  int32_t field;
};
// One text field of an exception and the record's 96-byte text for it.
struct RecordText {
  char (*text)[MDS_FEEDBACK_TEXT];
  int32_t field;
};

// The exception of a feedback record, of any bridge's class `type`: message
// as ComposeMessage, the codes that are not 0, the texts that are not empty
// (ended as EndRecordText, written back into the record). A local reference;
// when it cannot be built, the throwable then pending (still pending), or
// null. BuildMdsException is this with the store record's fields.
jthrowable BuildRecordException(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& type,
                                std::span<const RecordCode> codes,
                                std::span<const RecordText> texts, const char* text1,
                                const char* text2, std::string_view noText1);

// The exception of `fb` (Rctl_ThrowMds): message as ComposeMessage, the
// codes that are not 0, the texts that are not empty (ended as
// EndRecordText, written back into the record). A local reference; when
// it cannot be built, the throwable then pending (still pending), or null.
jthrowable BuildMdsException(JNIEnv* env, MDS_SPI_DSC* dsc, const MdsExceptionClass& mds,
                             MDS_FEEDBACK* fb, const char* text1, const char* text2,
                             std::string_view noText1);

// Throws `wrapper` (a new one, with `message`) whose cause is what `build`
// returns; `build` is called with the wrapper already made. Nothing when an
// exception is pending on entry, when no local references can be had or
// when the wrapper cannot be made.
template <typename BuildCause>
void ThrowWrapped(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                  const char* message, BuildCause&& build);

// Throws `thrown` unless an exception is pending.
void ThrowObject(JNIEnv* env, jthrowable thrown);

namespace detail {
// The wrapper object, or null (the reason pending, or none).
jthrowable NewWrapper(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                      const char* message);
// The cause of a wrapper: `built`, or the throwable that took its place,
// taken and cleared.
jthrowable TakeCause(JNIEnv* env, jthrowable built);
// wrapper.initCause(cause) when there is a cause, then throws the wrapper.
void ChainAndThrow(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                   jthrowable thrown, jthrowable cause);
}  // namespace detail

template <typename BuildCause>
void ThrowWrapped(JNIEnv* env, MDS_SPI_DSC* dsc, const ExceptionClass& wrapper,
                  const char* message, BuildCause&& build) {
  if (env == nullptr || env->ExceptionCheck()) return;
  // The wrapper and its message, then the cause and its message.
  if (env->EnsureLocalCapacity(4) < 0) return;
  const jthrowable thrown = detail::NewWrapper(env, dsc, wrapper, message);
  if (thrown == nullptr) return;
  const jthrowable cause = detail::TakeCause(env, build());
  detail::ChainAndThrow(env, dsc, wrapper, thrown, cause);
}

// Test seam: when set, the next BuildMdsException calls it in place of
// making the MDSException (it leaves an exception pending and answers null),
// so a test can show how a raiser carries on when the build fails.
using BuildFault = jthrowable (*)(JNIEnv* env);
void SetBuildFault(BuildFault fault);

}  // namespace jmr
