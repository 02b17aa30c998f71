// MDSRParm.remove and MDSRParm.reset: the end of a parameter row (behind a
// token of class 7), and the clearing of its parameter buffer. Any thread;
// natives on one parameter row are refused while another holds it.
#pragma once

#include <jni.h>

namespace jmr {

void JNICALL RprmRemove(JNIEnv* env, jobject self, jint token);
void JNICALL RprmReset(JNIEnv* env, jobject self, jint token);

}  // namespace jmr
