// The test store library's hook: a second build of libkyoc0103.so, from the
// same store objects, that also exports these few C functions so that tests
// running in a JVM can reach the store's fault seams
// (mds/storage/fault_seams.h), its lock-wait limit (mds/storage/lock_watch.h)
// and the token pool's count of live tokens. The shipped library exports
// none of them; the test build of the store bridge calls them from its test
// natives. Same rules as the seams: arm and clear while no other thread
// works on the store.
#pragma once

#include <cstdint>

#ifdef KYO_STORE_TEST_HOOK_EXPORTS
#define KYO_STORE_TEST_HOOK __attribute__((visibility("default")))
#else
#define KYO_STORE_TEST_HOOK
#endif

extern "C" {

// Fault kinds, in the order of mds::storage::Fault.
enum KyoTestFault : int32_t {
  KYOTEST_FAULT_WRITE = 0,               // write(2) of a log record or a page
  KYOTEST_FAULT_FSYNC = 1,               // fsync(2)
  KYOTEST_FAULT_OPEN = 2,                // open(2)
  KYOTEST_FAULT_DB_ALLOC = 3,            // an allocation of Berkeley DB's own
  KYOTEST_FAULT_ALLOC = 4,               // an allocation of the store's own blocks
  KYOTEST_FAULT_RECORD_DEADLOCK = 5,     // a record operation meets a deadlock
  KYOTEST_FAULT_RECORD_NOT_GRANTED = 6,  // a record operation's lock is refused
  KYOTEST_FAULT_KINDS = 7,
};

// Calls `nth` (1: the next) to `nth + count - 1` of `kind` fail; count 0
// fails every call from `nth` on. 0, or -1 for a kind or nth out of range.
KYO_STORE_TEST_HOOK int32_t KyoTest_ArmFaults(int32_t kind, uint32_t nth, uint32_t count);
// Disarms every kind.
KYO_STORE_TEST_HOOK void KyoTest_ClearFaults(void);
// Calls of `kind` failed, and made, since it was armed; -1 for a bad kind.
KYO_STORE_TEST_HOOK int64_t KyoTest_FaultsFired(int32_t kind);
KYO_STORE_TEST_HOOK int64_t KyoTest_FaultCalls(int32_t kind);
// Microseconds a lock request may wait in environments opened afterwards.
KYO_STORE_TEST_HOOK void KyoTest_SetLockWaitLimit(uint32_t micros);
// Live tokens of class `tokClass` (1 to 13) in the process-wide pool; -1
// for another class.
KYO_STORE_TEST_HOOK int32_t KyoTest_TokensInUse(int32_t tokClass);
// Records every block the store's blocks take from the C heap (its
// descriptions, lists and table inputs among them) from now on (on) or no
// more (off): 0, or -1 in a build without AddressSanitizer, which alone can
// tell a freed block from a live one.
KYO_STORE_TEST_HOOK int32_t KyoTest_TrackStoreBlocks(int32_t on);
// Blocks recorded since tracking began that are not freed yet; -1 without
// AddressSanitizer.
KYO_STORE_TEST_HOOK int64_t KyoTest_TrackedStoreBlocksLive(void);

}  // extern "C"
