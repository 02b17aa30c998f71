// The test build of the bridge: the static natives of
// com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives, registered at load
// when that class is on the loading class loader's path. They show what the
// bridge and the store hold (live blocks, global references, tokens) and
// arm the faults that only failing storage gives (800, storage failures),
// through the test store library's hook and the bridge's own allocation
// hook. Never part of the shipped library.
#include <jni.h>

#include <cstring>
#include <string>

#include "jmr/bridge_heap.h"
#include "jmr/global_refs.h"
#include "jmr/load_extension.h"
#include "jmr/testing/block_natives.h"
#include "jmr/testing/data_bench_natives.h"
#include "jmr/testing/data_seams.h"
#include "jmr/testing/parameter_row_probe.h"
#include "jmr/testing/probe_table.h"
#include "jmr/testing/row_table_probe.h"
#include "jmr/testing/template_natives.h"
#include "mds/instance/mds_initialize.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/feedback.h"
#include "testing/store_test_hook.h"

namespace jmr {
namespace {

constexpr char kTestNativesClass[] = "com/quenby/vum/kyoref/jmr/testing/BridgeTestNatives";

// Weak global reference while the natives are registered: a strong one
// would keep the class's loader, and so the bridge, loaded for good.
jclass g_registered = nullptr;

jlong JNICALL LiveBlocksNative(JNIEnv*, jclass) { return LiveBlocks(); }
jlong JNICALL GlobalRefsNative(JNIEnv*, jclass) { return LiveGlobalRefs(); }
jint JNICALL TokensInUseNative(JNIEnv*, jclass, jint tokClass) {
  return KyoTest_TokensInUse(tokClass);
}
jint JNICALL TrackStoreBlocksNative(JNIEnv*, jclass, jboolean on) {
  return KyoTest_TrackStoreBlocks(on ? 1 : 0);
}
jlong JNICALL TrackedStoreBlocksLiveNative(JNIEnv*, jclass) {
  return KyoTest_TrackedStoreBlocksLive();
}
jint JNICALL ArmStoreFaultsNative(JNIEnv*, jclass, jint kind, jint nth, jint count) {
  if (nth < 0 || count < 0) return -1;
  return KyoTest_ArmFaults(kind, static_cast<uint32_t>(nth), static_cast<uint32_t>(count));
}
jlong JNICALL StoreFaultsFiredNative(JNIEnv*, jclass, jint kind) {
  return KyoTest_FaultsFired(kind);
}
jlong JNICALL StoreFaultCallsNative(JNIEnv*, jclass, jint kind) { return KyoTest_FaultCalls(kind); }
void JNICALL ArmBlockFaultsNative(JNIEnv*, jclass, jint nth, jint count) {
  ArmBlockFaults(nth < 0 ? 0 : static_cast<uint32_t>(nth),
                 count < 0 ? 0 : static_cast<uint32_t>(count));
}
void JNICALL ClearFaultsNative(JNIEnv*, jclass) {
  KyoTest_ClearFaults();
  ArmBlockFaults(0, 0);
  testing::DisarmDataSeams();
}
void JNICALL SetLockWaitLimitNative(JNIEnv*, jclass, jint micros) {
  KyoTest_SetLockWaitLimit(micros < 0 ? 0 : static_cast<uint32_t>(micros));
}

// MDS_Initialize's answer for `uri`; a store it opened is terminated again.
// Shows that the store the bridge runs against is the test store library.
jint JNICALL StoreInitializeNative(JNIEnv* env, jclass, jstring uri) {
  if (uri == nullptr) return -1;
  const char* chars = env->GetStringUTFChars(uri, nullptr);
  if (chars == nullptr) return -1;
  const std::string text(chars);
  env->ReleaseStringUTFChars(uri, chars);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  const int32_t rc =
      MDS_Initialize(&hdl, static_cast<int16_t>(text.size()), text.c_str(), &fb, 0);
  if (hdl != nullptr) {
    MDS_FEEDBACK end = spi::PrivateFeedback();
    reinterpret_cast<PFN_Mds_Terminate>(hdl->slots[MDS_CTL_SLOT_TERMINATE])(hdl, &end, 0);
  }
  return rc;
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

void OnBridgeLoaded(JNIEnv* env, MDS_SPI_DSC*) noexcept {
  jclass cls = env->FindClass(kTestNativesClass);
  if (cls == nullptr) {
    // A class path without the test classes: the bridge works without them.
    env->ExceptionClear();
    return;
  }
  const JNINativeMethod natives[] = {
      Native("liveBlocks", "()J", &LiveBlocksNative),
      Native("globalRefs", "()J", &GlobalRefsNative),
      Native("tokensInUse", "(I)I", &TokensInUseNative),
      Native("trackStoreBlocks", "(Z)I", &TrackStoreBlocksNative),
      Native("trackedStoreBlocksLive", "()J", &TrackedStoreBlocksLiveNative),
      Native("armStoreFaults", "(III)I", &ArmStoreFaultsNative),
      Native("storeFaultsFired", "(I)J", &StoreFaultsFiredNative),
      Native("storeFaultCalls", "(I)J", &StoreFaultCallsNative),
      Native("armBlockFaults", "(II)V", &ArmBlockFaultsNative),
      Native("clearFaults", "()V", &ClearFaultsNative),
      Native("setLockWaitLimit", "(I)V", &SetLockWaitLimitNative),
      Native("storeInitialize", "(Ljava/lang/String;)I", &StoreInitializeNative),
  };
  if (env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0 &&
      testing::RegisterTemplateNatives(env, cls) && testing::RegisterBlockNatives(env, cls) &&
      testing::RegisterDataSeams(env, cls) && testing::RegisterDataBenchNatives(env, cls) &&
      testing::RegisterProbeNatives(env, cls) && testing::RegisterRowTableProbe(env, cls) &&
      testing::RegisterParameterRowProbe(env, cls)) {
    g_registered = static_cast<jclass>(env->NewWeakGlobalRef(cls));
  } else {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(cls);
}

void OnBridgeUnloading(JNIEnv* env, MDS_SPI_DSC*) noexcept {
  if (g_registered == nullptr) return;
  // Gone already when its loader was collected, which unloads the bridge.
  if (jclass live = static_cast<jclass>(env->NewLocalRef(g_registered))) {
    env->UnregisterNatives(live);
    env->DeleteLocalRef(live);
  }
  env->DeleteWeakGlobalRef(g_registered);
  g_registered = nullptr;
}

}  // namespace jmr
