// Processes that die on a shared environment.
//
// A process killed while it uses a shared store leaves its locks and its
// open transactions in the shared regions. The library's failure check
// finds them: it asks whose processes are still alive, releases a dead
// process's read locks, aborts its transactions (which releases their
// write locks) and frees its lockers and mutexes, while the living go on.
// It answers DB_RUNRECOVERY only when the dead process died inside the
// library or held a write lock outside a transaction; the store is then
// broken for everyone until it is recovered.
//
// The check runs through the lock watcher, a few times a second on every
// open shared environment, and in the open of a process that joins others
// on the location (env_attach.h). Only an opener that is alone recovers
// the store: a recovery under the living would take their regions away.
//
// Two rules keep the check from answering DB_RUNRECOVERY or looping where
// it need not: no locker outside a transaction holds a write lock for
// longer than one library call (the slot lock is held by a transaction of
// its own), and no transaction holds a lock in a mode the check cannot
// release, so intention locks are taken in read mode (lock.cpp).
#pragma once

#include <db.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace mds::storage {

// Room in the shared region for the library's record of each thread that
// calls it: eight processes with threads of their own.
constexpr uint32_t kThreadCount = 512;

// Configures the check on an environment before its open (is-alive
// callback and thread count); the library answer, 0 on success.
int ConfigureFailureCheck(DB_ENV* env);

// True when `env` was configured for the check.
bool FailureCheckConfigured(DB_ENV* env);

// Turns of the check among the processes of one location. Two checks at
// once abort one dead transaction twice, and the second abort breaks the
// store, so each check, and each open (which may run one), takes the turn:
// a lock on one byte of the location's lock file, which the kernel lets go
// when its process dies.
class CheckTurns {
 public:
  // Opens the lock file of `location` (a directory path); without it no
  // turn is ever taken.
  explicit CheckTurns(const char* location);
  ~CheckTurns();
  CheckTurns(const CheckTurns&) = delete;
  CheckTurns& operator=(const CheckTurns&) = delete;

  // Takes the turn without waiting: true when it is this caller's.
  bool TryTake();
  // True when every TryTake since the last that succeeded has failed for
  // at least `millis`: another check has held the turn that long.
  bool MissedFor(uint32_t millis) const;
  // Takes the turn, waiting up to `millis`: true when it is this caller's.
  bool Take(uint32_t millis);
  void End();

 private:
  int fd_;
  bool held_ = false;
  // The first TryTake that failed since the last that succeeded; none
  // while the last one succeeded.
  std::optional<std::chrono::steady_clock::time_point> missedSince_;
};

// Runs the check once when the turn is free: 0 (also when another process
// is checking), or the library's answer (DB_RUNRECOVERY when the store
// must be recovered). A check takes milliseconds; one that has held the
// turn for kCheckHeldTooLong waits on a mutex of the regions that a dead
// process held in a way the library cannot see (a shared latch, or a
// mutex taken outside its tracked calls), and so does every thread that
// needs that mutex: that answers DB_RUNRECOVERY too, and marking the
// regions for recovery wakes them all, the stuck check with them.
inline constexpr uint32_t kCheckHeldTooLong = 3'000;
int CheckForDeadProcesses(DB_ENV* env, CheckTurns& turns);

// The is-alive callback: whether process `pid` still runs. Threads are not
// told apart: a transaction may end on another thread of its process than
// the one that began it, and a thread never dies alone inside the library.
int ProcessAlive(DB_ENV* env, pid_t pid, db_threadid_t thread, uint32_t flags);

}  // namespace mds::storage
