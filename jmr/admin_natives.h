// The administration natives: containers and table sets
// (jmr/container_natives.cpp, jmr/table_set_natives.cpp), tables
// (jmr/table_natives.cpp), primary keys and indexes (jmr/key_natives.cpp)
// and the lists (jmr/list_natives.cpp). Each works on an instance's
// control handle; describe and list are class-level.
#pragma once

#include <jni.h>

namespace jmr {

jshort JNICALL MctnCreate(JNIEnv* env, jobject self, jint insToken, jstring name);
void JNICALL MctnDrop(JNIEnv* env, jobject self, jint insToken, jstring name);
jobject JNICALL MctnDescribe(JNIEnv* env, jclass cls, jint insToken, jstring name);

jshort JNICALL MctsCreate(JNIEnv* env, jobject self, jint insToken, jstring ctnName, jshort dsVer,
                          jobject tblRef, jstring charSet, jint options);
void JNICALL MctsDrop(JNIEnv* env, jobject self, jint insToken, jstring ctnName, jshort dsVer,
                      jobject tblRef);
jobject JNICALL MctsDescribe(JNIEnv* env, jclass cls, jint insToken, jstring ctnName,
                             jshort dsVer, jobject tblRef);

jshort JNICALL MtblCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jint packed);
void JNICALL MtblDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef);
jobject JNICALL MtblDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef);

jshort JNICALL MkeyCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef);
void JNICALL MkeyDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jstring name);
jobject JNICALL MkeyDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef,
                             jstring name);
jshort JNICALL MidxCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef);
void JNICALL MidxDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jstring name);
jobject JNICALL MidxDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef,
                             jstring name);

jobject JNICALL LctnGetList(JNIEnv* env, jclass cls, jint insToken);
jobject JNICALL LtblGetList(JNIEnv* env, jclass cls, jint insToken);
jobject JNICALL LctsGetListTbl(JNIEnv* env, jclass cls, jint insToken, jobject tblRef);
jobject JNICALL LctsGetListCtn(JNIEnv* env, jclass cls, jint insToken, jstring ctnName);

}  // namespace jmr
