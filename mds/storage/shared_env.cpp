#include "mds/storage/shared_env.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mds/storage/env_handle.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {

struct SharedEnv {
  std::string location;  // canonical path, the registry's key
  pid_t pid;             // the process that opened the handle
  DB_ENV* env = nullptr;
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
    // A broken environment takes no one in until this process's instances
    // on it have ended and an open recovers the store.
    if (EnvironmentBroken(e->env)) {
      return FailDb(fb, MDS_RET_SSM_ENVOPN, DB_RUNRECOVERY, "broken by a process that died");
    }
    ++e->references;
    *entry = e;
    return MDS_RET_OK;
  }
  auto made = std::make_unique<SharedEnv>();
  e = made.get();
  const int32_t rc =
      OpenEnvironment(settings, location, password, fb, &e->env, &e->attach, stayAlone);
  if (rc != MDS_RET_OK) return rc;
  e->opening = e->attach.alone();
  if (alone != nullptr) *alone = e->opening;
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

DB_ENV* EnvOf(const SharedEnv* entry) { return entry->env; }

void ReleaseSharedEnv(SharedEnv* entry, bool remove, const EnvironmentFiles& keep,
                      MDS_FEEDBACK* fb, FirstFailure& failures) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (remove) {
    entry->removeAtLastClose = true;
    entry->keep = keep;
  }
  if (--entry->references != 0) return;
  UnwatchLockWaits(entry->env);
  ReleaseLockerReserve(entry->env);
  const int rc = entry->env->close(entry->env, 0);
  if (rc != 0) failures.Note(fb, MDS_RET_SSM_ENVCLS, rc);
  if (entry->removeAtLastClose) {
    const int removed = RemoveEnvironment(entry->location.c_str(), entry->keep);
    if (removed != 0) failures.Note(fb, MDS_RET_SSM_ENVREM, removed);
  }
  entry->attach.Release();
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->get() == entry) {
      r.entries.erase(it);
      break;
    }
  }
  r.changed.notify_all();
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
