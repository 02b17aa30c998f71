// The driver bridge's exception raisers. Each takes a driver feedback
// record and two texts (the natives pass its NdsTxt and IntTxt):
// Rctl_ThrowNds builds the NDSException and hands it back, Rctl_ThrowMds
// the MDSException of a store record; the others throw, the wrappers with
// the message "NDSException Generated refer to cause field" and the
// NDSException as cause.
//
// Built on the store bridge's raiser core (jmr/shared/exception_build.h):
// the first exception wins (nothing is thrown, and no JNI call but the
// checks is made, while one is pending), every String is valid modified
// UTF-8, and a record text of 95 bytes or more is cut to 93 and written
// back into the record. Nothing without a bound JavaVM or an environment.
// Any thread.
#pragma once

#include <jni.h>

#include "nds/framework/nds_layouts.h"
#include "spi/mds_feedback.h"

namespace jnr {

constexpr char kWrapperMessage[] = "NDSException Generated refer to cause field";
constexpr char kNoFirstText[] = "Bad Input to Rctl_ThrowNds no Arg1";
constexpr char kNoFirstMdsText[] = "Bad Input to Rctl_ThrowMds no Arg1";

// The NDSException of `fb`, a local reference; when it cannot be built,
// the throwable pending in its place (still pending), or null.
jthrowable Rctl_ThrowNds(JNIEnv* env, NDS_FEEDBACK* fb, const char* text1, const char* text2);
// The MDSException of a store record, class 14 of this bridge's table.
jthrowable Rctl_ThrowMds(JNIEnv* env, MDS_FEEDBACK* fb, const char* text1, const char* text2);

// Throws the NDSException of `fb`.
void Rctl_ThrowNdsPlain(NDS_FEEDBACK* fb, const char* text1, const char* text2);
// Throws the NDSException of `fb` with the MDSException of `mdsFb` (its own
// MdsTxt and IntTxt) as cause.
void Rctl_ThrowNdsWithMds(NDS_FEEDBACK* fb, const char* text1, const char* text2,
                          MDS_FEEDBACK* mdsFb);
// Throws the NDSException of the source record `fb` with the NDSException of
// the target record `targetFb` (its own NdsTxt and IntTxt) as cause.
void Rctl_ThrowNdsWithNds(NDS_FEEDBACK* fb, const char* text1, const char* text2,
                          NDS_FEEDBACK* targetFb);
// IllegalArgumentException, IllegalStateException, OutOfMemoryError with
// the NDSException as cause.
void Rctl_ThrowIllegalArgNds(NDS_FEEDBACK* fb, const char* text1, const char* text2);
void Rctl_ThrowIllegalStateNds(NDS_FEEDBACK* fb, const char* text1, const char* text2);
void Rctl_ThrowOutOfMemoryNds(NDS_FEEDBACK* fb, const char* text1, const char* text2);

// The calling thread's environment through the bound JavaVM, or null.
JNIEnv* CurrentEnv() noexcept;

}  // namespace jnr
