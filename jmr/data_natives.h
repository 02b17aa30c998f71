// MDSQuery and MDSStatement: a session's query or statement on one table,
// behind a token of class 3 or 4 (the block JMR_QRY_DSC, one layout for
// both), with the row table (type 1 read-only query, 2 updatable query, 3
// statement) that carries its rows to and from Java.
//
// The acquires put the block on its session's list of dependents, so the
// session's end ends it first; the releases take it off again, end the
// bridge's side (token, row table, references) and give the store's handle
// back. A query or statement native holds its block and its row table
// alone: a second thread on either is refused.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

jint JNICALL MqryAcquire(JNIEnv* env, jobject self, jint sesToken, jshort dsVer, jobject tableRef,
                         jint options);
void JNICALL MqryRelease(JNIEnv* env, jobject self, jint token, jint unused);
void JNICALL MqryOpen(JNIEnv* env, jobject self, jint token);
void JNICALL MqryClose(JNIEnv* env, jobject self, jint token);
jobject JNICALL MqryFetch(JNIEnv* env, jobject self, jint token);
void JNICALL MqryUpdate(JNIEnv* env, jobject self, jint token);
void JNICALL MqryDelete(JNIEnv* env, jobject self, jint token);

jint JNICALL MstmAcquire(JNIEnv* env, jobject self, jint sesToken, jshort dsVer, jobject tableRef,
                         jint options);
void JNICALL MstmRelease(JNIEnv* env, jobject self, jint token, jint unused);
void JNICALL MstmExecute(JNIEnv* env, jobject self, jint token);

}  // namespace jmr

extern "C" {

// The row-count callbacks the driver bridges call after a row move: the
// store handle's row count into the Java object's rowCount; the field
// service's answer (80 without a JVM environment or object).
int32_t Jmr_QryRowCountCb(JMR_QRY_DSC* block) noexcept;
int32_t Jmr_StmRowCountCb(JMR_STM_DSC* block) noexcept;

}  // extern "C"
