// MDSInstance.generate, MDSRTbl.remove and MDSRTbl.reset: a row table
// generated for a table of an external data source (type 4, behind a token
// of class 5), its release, and the clearing of its row.
//
// A generated row table hangs on its instance's list of dependents: the
// store's terminate does not free it, so the instance's end releases it
// through the store first. remove refuses the row tables of queries and
// statements, which go with their owners. Any thread; natives on one row
// table are refused while another holds it.
#pragma once

#include <jni.h>

namespace jmr {

jobject JNICALL MinsGenerate(JNIEnv* env, jobject self, jint insToken, jobject tableRef,
                             jstring charSet);
void JNICALL RtblRemove(JNIEnv* env, jobject self, jint token);
void JNICALL RtblReset(JNIEnv* env, jobject self, jint token);

// MDSRTbl.adapt and MDSRTblUsage.acqText (jmr/row_table_adapt.cpp).
void JNICALL RtblAdapt(JNIEnv* env, jobject self, jint ownerToken, jint token, jobject usage,
                       jint flags);
jstring JNICALL RuseAcqText(JNIEnv* env, jobject self, jint token, jint kind);

}  // namespace jmr
