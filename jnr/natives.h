// The adaptor's natives built so far, as the class table registers them.
// Each is extern "C"-safe: no C++ exception leaves it, and a native that
// raises returns 0, null or false.
#pragma once

#include <jni.h>

namespace jnr {

jint JNICALL NativeAbind(JNIEnv* env, jobject adaptor, jobject attachment, jint options) noexcept;
void JNICALL NativeAunbind(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

jint JNICALL NativeCconnect(JNIEnv* env, jobject adaptor, jint attToken, jobject connection,
                            jstring connect, jstring charset, jstring user, jstring password,
                            jint options) noexcept;
void JNICALL NativeCdisconnect(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;
void JNICALL NativeCtxncommit(JNIEnv* env, jobject adaptor, jint token, jint options) noexcept;
void JNICALL NativeCtxnabort(JNIEnv* env, jobject adaptor, jint token, jint options) noexcept;
jboolean JNICALL NativeCchrverify(JNIEnv* env, jobject adaptor, jint token, jstring name,
                                  jint unused) noexcept;

jint JNICALL NativeIcexecute(JNIEnv* env, jobject adaptor, jint conToken, jobject command,
                             jstring text, jint options) noexcept;
void JNICALL NativeIcfree(JNIEnv* env, jobject adaptor, jint token, jint unused) noexcept;

jobjectArray JNICALL NativeCgetedsdiag(JNIEnv* env, jobject adaptor, jint conToken,
                                       jint resToken, jint kind) noexcept;

}  // namespace jnr
