// The storage layer's fork handlers, installed when the library loads. A
// process that forks while the store runs (the JVM's own process start
// uses vfork and exec, which run none of this) hands its child a copy of
// every lock in memory as it stood at that instant; the handlers make sure
// none of the store's is held by another thread then, and that the child
// keeps none of the parent's holds on store locations.
#include <pthread.h>

#include "mds/storage/location_lock.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/page_write_copies.h"
#include "mds/storage/locker_reserve.h"
#include "mds/storage/shared_env.h"

namespace mds::storage {
namespace {

// Taken in this order, let go in the reverse one.
void Prepare() {
  LockSharedEnvsForFork();
  LockReservesForFork();
  PauseWatchForFork();
  PrepareHoldsForFork();
  LockPageGuardsForFork();
  LockPageWriteCopiesForFork();
}

void InParent() {
  UnlockPageWriteCopiesInParent();
  UnlockPageGuardsAfterFork();
  ResumeHoldsAfterFork();
  ResumeWatchAfterFork();
  UnlockReservesAfterFork();
  UnlockSharedEnvsAfterFork();
}

void InChild() {
  DropPageWriteCopiesInChild();
  UnlockPageGuardsAfterFork();
  ReleaseHoldsInChild();
  UnlockReservesAfterFork();
  UnlockSharedEnvsAfterFork();
}

const bool installed = pthread_atfork(&Prepare, &InParent, &InChild) == 0;

}  // namespace
}  // namespace mds::storage
