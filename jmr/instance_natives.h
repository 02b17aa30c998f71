// MDSInstance.initialize, terminate and discard: a store instance opened
// for a Java MDSInstance behind a token of class 1 (the instance block
// JMR_INS_HDL), and its end.
//
// initialize opens the store with the instance URI and puts the block into
// JMR_INS_TABLE at its ordLocSet's slot; terminate and discard end the
// blocks hanging on the instance (sessions, and through them statements
// and queries; generated row tables), then the store's instance (discard
// removes its files), then the block and its token, whatever the store
// answered. Any thread; natives on one instance wait for nothing but are
// refused while another native holds the instance alone.
#pragma once

#include <jni.h>

namespace jmr {

jint JNICALL MinsInitialize(JNIEnv* env, jobject self, jstring uri, jint flags);
void JNICALL MinsTerminate(JNIEnv* env, jobject self, jint token);
void JNICALL MinsDiscard(JNIEnv* env, jobject self, jint token);

// Flags of initialize.
constexpr jint kInitCopyNames = 0x1;            // name and ownerName from the store
constexpr jint kInitDebugBitsFromJava = 0x08000000;  // dbgJmrJni in place of the environment's

}  // namespace jmr
