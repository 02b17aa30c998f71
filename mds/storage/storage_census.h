// What an instance's environment holds at the moment (active transactions,
// lockers and mutexes in use) and how its transactions ended. Tests
// compare two counts taken around an operation to see that it leaves none
// of them behind, or how it ended what it began.
#pragma once

#include <cstdint>

struct CTL_DSC;

namespace mds::storage {

struct Census {
  uint32_t activeTransactions = 0;
  uint32_t lockers = 0;
  uint32_t mutexes = 0;
  bool operator==(const Census&) const = default;
};

// Zeros for a subsystem the environment does not run.
Census TakeCensus(CTL_DSC* ctl);

// Transactions the environment has committed and aborted since it opened,
// and where in the log its last checkpoint lies (file << 32 | offset).
struct TxnTotals {
  uint64_t commits = 0;
  uint64_t aborts = 0;
  uint64_t lastCheckpoint = 0;
};
TxnTotals TakeTxnTotals(CTL_DSC* ctl);

}  // namespace mds::storage
