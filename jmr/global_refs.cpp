#include "jmr/global_refs.h"

#include <atomic>

namespace jmr {
namespace {

std::atomic<int64_t> g_live{0};

}  // namespace

jobject NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj) noexcept {
  if (dsc == nullptr || obj == nullptr) return nullptr;
  jobject ref = dsc->Slots.Spi_Jni_NewGlobalRef(dsc, obj);
  if (ref != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref) noexcept {
  if (dsc == nullptr || ref == nullptr) return;
  dsc->Slots.Spi_Jni_DeleteGlobalRef(dsc, ref);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

int64_t LiveGlobalRefs() noexcept { return g_live.load(std::memory_order_relaxed); }

}  // namespace jmr
