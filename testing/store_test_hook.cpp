#define KYO_STORE_TEST_HOOK_EXPORTS
#include "testing/store_test_hook.h"

#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's answer whether `p` is a live block it handed
// out (its allocator interface, which GCC 12 ships no header for).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

#include "mds/storage/fault_seams.h"
#include "spi/crt_alloc.h"
#include "mds/storage/lock_watch.h"
#include "spi/token_pool.h"

namespace {

using mds::storage::Fault;

static_assert(KYOTEST_FAULT_KINDS == mds::storage::kFaultKinds);
static_assert(KYOTEST_FAULT_RECORD_NOT_GRANTED == static_cast<int32_t>(Fault::kRecordNotGranted));

bool KindValid(int32_t kind) { return kind >= 0 && kind < KYOTEST_FAULT_KINDS; }

std::mutex trackMutex;
std::vector<void*> tracked;                  // guarded by trackMutex
spi::CrtAllocFn beforeTracking = nullptr;    // the hook tracking went in front of

void* TrackingAlloc(std::size_t size) {
  void* block = beforeTracking(size);
  if (block != nullptr) {
    std::lock_guard<std::mutex> lock(trackMutex);
    tracked.push_back(block);
  }
  return block;
}

}  // namespace

extern "C" int32_t KyoTest_ArmFaults(int32_t kind, uint32_t nth, uint32_t count) {
  if (!KindValid(kind) || nth == 0) return -1;
  const auto fault = static_cast<Fault>(kind);
  if (count == 0) {
    mds::storage::ArmFault(fault, nth, /*sticky=*/true);
  } else {
    mds::storage::ArmFaults(fault, nth, count);
  }
  return 0;
}

extern "C" void KyoTest_ClearFaults(void) { mds::storage::ClearFaults(); }

extern "C" int64_t KyoTest_FaultsFired(int32_t kind) {
  if (!KindValid(kind)) return -1;
  return mds::storage::FaultsFired(static_cast<Fault>(kind));
}

extern "C" int64_t KyoTest_FaultCalls(int32_t kind) {
  if (!KindValid(kind)) return -1;
  return mds::storage::FaultCalls(static_cast<Fault>(kind));
}

extern "C" void KyoTest_SetLockWaitLimit(uint32_t micros) {
  mds::storage::SetLockWaitLimit(micros);
}

extern "C" int32_t KyoTest_TokensInUse(int32_t tokClass) {
  return spi::ProcessTokenPool().InUse(tokClass);
}

extern "C" int32_t KyoTest_TrackStoreBlocks(int32_t on) {
#if defined(__SANITIZE_ADDRESS__)
  if (on != 0) {
    if (beforeTracking != nullptr) return 0;
    {
      std::lock_guard<std::mutex> lock(trackMutex);
      tracked.clear();
    }
    beforeTracking = spi::SetCrtAllocHook(&TrackingAlloc);
  } else if (beforeTracking != nullptr) {
    spi::SetCrtAllocHook(beforeTracking);
    beforeTracking = nullptr;
  }
  return 0;
#else
  (void)on;
  return -1;
#endif
}

extern "C" int64_t KyoTest_TrackedStoreBlocksLive(void) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine keeps a freed block from being handed out
  // again meanwhile, so a freed one never reads as live.
  std::lock_guard<std::mutex> lock(trackMutex);
  int64_t live = 0;
  for (void* block : tracked) live += __sanitizer_get_ownership(block) ? 1 : 0;
  return live;
#else
  return -1;
#endif
}
