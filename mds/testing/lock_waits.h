// Tests that wait on a lock of their own thread: a short lock-wait limit
// for the environments opened while the guard lives. Tests that kill a
// process: its lock watcher held still.
#pragma once

#include <cstdint>

#include "mds/storage/lock_watch.h"

namespace mds::testing {

class ShortLockWaits {
 public:
  explicit ShortLockWaits(uint32_t micros = 200'000) : before_(storage::LockWaitLimit()) {
    storage::SetLockWaitLimit(micros);
  }
  ~ShortLockWaits() { storage::SetLockWaitLimit(before_); }
  ShortLockWaits(const ShortLockWaits&) = delete;
  ShortLockWaits& operator=(const ShortLockWaits&) = delete;

 private:
  uint32_t before_;
};

// Holds this process's lock watcher between two rounds for good: for a
// process that is about to be killed, so that the kill never falls inside
// the library through the watcher.
inline void ParkLockWatch() { storage::PauseWatchForFork(); }

}  // namespace mds::testing
