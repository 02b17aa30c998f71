#include "mds/storage/shared_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mds/storage/cipher_memory.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/life_marks.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "mds/storage/page_write_copies.h"
#include "mds/storage/region_detach.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {

struct SharedEnv {
  std::string location;  // canonical path, the registry's key
  pid_t pid;             // the process that opened the handle
  // The handle; replaced (under the registry's mutex) when the environment
  // is opened again after a break, read by the instances at any time.
  std::atomic<DB_ENV*> env{nullptr};
  std::atomic<uint32_t> generation{0};  // one more at each open after a break
  EnvSettings settings;
  bool encrypted;
  // The handle was given up and the location's attach mark let go; the
  // watcher has not opened the environment again yet.
  bool abandoned = false;
  EnvAttach attach;  // let go after the handle's close
  uint32_t references;
  PasswordDigest password;
  bool removeAtLastClose;
  EnvironmentFiles keep;  // what the removal leaves
  // The opener is alone and keeps the others out (stayAlone) until
  // LetOthersJoin.
  bool opening = false;
};

namespace {

// How long an instance of this process waits for an opener that keeps the
// environment to itself, as long as another process waits for it.
constexpr auto kJoinWait = std::chrono::seconds(30);

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<SharedEnv>> entries;  // guarded by mutex
  // Told when an entry's opener lets others join, or an entry goes.
  std::condition_variable changed;
};

// This process's entries given up and not yet opened again; changed under
// the registry's mutex. A child made by fork has none: a count the parent
// left counts for the parent alone.
std::atomic<uint32_t> awaitingReopen{0};
std::atomic<pid_t> awaitingOf{0};

void CountAwaitingReopen(int delta) {
  const pid_t self = getpid();
  if (awaitingOf.load() != self) {
    awaitingReopen.store(0);
    awaitingOf.store(self);
  }
  awaitingReopen.fetch_add(static_cast<uint32_t>(delta));
}

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used until the process ends
  return *registry;
}

// Two spellings of one directory meet under one key.
std::string CanonicalLocation(const char* location) {
  char resolved[PATH_MAX];
  if (realpath(location, resolved) == nullptr) return location;
  return resolved;
}

SharedEnv* Find(Registry& r, const std::string& key) {
  const pid_t self = getpid();
  for (auto& e : r.entries) {
    if (e->pid == self && e->location == key) return e.get();
  }
  return nullptr;
}

}  // namespace

int32_t AcquireSharedEnv(const char* location, const EnvSettings& settings,
                         const EnvPassword* password, MDS_FEEDBACK* fb, SharedEnv** entry,
                         bool stayAlone, bool* alone) {
  *entry = nullptr;
  if (alone != nullptr) *alone = false;
  Registry& r = TheRegistry();
  const std::string key = CanonicalLocation(location);
  std::unique_lock<std::mutex> lock(r.mutex);
  const auto end = std::chrono::steady_clock::now() + kJoinWait;
  SharedEnv* e = nullptr;
  if (!r.changed.wait_until(lock, end, [&] {
        e = Find(r, key);
        return e == nullptr || !e->opening;
      })) {
    return FailDb(fb, MDS_RET_SSM_ENVOPN, EAGAIN, "the opener keeps the store to itself");
  }
  if (e != nullptr) {
    if (!Matches(e->password, password)) {
      return spi::Fail(fb, MDS_RET_SSM_ENCEPW, "not the password of the shared environment");
    }
    // A broken environment takes no one in until the watcher has opened it
    // again (the caller may try again).
    if (EnvironmentBroken(e->env.load())) {
      return FailDb(fb, MDS_RET_SSM_ENVOPN, DB_RUNRECOVERY, "broken by a process that died");
    }
    ++e->references;
    *entry = e;
    return MDS_RET_OK;
  }
  auto made = std::make_unique<SharedEnv>();
  e = made.get();
  DB_ENV* env = nullptr;
  const int32_t rc = OpenEnvironment(settings, location, password, fb, &env, &e->attach, 0,
                                     nullptr, stayAlone);
  if (rc != MDS_RET_OK) return rc;
  e->env.store(env);
  e->opening = e->attach.alone();
  if (alone != nullptr) *alone = e->opening;
  e->settings = settings;
  e->encrypted = password != nullptr;
  e->location = key;
  e->pid = getpid();
  e->references = 1;
  e->password = DigestOf(password);
  e->removeAtLastClose = false;
  *entry = e;
  r.entries.push_back(std::move(made));
  return MDS_RET_OK;
}

void LetOthersJoin(SharedEnv* entry) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!entry->opening) return;
  entry->attach.Share();
  entry->opening = false;
  r.changed.notify_all();
}

DB_ENV* EnvOf(const SharedEnv* entry) { return entry->env.load(std::memory_order_acquire); }

uint32_t GenerationOf(const SharedEnv* entry) {
  return entry->generation.load(std::memory_order_acquire);
}

namespace {

// True when a process died attached to the shared environment of
// `location` and no one has acted on it yet (life_marks.h).
bool DiedAttached(const char* location) {
  const int fd = OpenLockFile(location);
  if (fd < 0) return false;
  const bool died = ClearSlotsOfTheDead(fd) > 0;
  close(fd);
  return died;
}

// How long one try at opening a broken environment again may wait for
// the other processes to let it go; the watcher tries again at its next
// round.
constexpr uint32_t kReviveWait = 2'000;

// The broken environment of `e` given up and opened again, under the
// registry's mutex. The attach mark goes first, so that the last process
// to let the regions go is alone and recovers the store; the others wait
// for it and join the recovered regions.
void Revive(SharedEnv& e) {
  DB_ENV* broken = e.env.load();
  if (!e.abandoned) {
    // A thread of this process still inside the library on it would read
    // and write through the handle's files as the give-up closes them, and
    // through its descriptors once the system handed them out again, and
    // a recovery by another process, which the attach mark's release lets
    // happen, would meet its writes: the give-up waits for the next round
    // until the last one is out (the broken regions answer it at once).
    if (CallersInside(broken) != 0) return;
    RetireFromWatch(broken);
    ReleaseLockerReserve(broken);
    AbandonEnvironment(broken);
    e.attach.Release();
    e.abandoned = true;
    CountAwaitingReopen(1);
  }
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  DB_ENV* fresh = nullptr;
  if (OpenEnvironment(e.settings, e.location.c_str(), nullptr, &fb, &fresh, &e.attach, kReviveWait,
                      e.encrypted ? broken : nullptr) != MDS_RET_OK) {
    return;
  }
  SetEnvironmentGeneration(fresh, e.generation.load() + 1);
  e.env.store(fresh, std::memory_order_release);
  e.abandoned = false;
  CountAwaitingReopen(-1);
  e.generation.fetch_add(1, std::memory_order_release);
  // No caller was inside when it was given up, and none has entered since
  // (a broken environment takes none in); the new handle holds what the
  // next open after a break takes from the regions: they go.
  DetachGivenUpRegions(broken);
}

}  // namespace

void ReviveBrokenSharedEnvs() {
  Registry& r = TheRegistry();
  // An instance's open or close holds the registry while it may wait for
  // the watcher (its end of the watch): the watcher never waits for them.
  std::unique_lock<std::mutex> lock(r.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const pid_t self = getpid();
  for (auto& e : r.entries) {
    if (e->pid == self && EnvironmentBroken(e->env.load())) Revive(*e);
  }
}

bool SharedEnvsAwaitReopen() {
  return awaitingOf.load() == getpid() && awaitingReopen.load() != 0;
}

void ReleaseSharedEnv(SharedEnv* entry, bool remove, const EnvironmentFiles& keep,
                      MDS_FEEDBACK* fb, FirstFailure& failures) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (remove) {
    entry->removeAtLastClose = true;
    entry->keep = keep;
  }
  if (--entry->references != 0) return;
  DB_ENV* env = entry->env.load();
  if (!entry->abandoned) {
    // A process that died since the life watch's last look may hold a
    // mutex the close needs: one more look, right before it.
    const bool broken = UnwatchLockWaits(env) || DiedAttached(entry->location.c_str());
    ReleaseLockerReserve(env);
    if (broken) {
      AbandonEnvironment(env);  // the recovery's to let go
      DetachGivenUpRegions(env);
    } else {
      ReturnCipherForClose(env);
      if (const int rc = CloseCopiedEnvironment(env); rc != 0) failures.Note(fb, MDS_RET_SSM_ENVCLS, rc);
    }
  }
  // The last process to leave takes the regions with it (a discard takes
  // the other files too): nothing of the store stays in system memory,
  // where no one could reach it once the location is gone. A handle given
  // up let the location's mark go: it is taken again, without waiting.
  if (entry->abandoned) entry->attach.Take(entry->location.c_str(), 0);
  if (entry->removeAtLastClose || entry->attach.TryAlone()) {
    EnvironmentFiles keep = entry->keep;
    if (!entry->removeAtLastClose) keep = EnvironmentFiles{false, true, true};
    const int removed = RemoveEnvironment(entry->location.c_str(), keep);
    if (removed != 0) failures.Note(fb, MDS_RET_SSM_ENVREM, removed);
  }
  entry->attach.Release();
  // The watcher stayed for it alone perhaps (lock_watch.h).
  const bool wasAwaited = entry->abandoned;
  if (entry->abandoned) CountAwaitingReopen(-1);
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->get() == entry) {
      r.entries.erase(it);
      break;
    }
  }
  r.changed.notify_all();
  if (wasAwaited) EndIdleWatch();
}

void LockSharedEnvsForFork() { TheRegistry().mutex.lock(); }

void UnlockSharedEnvsAfterFork() { TheRegistry().mutex.unlock(); }

uint32_t SharedEnvReferences(const char* location) {
  Registry& r = TheRegistry();
  const std::string key = CanonicalLocation(location);
  std::lock_guard<std::mutex> lock(r.mutex);
  const SharedEnv* e = Find(r, key);
  return e != nullptr ? e->references : 0;
}

}  // namespace mds::storage
