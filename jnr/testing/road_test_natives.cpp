// The test build of the SQL Server bridge: the static natives of
// com.quenby.vum.kyoref.jnr.testing.RoadTestNatives, found by the JVM under
// their JNI names (this build exports them; the shipped one does not). They
// show the bridge's live blocks and global references and arm the test
// driver's fault plan (odbc_faults.h). Never part of the shipped library.
#include <jni.h>

#include "jnr/native_template.h"
#include "jnr/testing/odbc_faults.h"

#define KYO_ROAD_NATIVE(name) Java_com_quenby_vum_kyoref_jnr_testing_RoadTestNatives_##name

extern "C" {

JNIEXPORT jlong JNICALL KYO_ROAD_NATIVE(liveBlocks)(JNIEnv*, jclass) {
  return jnr::LiveBridgeBlocks();
}

JNIEXPORT jlong JNICALL KYO_ROAD_NATIVE(globalRefs)(JNIEnv*, jclass) {
  return jnr::LiveBridgeGlobalRefs();
}

JNIEXPORT void JNICALL KYO_ROAD_NATIVE(failFetchAfter)(JNIEnv*, jclass, jint rows) {
  KyoOdbcFaults_FailFetchAfter(rows);
}

JNIEXPORT void JNICALL KYO_ROAD_NATIVE(failCommitAfterFailedWrite)(JNIEnv*, jclass,
                                                                   jboolean on) {
  KyoOdbcFaults_FailCommitAfterFailedWrite(on ? 1 : 0);
}

JNIEXPORT void JNICALL KYO_ROAD_NATIVE(disarm)(JNIEnv*, jclass) { KyoOdbcFaults_Disarm(); }

JNIEXPORT jint JNICALL KYO_ROAD_NATIVE(faultsFired)(JNIEnv*, jclass) {
  return KyoOdbcFaults_Fired();
}

}  // extern "C"
