// The store bridge's exception raisers. Each takes the feedback record of
// the failed store call and two texts (in practice its MdsTxt and IntTxt):
// Rctl_ThrowMds builds the MDSException and hands it back; the others
// throw it, or a wrapper with it as cause whose message is
// "MDSException Generated refer to cause field".
//
// They do nothing without a bound JavaVM or an environment, when an
// exception is already pending (the first exception wins), or when the JVM
// has no local references to give. The record's texts are ended inside
// their fields on the way (jmr/shared/exception_build.h). Any thread.
#pragma once

#include <jni.h>

#include "spi/mds_feedback.h"

namespace jmr {

constexpr char kWrapperMessage[] = "MDSException Generated refer to cause field";
constexpr char kNoFirstText[] = "Bad Input to Rctl_ThrowMds no Arg1";

}  // namespace jmr

// The MDSException of `fb` as a local reference; when it cannot be built,
// the throwable pending in its place (still pending), or null.
jthrowable Rctl_ThrowMds(JNIEnv* env, MDS_FEEDBACK* fb, const char* text1, const char* text2);

// Throws the MDSException itself.
void Rctl_ThrowMdsPlain(MDS_FEEDBACK* fb, const char* text1, const char* text2);
// Throw IllegalArgumentException, IllegalStateException, OutOfMemoryError or
// IOException with the MDSException as cause.
void Rctl_ThrowIllegalArg(MDS_FEEDBACK* fb, const char* text1, const char* text2);
void Rctl_ThrowIllegalState(MDS_FEEDBACK* fb, const char* text1, const char* text2);
void Rctl_ThrowOutOfMemory(MDS_FEEDBACK* fb, const char* text1, const char* text2);
void Rctl_ThrowIOException(MDS_FEEDBACK* fb, const char* text1, const char* text2);
