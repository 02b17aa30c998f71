// Bounded lock waits, and the processes that die on a shared environment.
//
// Every environment gives its lock requests a time limit; a request still waiting when its limit has passed is refused with
// DB_LOCK_NOTGRANTED, which the store answers as a lock conflict (480).
//
// The library looks at the limits only while its deadlock detector runs,
// and the detector runs when a request starts to wait. A request that waits
// for a lock its own thread holds through another locker (a second query's
// cursor, a statement beside an open query of a table set without
// transactions, a read-only query's cursor beside a write of the same
// thread) starts no later run, and no waits-for cycle shows it: it would
// wait for ever. So a watcher thread of the process runs the detector on
// every open environment a few times a second: for expired requests, and
// for cycles when a request that started to wait asked for a look.
//
// On a shared environment a second thread of the process, the life watch,
// looks at the marks of the processes attached to it (life_marks.h) a
// score of times a second. It calls into the library only to mark the
// regions for recovery, so no mutex of theirs can stop it.
//
// An environment that a process died attached to (it may have died
// holding any mutex, latch or lock of the regions), or whose detector
// answers that it must be recovered, is broken: its regions are marked for
// recovery, which answers DB_RUNRECOVERY to every thread of every process
// that waits on them or calls the library on them, and here every later
// request on it is refused at once (EnvironmentBroken) with DB_RUNRECOVERY.
// A shared environment is then opened again under recovery (shared_env.h),
// and its instances go on in the new one (env_book.h).
#pragma once

#include <db.h>

#include <cstdint>

namespace mds::storage {

// Microseconds a lock request may wait; environments opened afterwards
// take it. Tests shorten it.
uint32_t LockWaitLimit();
void SetLockWaitLimit(uint32_t micros);

// Adds an open environment to the watch (started on first use); the
// environment must leave it again before it is closed.
void WatchLockWaits(DB_ENV* env);
// True once the detector found the environment broken: every request on
// it answers DB_RUNRECOVERY without calling the library. Cheap: one load.
bool EnvironmentBroken(const DB_ENV* env);
// Takes the environment out; when this returns the watcher no longer uses
// it. An environment not watched is ignored.
// Whether it was broken then.
bool UnwatchLockWaits(DB_ENV* env);
// The watcher's thread ends with the last environment watched, but not
// while a shared environment given up awaits its open (shared_env.h):
// this ends it once neither is left.
void EndIdleWatch();
// Takes a broken environment out of the watch for good, and it stays
// broken: for a handle given up (env_handle.h) that requests may still
// hold. Called by the watcher's own thread too.
void RetireFromWatch(DB_ENV* env);
// The callers inside the library on an environment. Every call of the
// store into a shared environment enters it first and leaves it after:
// an entry is refused (false) once the environment is broken, and the
// handle of a broken one is given up (its files closed, its regions let
// go, shared_env.h) only when no caller is left inside, so that no
// thread of the process still reads or writes through it, nor through a
// descriptor the give-up closed and the system may hand out again. A
// caller inside a broken environment comes out at once: the library
// answers DB_RUNRECOVERY at every wait and every call on it. An
// environment that is not watched is always entered.
bool EnterEnvironment(DB_ENV* env);
void LeaveEnvironment(DB_ENV* env);
uint32_t CallersInside(const DB_ENV* env);

// One call's stay inside an environment: `entered()` false when it was
// refused (the caller answers DB_RUNRECOVERY without the library).
class EnvCall {
 public:
  explicit EnvCall(DB_ENV* env) : env_(env), entered_(env != nullptr && EnterEnvironment(env)) {}
  ~EnvCall() {
    if (entered_) LeaveEnvironment(env_);
  }
  EnvCall(const EnvCall&) = delete;
  EnvCall& operator=(const EnvCall&) = delete;
  bool entered() const { return entered_; }

 private:
  DB_ENV* env_;
  bool entered_;
};

// The generation of a shared environment's handle (shared_env.h): 0 for
// its first open and for any other environment.
void SetEnvironmentGeneration(DB_ENV* env, uint32_t generation);
uint32_t EnvironmentGeneration(const DB_ENV* env);

// Breaks the environment as the life watch does when a process died
// attached to it.
void MarkEnvironmentBroken(DB_ENV* env);
// A request's library answer `rc`: DB_RUNRECOVERY on a shared environment
// (regions another process marked for recovery) breaks it here at once,
// so the next request waits for it to be opened again (env_book.h)
// instead of failing until the watcher's next round.
void NoteRecoveryAnswer(DB_ENV* env, int rc);

// The fork handlers' part. The watcher works under its mutex (it runs the
// detector, which allocates and takes the environments' mutexes); holding
// that mutex across a fork parks it at its wait, so the child never
// inherits an allocator lock or a region mutex that the watcher held at
// that moment and no one in the child would let go.
void PauseWatchForFork();
void ResumeWatchAfterFork();  // in the parent

// For the tests: the watcher opens no broken environment again until
// released (its rounds and the life watch go on).
void HoldRevivesForTesting();
void ReleaseRevivesForTesting();

}  // namespace mds::storage
