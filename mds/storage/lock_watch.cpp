#include "mds/storage/lock_watch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mds/storage/failure_check.h"
#include "mds/storage/fault_seams.h"
#include "mds/storage/life_marks.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/shared_env.h"

namespace mds::storage {
namespace {

// Long enough for any unit of work that is making progress, short enough
// that a caller blocked by its own thread gets its answer.
constexpr uint32_t kDefaultLockWaitLimit = 10'000'000;
constexpr auto kTick = std::chrono::milliseconds(100);
// How often the life slots of the shared environments' lock files are
// looked at: a process that died holding a mutex of the regions holds up
// the others for about this long.
constexpr auto kLifeTick = std::chrono::milliseconds(50);

std::atomic<uint32_t> lockWaitLimit{kDefaultLockWaitLimit};
std::atomic<bool> revivesHeld{false};  // tests

struct Watch {
  pid_t owner;  // the process this state belongs to
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<DB_ENV*> envs;  // guarded by mutex
  std::thread thread;         // guarded by mutex; runs while envs is not empty
  uint64_t round = 0;         // guarded by mutex; a thread runs while its round is current
  bool started = false;       // guarded by mutex; the current thread waits at the mutex

  // The life watch: a thread of its own, which never calls into the
  // library but to mark regions for recovery, so that no mutex of theirs
  // that a dead process held can stop it, as it can stop the watcher
  // inside the detector.
  std::mutex lifeMutex;
  std::condition_variable lifeWake;
  std::vector<DB_ENV*> lifeEnvs;  // guarded by lifeMutex; the shared environments
  std::thread lifeThread;         // guarded by lifeMutex; runs while lifeEnvs is not empty
  uint64_t lifeRound = 0;         // guarded by lifeMutex
  bool lifeStarted = false;       // guarded by lifeMutex
};

std::atomic<Watch*> current{nullptr};

// What the watch knows of one environment, hung on its app_private word.
struct EnvHealth {
  // Sequentially consistent with `inside`: an entry counts itself in and
  // then looks at the mark, the give-up marks and then counts.
  std::atomic<bool> broken{false};
  std::atomic<uint32_t> inside{0};  // callers inside the library
  std::atomic<uint32_t> generation{0};
  bool shared = false;  // opened again when broken
  int lifeFd = -1;  // a shared environment's: its own open of the lock file (life_marks.h)
  ~EnvHealth() {
    if (lifeFd >= 0) close(lifeFd);
  }
};

EnvHealth* HealthOf(const DB_ENV* env) { return static_cast<EnvHealth*>(env->app_private); }

void MarkBroken(DB_ENV* env) {
  if (EnvHealth* h = HealthOf(env)) h->broken.store(true);
}

// Marks the environment broken here, and its regions for recovery in
// every process: each thread that waits on one of their mutexes or locks,
// or calls the library on them, is answered DB_RUNRECOVERY (the mutexes
// are ones a waiter polls, cmake/berkeley_db.cmake).
void Break(DB_ENV* env) {
  MarkBroken(env);
  env->set_flags(env, DB_PANIC_ENVIRONMENT, 1);
}

// One round on one environment: the waits whose time is up are refused,
// a waits-for cycle that a request starting to wait asked the detector to
// look for is broken, and an environment whose regions another process
// marked for recovery is broken here too. True when it is broken.
//
// The library's detector clears its "a request started to wait" mark
// whatever it was asked to do, and a run for expired requests only looks
// for no cycle. A round that did so between a waiter's mark and the
// waiter's own run of the detector took the only look at a cycle that
// wait closed: the waiters stayed in it until their time limit (10 s), and
// every other request on the locks they held queued behind them. Asked
// for the default run, the detector looks for cycles whenever the mark is
// set, and only for expired requests otherwise.
bool WatchRound(DB_ENV* env) {
  if (EnvironmentBroken(env)) return true;
  int rejected = 0;
  if (env->lock_detect(env, 0, DB_LOCK_DEFAULT, &rejected) == DB_RUNRECOVERY) {
    Break(env);
    return true;
  }
  return false;
}

// The process's watch. A child made by fork inherits the parent's state
// but not its thread (and perhaps a mutex the thread held): it starts
// afresh, and the parent's copy is left alone.
Watch& TheWatch() {
  const pid_t self = getpid();
  Watch* w = current.load(std::memory_order_acquire);
  if (w != nullptr && w->owner == self) return *w;
  static std::mutex making;  // a fresh mutex in the child: fork copies it unlocked unless held
  std::lock_guard<std::mutex> lock(making);
  w = current.load(std::memory_order_acquire);
  if (w == nullptr || w->owner != self) {
    w = new Watch;  // lives as long as the process
    w->owner = self;
    current.store(w, std::memory_order_release);
  }
  return *w;
}

// Runs until the last environment leaves: no thread outlives the
// environments, so none is left running code of an unloaded library.
//
// A shared environment found broken, or given up and not opened again
// yet, is opened again (shared_env.h) after the round, outside the
// watch's mutex: the open waits for the other processes to let the
// broken regions go.
void Run(Watch* w, uint64_t round) {
  ExemptThreadFromFaults();  // an injected fault belongs to the thread under test
  std::unique_lock<std::mutex> lock(w->mutex);
  w->started = true;
  w->wake.notify_all();
  while (w->round == round) {
    bool broken = false;
    for (DB_ENV* env : w->envs) broken |= WatchRound(env) && HealthOf(env)->shared;
    // A handle given up has left the watch: while its store did not open
    // again (the others had not let it go yet), it is tried every round.
    if ((broken || SharedEnvsAwaitReopen()) && !revivesHeld.load()) {
      lock.unlock();
      ReviveBrokenSharedEnvs();
      lock.lock();
      if (w->round != round) break;
    }
    w->wake.wait_for(lock, kTick, [&] { return w->round != round; });
  }
}

// Runs until the last shared environment leaves. A process that died
// attached to one breaks it (the regions are marked for recovery), which
// wakes every waiter on the regions and makes the watcher open the
// environment again.
void RunLifeWatch(Watch* w, uint64_t round) {
  ExemptThreadFromFaults();
  std::unique_lock<std::mutex> lock(w->lifeMutex);
  w->lifeStarted = true;
  w->lifeWake.notify_all();
  while (w->lifeRound == round) {
    for (DB_ENV* env : w->lifeEnvs) {
      EnvHealth* health = HealthOf(env);
      if (!EnvironmentBroken(env) && ClearSlotsOfTheDead(health->lifeFd) > 0) Break(env);
    }
    w->lifeWake.wait_for(lock, kLifeTick, [&] { return w->lifeRound != round; });
  }
}

// Adds a shared environment to the life watch, starting its thread.
void WatchLives(Watch& w, DB_ENV* env) {
  std::unique_lock<std::mutex> lock(w.lifeMutex);
  w.lifeEnvs.push_back(env);
  if (w.lifeThread.joinable()) return;
  try {
    w.lifeStarted = false;
    w.lifeThread = std::thread(RunLifeWatch, &w, w.lifeRound);
  } catch (...) {
    // No thread to be had: the next open tries again.
    return;
  }
  // As for the watcher: a fork while the new thread starts would hand the
  // child an allocator lock that no thread of its own lets go.
  w.lifeWake.wait(lock, [&] { return w.lifeStarted; });
}

// Takes an environment out of the life watch; its thread ends with the
// last one.
void UnwatchLives(Watch& w, DB_ENV* env) {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(w.lifeMutex);
    const auto it = std::find(w.lifeEnvs.begin(), w.lifeEnvs.end(), env);
    if (it == w.lifeEnvs.end()) return;
    w.lifeEnvs.erase(it);
    if (!w.lifeEnvs.empty() || !w.lifeThread.joinable()) return;
    ++w.lifeRound;
    ending = std::move(w.lifeThread);
  }
  w.lifeWake.notify_all();
  ending.join();
}


// The watch of this process when it has one, else null.
Watch* OwnWatch() {
  Watch* w = current.load(std::memory_order_acquire);
  return w != nullptr && w->owner == getpid() ? w : nullptr;
}

}  // namespace

void PauseWatchForFork() {
  if (Watch* w = OwnWatch()) {
    w->mutex.lock();
    w->lifeMutex.lock();
  }
}

// The child never uses its copy of the parent's watch (TheWatch makes it
// one of its own), so only the parent has a mutex to let go.
void ResumeWatchAfterFork() {
  if (Watch* w = OwnWatch()) {
    w->lifeMutex.unlock();
    w->mutex.unlock();
  }
}

void HoldRevivesForTesting() { revivesHeld.store(true); }

void ReleaseRevivesForTesting() { revivesHeld.store(false); }

uint32_t LockWaitLimit() { return lockWaitLimit.load(std::memory_order_relaxed); }

void SetLockWaitLimit(uint32_t micros) { lockWaitLimit.store(micros, std::memory_order_relaxed); }

void WatchLockWaits(DB_ENV* env) {
  auto* health = new EnvHealth;
  const char* home = nullptr;
  if (FailureCheckConfigured(env) && env->get_home(env, &home) == 0 && home != nullptr) {
    health->shared = true;
    // A descriptor of its own: the slots it finds free are free to every
    // holder, its own process's among them.
    health->lifeFd = OpenLockFile(home);
  }
  env->app_private = health;
  Watch& w = TheWatch();
  if (health->lifeFd >= 0) WatchLives(w, env);
  std::unique_lock<std::mutex> lock(w.mutex);
  w.envs.push_back(env);
  if (w.thread.joinable()) return;
  try {
    w.started = false;
    w.thread = std::thread(Run, &w, w.round);
  } catch (...) {
    // No thread to be had: waits stay unbounded until the next open tries again.
    return;
  }
  // A new thread allocates while it starts, outside the watch's mutex that
  // the fork handlers hold: a fork in those moments would hand the child
  // an allocator lock no thread of its own ever lets go. The open returns
  // once the thread waits at the mutex.
  w.wake.wait(lock, [&] { return w.started; });
}

bool UnwatchLockWaits(DB_ENV* env) {
  Watch& w = TheWatch();
  // The watcher first: the mutex may wait for a round stuck in the library
  // on a mutex of a process that died, which the life watch, still on the
  // environment, then breaks.
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.envs.erase(std::remove(w.envs.begin(), w.envs.end(), env), w.envs.end());
  }
  UnwatchLives(w, env);
  const bool broken = EnvironmentBroken(env);
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // The watcher uses an environment only under the mutex: it is done with
    // this one's health now.
    delete HealthOf(env);
    env->app_private = nullptr;
  }
  EndIdleWatch();
  return broken;
}

void EndIdleWatch() {
  Watch* w = OwnWatch();
  if (w == nullptr) return;
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    // A store given up that did not open again is opened by the watcher
    // alone: it stays until that store opens or its last instance leaves.
    if (!w->envs.empty() || !w->thread.joinable() || SharedEnvsAwaitReopen()) return;
    ++w->round;
    ending = std::move(w->thread);
  }
  w->wake.notify_all();
  ending.join();
}

void RetireFromWatch(DB_ENV* env) {
  Watch& w = TheWatch();
  UnwatchLives(w, env);
  std::lock_guard<std::mutex> lock(w.mutex);
  w.envs.erase(std::remove(w.envs.begin(), w.envs.end(), env), w.envs.end());
  // A handle given up checks no more: its turn's lock file descriptor goes
  // with it, or every break would leave one open.
  if (EnvHealth* h = HealthOf(env)) {
    if (h->lifeFd >= 0) close(h->lifeFd);
    h->lifeFd = -1;
  }
}

void MarkEnvironmentBroken(DB_ENV* env) { Break(env); }

void NoteRecoveryAnswer(DB_ENV* env, int rc) {
  if (rc == DB_RUNRECOVERY && env != nullptr && FailureCheckConfigured(env)) MarkBroken(env);
}

bool EnterEnvironment(DB_ENV* env) {
  EnvHealth* h = HealthOf(env);
  if (h == nullptr) return true;
  h->inside.fetch_add(1);
  if (!h->broken.load()) return true;
  h->inside.fetch_sub(1);
  return false;
}

void LeaveEnvironment(DB_ENV* env) {
  if (EnvHealth* h = HealthOf(env)) h->inside.fetch_sub(1);
}

uint32_t CallersInside(const DB_ENV* env) {
  const EnvHealth* h = env != nullptr ? HealthOf(env) : nullptr;
  return h != nullptr ? h->inside.load() : 0;
}

void SetEnvironmentGeneration(DB_ENV* env, uint32_t generation) {
  if (EnvHealth* h = HealthOf(env)) h->generation.store(generation, std::memory_order_release);
}

uint32_t EnvironmentGeneration(const DB_ENV* env) {
  const EnvHealth* h = env != nullptr ? HealthOf(env) : nullptr;
  return h != nullptr ? h->generation.load(std::memory_order_acquire) : 0;
}

bool EnvironmentBroken(const DB_ENV* env) {
  const EnvHealth* h = env != nullptr ? HealthOf(env) : nullptr;
  return h != nullptr && h->broken.load(std::memory_order_acquire);
}

}  // namespace mds::storage
