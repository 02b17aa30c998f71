#include "mds/storage/shared_env.h"

#include <unistd.h>

#include <climits>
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
};

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<SharedEnv>> entries;  // guarded by mutex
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
                         const EnvPassword* password, MDS_FEEDBACK* fb, SharedEnv** entry) {
  *entry = nullptr;
  Registry& r = TheRegistry();
  const std::string key = CanonicalLocation(location);
  std::lock_guard<std::mutex> lock(r.mutex);
  if (SharedEnv* e = Find(r, key)) {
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
  auto e = std::make_unique<SharedEnv>();
  const int32_t rc = OpenEnvironment(settings, location, password, fb, &e->env, &e->attach);
  if (rc != MDS_RET_OK) return rc;
  e->location = key;
  e->pid = getpid();
  e->references = 1;
  e->password = DigestOf(password);
  e->removeAtLastClose = false;
  *entry = e.get();
  r.entries.push_back(std::move(e));
  return MDS_RET_OK;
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
  // The last process to leave takes the regions with it (a discard takes
  // the other files too): nothing of the store stays in system memory,
  // where no one could reach it once the location is gone.
  if (entry->removeAtLastClose || entry->attach.TryAlone()) {
    EnvironmentFiles keep = entry->keep;
    if (!entry->removeAtLastClose) keep = EnvironmentFiles{false, true, true};
    const int removed = RemoveEnvironment(entry->location.c_str(), keep);
    if (removed != 0) failures.Note(fb, MDS_RET_SSM_ENVREM, removed);
  }
  entry->attach.Release();
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->get() == entry) {
      r.entries.erase(it);
      break;
    }
  }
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
