#define KYO_STORE_TEST_HOOK_EXPORTS
#include "testing/store_test_hook.h"

#include "mds/storage/fault_seams.h"
#include "mds/storage/lock_watch.h"
#include "spi/token_pool.h"

namespace {

using mds::storage::Fault;

static_assert(KYOTEST_FAULT_KINDS == mds::storage::kFaultKinds);
static_assert(KYOTEST_FAULT_RECORD_NOT_GRANTED == static_cast<int32_t>(Fault::kRecordNotGranted));

bool KindValid(int32_t kind) { return kind >= 0 && kind < KYOTEST_FAULT_KINDS; }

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
