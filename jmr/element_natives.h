// The value accessors of MDSRParm: the same accessors as MDSRTbl's
// (jmr/value_access.h) applied to a parameter row's element, behind a
// token of class 7. An element view differs from a column's in its home
// (conversion mode 4 with the MDS_RRS_PARM, the MDSRParm$MDSPEle sign
// carrier and texts, text failures raised without a diagnostic, diagnostics
// of class 13 naming the instance only, zero bytes past a digit text) and
// in its site: the definition's element, flag word, character set,
// converter slot and data source, and the owning row table's request and
// work areas. Each checks the element index against the definition's
// element count before it reads an element record.
//
// A native enters the parameter row and its row table, whose areas it
// works in. One thread per row table and its parameter rows.
#pragma once

#include <jni.h>

namespace jmr {

jbyteArray JNICALL RprmReturnByteArray(JNIEnv* env, jobject self, jint token, jshort element);
void JNICALL RprmReplaceByteArray(JNIEnv* env, jobject self, jint token, jshort element,
                                  jbyteArray bytes);
jstring JNICALL RprmReturnString(JNIEnv* env, jobject self, jint token, jshort element);
void JNICALL RprmReplaceString(JNIEnv* env, jobject self, jint token, jshort element,
                               jstring text);
jbyteArray JNICALL RprmReturnBigDec(JNIEnv* env, jobject self, jint token, jobject pele,
                                    jshort element);
void JNICALL RprmReplaceBigDec(JNIEnv* env, jobject self, jint token, jobject pele,
                               jshort element, jint precision, jint scale, jstring digits);
jbyteArray JNICALL RprmReturnBigInt(JNIEnv* env, jobject self, jint token, jobject pele,
                                    jshort element);
void JNICALL RprmReplaceBigInt(JNIEnv* env, jobject self, jint token, jobject pele,
                               jshort element, jint precision, jstring digits);
void JNICALL RprmReturnIntvlYY(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values);
void JNICALL RprmReplaceIntvlYY(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values);
void JNICALL RprmReturnIntvlDD(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values);
void JNICALL RprmReplaceIntvlDD(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values);
void JNICALL RprmReturnSqlDate(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values);
void JNICALL RprmReplaceSqlDate(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values);
void JNICALL RprmReturnSqlTime(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values);
void JNICALL RprmReplaceSqlTime(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values);
void JNICALL RprmReturnSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort element,
                                    jintArray values);
void JNICALL RprmReplaceSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort element,
                                     jintArray values);

}  // namespace jmr
