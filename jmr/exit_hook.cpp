#include "jmr/exit_hook.h"

#include <jvmti.h>

#include <cstring>

#include "jmr/instance_end.h"

namespace jmr {
namespace {

jvmtiEnv* g_tool = nullptr;  // written by the load and the unload only

void JNICALL OnVmDeath(jvmtiEnv*, JNIEnv*) {
  try {
    EndOpenInstances();
  } catch (...) {
    // The process is ending; what could not be ended recovers at its
    // store's next open.
  }
}

}  // namespace

bool InstallExitHook(JavaVM* vm) noexcept {
  if (g_tool != nullptr) return true;
  jvmtiEnv* tool = nullptr;
  if (vm == nullptr ||
      vm->GetEnv(reinterpret_cast<void**>(&tool), JVMTI_VERSION_1_2) != JNI_OK ||
      tool == nullptr) {
    return false;
  }
  jvmtiEventCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.VMDeath = &OnVmDeath;
  if (tool->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof callbacks)) !=
          JVMTI_ERROR_NONE ||
      tool->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr) !=
          JVMTI_ERROR_NONE) {
    tool->DisposeEnvironment();
    return false;
  }
  g_tool = tool;
  return true;
}

void RemoveExitHook() noexcept {
  if (g_tool == nullptr) return;
  // The callback points into this library, which the JVM may unload next.
  g_tool->SetEventNotificationMode(JVMTI_DISABLE, JVMTI_EVENT_VM_DEATH, nullptr);
  g_tool->DisposeEnvironment();
  g_tool = nullptr;
}

}  // namespace jmr
