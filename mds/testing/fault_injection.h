// Test helper: arms one fault of the storage layer for a scope and clears
// every fault when the scope ends, so a failing test leaves none armed.
//
//   mds::testing::FaultGuard fault(mds::storage::Fault::kWrite, 3);
//   EXPECT_EQ(Ssm_DbOpen(...), MDS_RET_SSM_DBFOPN);
//   EXPECT_TRUE(fault.fired());
//
// A reliability loop arms n = 1, 2, ... until the operation under test
// succeeds with the fault never fired. A retry is driven with a run of
// failures:
//
//   mds::testing::FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{4});
#pragma once

#include <cstdint>

#include "mds/storage/fault_seams.h"

namespace mds::testing {

using mds::storage::Fault;

class FaultGuard {
 public:
  // The `nth` call of `kind` from now on fails (with `sticky`, every later
  // one too).
  FaultGuard(Fault kind, uint32_t nth, bool sticky = false) : kind_(kind) {
    mds::storage::ArmFault(kind, nth, sticky);
  }
  // Calls `nth` to `nth + times.count - 1` of `kind` fail.
  struct Times {
    uint32_t count;
  };
  FaultGuard(Fault kind, uint32_t nth, Times times) : kind_(kind) {
    mds::storage::ArmFaults(kind, nth, times.count);
  }
  ~FaultGuard() { mds::storage::ClearFaults(); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

  // Calls that were made to fail so far.
  uint32_t fired() const { return mds::storage::FaultsFired(kind_); }
  // Calls of the kind made so far, failed or not.
  uint32_t calls() const { return mds::storage::FaultCalls(kind_); }
  // Disarms early (the destructor then has nothing left to do).
  void Clear() { mds::storage::ClearFaults(); }

 private:
  Fault kind_;
};

// The faults a reliability loop injects at each step of a request in
// turn: the n-th call of `fault` fails (with `sticky`, every later one too).
struct StepFault {
  const char* name;
  Fault fault;
  bool sticky;
};
inline constexpr StepFault kStepFaults[] = {
    {"deadlocks from the n-th record operation on", Fault::kRecordDeadlock, true},
    {"a refused lock at the n-th record operation", Fault::kRecordNotGranted, false},
    {"the n-th allocation of the store", Fault::kAlloc, false},
    {"the n-th write to disk", Fault::kWrite, false},
};

}  // namespace mds::testing
