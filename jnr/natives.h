// The adaptor's natives, as the class table registers them.
// Each is extern "C"-safe: no C++ exception leaves it, and a native that
// raises returns 0, null or false.
#pragma once

#include <jni.h>

namespace jnr {

// The jint results of NativeAbind, NativeCconnect, NativeIcexecute and the prepare natives are
// tokens that later natives take back. NativeSpprepare, for example, returns the procedure block's
// token, and NativeSpcall and NativeSpfree take it; 0 means no block was made.
jint JNICALL NativeAbind(JNIEnv* env, jobject adaptor, jobject attachment, jint options) noexcept;
// The trailing jint of the token-only natives is unnamed in the procedure definitions and ignored
// there.
void JNICALL NativeAunbind(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

// The row moves (jnr/move_natives.cpp): the first token is the driver
// block, the second the store block (a transfer: the driver statement).
void JNICALL NativeAncopy(JNIEnv* env, jobject adaptor, jint qryToken, jint nCommit,
                          jint stmToken, jint mCommit, jint options) noexcept;
// The parameter order is the reverse of NativeAncopy's: the statement token and its commit come
// first, then the query token and its commit.
void JNICALL NativeAnreturn(JNIEnv* env, jobject adaptor, jint stmToken, jint nCommit,
                            jint qryToken, jint mCommit, jint options) noexcept;
// Each commit argument belongs to the token declared just before it.
void JNICALL NativeAntransfer(JNIEnv* env, jobject adaptor, jint qryToken, jint sourceCommit,
                              jint stmToken, jint targetCommit, jint options) noexcept;

// The connection token this returns is the conToken that NativeIcexecute, NativeSpprepare,
// NativeQrprepare and NativeStprepare take; Spprepare enters it as a connection block.
jint JNICALL NativeCconnect(JNIEnv* env, jobject adaptor, jint attToken, jobject connection,
                            jstring connect, jstring charset, jstring user, jstring password,
                            jint options) noexcept;
void JNICALL NativeCdisconnect(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeCtxncommit(JNIEnv* env, jobject adaptor, jint token, jint options) noexcept;
void JNICALL NativeCtxnabort(JNIEnv* env, jobject adaptor, jint token, jint options) noexcept;
// False is also the result when the native raised.
jboolean JNICALL NativeCchrverify(JNIEnv* env, jobject adaptor, jint token, jstring name,
                                  jint unused) noexcept;

jint JNICALL NativeIcexecute(JNIEnv* env, jobject adaptor, jint conToken, jobject command,
                             jstring text, jint options) noexcept;
void JNICALL NativeIcfree(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

// Needs a non-empty text and a connection whose driver connection is active; otherwise it throws
// and returns 0.
jint JNICALL NativeSpprepare(JNIEnv* env, jobject adaptor, jint conToken, jobject procedure,
                             jint prmToken, jstring text, jint options) noexcept;
// Throws IllegalStateException when the block has no driver descriptor, no driver connection, or a
// busy or released parameter row.
void JNICALL NativeSpcall(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeSpfree(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

jint JNICALL NativeQrprepare(JNIEnv* env, jobject adaptor, jint conToken, jobject query,
                             jint rtToken, jint options) noexcept;
void JNICALL NativeQropen(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeQrclose(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeQrupdate(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeQrdelete(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
// Null when the fetch raised.
jobject JNICALL NativeQrfetch(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeQrfree(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

jint JNICALL NativeStprepare(JNIEnv* env, jobject adaptor, jint conToken, jobject statement,
                             jint rtToken, jint options) noexcept;
void JNICALL NativeStexecute(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeStfree(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

// Null when the native raised.
jobjectArray JNICALL NativeCgetedsdiag(JNIEnv* env, jobject adaptor, jint conToken,
                                       jint resToken, jint kind) noexcept;

}  // namespace jnr
