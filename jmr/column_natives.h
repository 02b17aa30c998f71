// The column accessors of MDSRTbl: the value natives over a row table's
// column (jmr/value_access.h does the work) and the two attribute natives
// updateVColInt and updateVColStr. Each checks the column index against
// the row table's column count before it reads a column record. One
// thread per row table.
#pragma once

#include <jni.h>

namespace jmr {

void JNICALL RtblUpdateVColInt(JNIEnv* env, jobject self, jint token, jshort column,
                               jint attribute, jint value);
void JNICALL RtblUpdateVColStr(JNIEnv* env, jobject self, jint token, jshort column,
                               jint attribute, jstring name);
jbyteArray JNICALL RtblReturnByteArray(JNIEnv* env, jobject self, jint token, jshort column);
void JNICALL RtblReplaceByteArray(JNIEnv* env, jobject self, jint token, jshort column,
                                  jbyteArray bytes);
jstring JNICALL RtblReturnString(JNIEnv* env, jobject self, jint token, jshort column);
void JNICALL RtblReplaceString(JNIEnv* env, jobject self, jint token, jshort column,
                               jstring text);
jbyteArray JNICALL RtblReturnBigDec(JNIEnv* env, jobject self, jint token, jobject vcol,
                                    jshort column);
void JNICALL RtblReplaceBigDec(JNIEnv* env, jobject self, jint token, jobject vcol,
                               jshort column, jint precision, jint scale, jstring digits);
jbyteArray JNICALL RtblReturnBigInt(JNIEnv* env, jobject self, jint token, jobject vcol,
                                    jshort column);
void JNICALL RtblReplaceBigInt(JNIEnv* env, jobject self, jint token, jobject vcol,
                               jshort column, jint precision, jstring digits);
void JNICALL RtblReturnIntvlYY(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values);
void JNICALL RtblReplaceIntvlYY(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values);
void JNICALL RtblReturnIntvlDD(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values);
void JNICALL RtblReplaceIntvlDD(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values);
void JNICALL RtblReturnSqlDate(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values);
void JNICALL RtblReplaceSqlDate(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values);
void JNICALL RtblReturnSqlTime(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values);
void JNICALL RtblReplaceSqlTime(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values);
void JNICALL RtblReturnSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort column,
                                    jintArray values);
void JNICALL RtblReplaceSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort column,
                                     jintArray values);

}  // namespace jmr
