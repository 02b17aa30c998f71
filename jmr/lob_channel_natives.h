// The LOB channel natives of MDSBlobReadChnl, MDSBlobWriteChnl,
// MDSClobReadChnl and MDSClobWriteChnl: one implementation, told apart by
// a row per native (its list operation, texts and diagnostic ids).
//
// Each works on a LOB object's block (token class 6) and on one of its
// column's two LOB lists, chosen by the selector: 1 the read list behind
// tBuf, any other the update list behind uBuf. Pieces pass through those
// 32,704-byte buffers; the natives set lengths and call the list, and
// allocate nothing per piece. A channel native holds the LOB's row table
// alone, whose record takes the list's answer.
//
// Refused before the list is called, with IllegalArgumentException: a
// LOB object that is not the one its token was made for (the invalid-token
// text), a channel without its buffer (the release of the row table takes the
// buffers of the LOB objects and of their channels away, since the memory
// behind them goes with it) with the missing-block text, a piece length
// below 0 or above 32,704 (it becomes the list's 16-bit piece length, and
// the list copies that many bytes out of its buffer), and a selector other
// than 1 on a LOB of a read-only query's row, which has no update list.
#pragma once

#include <jni.h>

namespace jmr {

jint JNICALL BlobReadLob(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL BlobReadReset(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
jint JNICALL BlobWriteLob(JNIEnv* env, jobject self, jobject lob, jint token, jint length,
                          jint selector);
void JNICALL BlobWriteSet(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL BlobWriteReset(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL BlobWritePurge(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);

jint JNICALL ClobReadLob(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL ClobReadReset(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
jint JNICALL ClobWriteLob(JNIEnv* env, jobject self, jobject lob, jint token, jint length,
                          jint selector);
void JNICALL ClobWriteSet(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL ClobWriteReset(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);
void JNICALL ClobWritePurge(JNIEnv* env, jobject self, jobject lob, jint token, jint selector);

}  // namespace jmr
