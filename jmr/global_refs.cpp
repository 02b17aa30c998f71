#include "jmr/global_refs.h"

#include <atomic>

#include "jmr/class_table.h"

namespace jmr {
namespace {

std::atomic<int64_t> g_live{0};
std::atomic<bool> g_fault{false};

// True once when the fault is armed.
bool Faulted() noexcept {
  return g_fault.load(std::memory_order_relaxed) &&
         g_fault.exchange(false, std::memory_order_relaxed);
}

}  // namespace

JNIEnv* CurrentEnv() noexcept {
  JavaVM* vm = JavaSection().JavaVm;
  JNIEnv* env = nullptr;
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    return nullptr;
  }
  return env;
}

jobject NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj) noexcept {
  if (dsc == nullptr || obj == nullptr || Faulted()) return nullptr;
  jobject ref = dsc->Slots.Spi_Jni_NewGlobalRef(dsc, obj);
  if (ref != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref) noexcept {
  if (dsc == nullptr || ref == nullptr) return;
  dsc->Slots.Spi_Jni_DeleteGlobalRef(dsc, ref);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

jobject NewWeakRef(jobject obj) noexcept {
  JNIEnv* env = obj != nullptr ? CurrentEnv() : nullptr;
  if (env == nullptr || Faulted()) return nullptr;
  jobject ref = env->NewWeakGlobalRef(obj);
  if (ref != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void DeleteWeakRef(jobject ref) noexcept {
  if (ref == nullptr) return;
  if (JNIEnv* env = CurrentEnv()) env->DeleteWeakGlobalRef(ref);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

jobject LocalFromWeak(JNIEnv* env, jobject weak) noexcept {
  return env != nullptr && weak != nullptr ? env->NewLocalRef(weak) : nullptr;
}

int64_t LiveGlobalRefs() noexcept { return g_live.load(std::memory_order_relaxed); }

void ArmRefFault(bool armed) noexcept { g_fault.store(armed, std::memory_order_relaxed); }

}  // namespace jmr
