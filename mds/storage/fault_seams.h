// Fault injection: a test makes the N-th write, fsync, open or allocation
// from now on fail, or the N-th record operation meet a lock conflict, and
// sees what the store answers.
//
// Writes, fsyncs, opens and Berkeley DB's own allocations are failed
// through Berkeley DB's system-call hooks (db_env_set_func_*); the store's
// own blocks through the service layer's allocation hook (spi::CrtAlloc).
// The hooks are installed only while a fault is armed, so a process that
// never arms one runs the library's own calls untouched. Lock conflicts are
// answered by the record operations themselves (get, put, delete, and a
// cursor's get, put and delete) before they call the library; unarmed,
// that costs one relaxed load.
// Process-wide: arm and clear while no other thread works on the store.
// Tests use them through mds/testing/fault_injection.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace mds::storage {

enum class Fault : uint8_t {
  kWrite,    // write(2) of a log record or a page: ENOSPC
  kFsync,    // fsync(2) of a log or a file: ENOSPC
  kOpen,     // open(2) of any file of an environment: EACCES
  kDbAlloc,  // an allocation of Berkeley DB's own: no memory
  kAlloc,    // an allocation of the store's own blocks: no memory
  // A record get, put or delete, or a cursor get, put or delete, answered
  // without calling the library (arm one of the two at a time):
  kRecordDeadlock,    // DB_LOCK_DEADLOCK
  kRecordNotGranted,  // DB_LOCK_NOTGRANTED
};
constexpr int kFaultKinds = 7;

// The `nth` call of `kind` from now on (1: the next one) fails; with
// `sticky` every later call of that kind fails too. Arming a kind again
// restarts its count.
void ArmFault(Fault kind, uint32_t nth, bool sticky = false);
// Calls `nth` to `nth + count - 1` of `kind` fail, the later ones run: a
// conflict that a bounded retry outlasts, or one it gets past.
void ArmFaults(Fault kind, uint32_t nth, uint32_t count);
// The `nth` call of `kind` from now on kills the process (SIGKILL) before
// it is made: a crash at a moment the test chooses, for a child to die at
// each step of an operation in turn.
void ArmCrash(Fault kind, uint32_t nth);
// A writer that dies inside its write, as the library sees it: the `nth`
// write from now on is made when `bytesOut` (its bytes reached the file
// before the death), then `died` runs (a test breaks the store there, as
// the life watch does when a process dies), and that write answers ENOSPC,
// as does every later one, none of which is made.
void ArmDeathInWrite(uint32_t nth, bool bytesOut, void (*died)());
// The moments of a page write the library makes in place from its cache
// (copied first: page_write_copies.h) at which ArmDeathInPageWrite kills
// the process.
enum class PageWriteStep : uint8_t {
  kInCopy,        // half the page's image copied, the copy's header not written
  kBeforeWrite,   // the copy whole, the write in place not begun
  kInWrite,       // half the page written in place and the rest not: what a kill
                  // leaves of a write the kernel copies folio by folio
  kBeforeFinish,  // the page written, its copy not marked finished
  kFailsInWrite,  // half the page written in place, then the write answers
                  // ENOSPC (as inside a sparse file on a full disk); no kill
};
// The first page write from now on of a page of `pageSize` bytes that
// stands whole in a database file ("*.mds") and whose second half the
// write changes kills the process (SIGKILL) at `step`, or fails there.
void ArmDeathInPageWrite(uint32_t pageSize, PageWriteStep step);
// Disarms every kind and takes the hooks out.
void ClearFaults();
// Calls of `kind` failed since it was armed.
uint32_t FaultsFired(Fault kind);
// Calls of `kind` made since it was armed, failed or not: armed past the
// last one, a loop learns how many steps an operation has.
uint32_t FaultCalls(Fault kind);
// kDbAlloc calls failed since it was armed that the library made for the
// log record of a file's close. The library answers such a close as done
// and keeps the file's registration in the environment's memory, which
// its own end does not give back: a leak that is the library's.
uint32_t DbAllocFaultsInCloseRecord();
// The calling thread's calls are neither counted nor failed: for the
// store's own background work, which runs at moments no test chooses.
void ExemptThreadFromFaults();

namespace detail {

// Armed by ArmDeathInPageWrite for a step of the copies'.
extern std::atomic<bool> pageWriteDeathArmed;
// The copies ask before each page write while armed: whether the write of
// page `pgno` of `path` with `image` is the one to die, which the calling
// thread remembers until its next page write.
void ChoosePageWrite(const char* path, uint32_t pgno, uint32_t pageSize, const void* image);
// Whether the calling thread's page write is the chosen one and dies at
// `step`.
bool PageWriteDiesAt(PageWriteStep step);

}  // namespace detail

}  // namespace mds::storage
