// MDSSession.open, terminate, beginTxn, commitTxn and abortTxn: a store
// session opened on an instance for a Java MDSSession behind a token of
// class 2 (the session block JMR_SES_HDL), its units of work, and its end.
//
// open puts the session on its instance's list of dependents, so that the
// instance's end ends it first; terminate ends the queries and statements
// on the session, then closes the store's session, then frees the block
// and its token, whatever the store answered. A session native holds its
// block alone: a second thread on the same session is refused, and an
// instance's end waits for the native inside.
#pragma once

#include <jni.h>

namespace jmr {

jint JNICALL MsesOpen(JNIEnv* env, jobject self, jint insToken, jstring options);
void JNICALL MsesTerminate(JNIEnv* env, jobject self, jint token);
void JNICALL MsesBeginTxn(JNIEnv* env, jobject self, jint token, jint flags);
void JNICALL MsesCommitTxn(JNIEnv* env, jobject self, jint token, jint flags);
void JNICALL MsesAbortTxn(JNIEnv* env, jobject self, jint token, jint flags);

}  // namespace jmr
