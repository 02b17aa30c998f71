// The library's record of the threads that call it on a shared
// environment, and the turns of the opens of one location.
//
// A process that dies on a shared store is found by the marks of the
// living (life_marks.h), and the store is recovered under the survivors
// (lock_watch.h, shared_env.h): the library's own failure check cannot see
// a mutex or latch that a process held inside an open, a close or a thread
// of its own, and waits on it for ever. The library still keeps a record
// of each thread that calls it, whose slots it takes back from processes
// that have ended (the is-alive callback) when the record is full.
#pragma once

#include <db.h>

#include <cstdint>

namespace mds::storage {

// Room in the shared region for the library's record of each thread that
// calls it: eight processes with threads of their own.
constexpr uint32_t kThreadCount = 512;

// Configures the check on an environment before its open (is-alive
// callback and thread count); the library answer, 0 on success.
int ConfigureFailureCheck(DB_ENV* env);

// True when `env` was configured for the check.
bool FailureCheckConfigured(DB_ENV* env);

// Turns of the opens among the processes of one location, so that no
// two meet in the making or recovery of the regions: a lock on one byte of
// the location's lock file, which the kernel lets go when its process
// dies.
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
  // Takes the turn, waiting up to `millis`: true when it is this caller's.
  bool Take(uint32_t millis);
  void End();

 private:
  int fd_;
  bool held_ = false;
};

// The is-alive callback: whether process `pid` still runs. Threads are not
// told apart: a transaction may end on another thread of its process than
// the one that began it, and a thread never dies alone inside the library.
int ProcessAlive(DB_ENV* env, pid_t pid, db_threadid_t thread, uint32_t flags);

}  // namespace mds::storage
