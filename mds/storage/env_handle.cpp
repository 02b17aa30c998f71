#include "mds/storage/env_handle.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mds/storage/cipher_memory.h"
#include "mds/storage/db_error.h"
#include "mds/storage/failure_check.h"
#include "mds/storage/library_messages.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/log_tail.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "mds/storage/page_write_copies.h"
#include "mds/storage/recovery_checks.h"
#include "mds/storage/region_memory.h"
#include "mds/storage/region_password.h"
#include "mds/storage/torn_pages.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

// How long an open waits for another process's open,
// and for regions that must be recovered to be let go by the others.
constexpr uint32_t kOpenTurnWait = 30'000;

// Region and log files are the owner's alone.
constexpr int kFileMode = S_IRUSR | S_IWUSR;

std::atomic<uint64_t> g_blocksWiped{0};

// Every block the library frees is wiped first: a private environment's
// regions are heap blocks, and an encrypted one's hold its password.
void WipingFree(void* block) {
  if (block == nullptr) return;
  g_blocksWiped.fetch_add(1, std::memory_order_relaxed);
  explicit_bzero(block, malloc_usable_size(block));
  free(block);
}

// The library's free hook is process-wide: it is put in by the store's
// first environment, not when the library is loaded, so that a process
// which links the store but uses Berkeley DB on its own before that frees
// as the library does by itself.
void InstallWipingFree() {
  static const bool installed = db_env_set_func_free(&WipingFree) == 0;
  (void)installed;
}

// Handles given up on regions that must be recovered. Their close leaves
// their memory, and the regions they map, in place (the library touches
// nothing of a broken environment), so a request still holding a file,
// cursor or transaction of one only ever hears DB_RUNRECOVERY from it; they
// are kept here for the life of the process.
struct Abandoned {
  std::mutex mutex;
  std::vector<DB_ENV*> handles;  // guarded by mutex
  // Sequence handles of theirs: the library links them nowhere, and their
  // close would touch the broken regions.
  std::vector<DB_SEQUENCE*> sequences;  // guarded by mutex
};

Abandoned& TheAbandoned() {
  static Abandoned* abandoned = new Abandoned;  // used until the process ends
  return *abandoned;
}

// The library's copy of the password that opened the regions of `from`
// (still mapped, broken or not) into the new handle `to`, so that a store
// opened again after a break needs no copy of the password kept anywhere
// else. A function of the library's own, as exported by this version.
extern "C" int __crypto_set_passwd(ENV* from, ENV* to);

}  // namespace

int32_t MakeHandle(const EnvSettings& s, const char* location, const EnvPassword* password,
                   DB_ENV* passwordFrom, MDS_FEEDBACK* fb, DB_ENV** out) {
  *out = nullptr;
  InstallWipingFree();
  DB_ENV* env = nullptr;
  int rc = db_env_create(&env, 0);
  if (rc != 0) return FailDb(fb, MDS_RET_SSM_ENVCRE, rc);

  // One step: its Berkeley DB call and the code its failure answers.
  auto step = [&](int dbRc, int32_t code, const char* detail = "") -> int32_t {
    if (dbRc == 0) return MDS_RET_OK;
    FailDb(fb, code, dbRc, detail);
    env->close(env, 0);
    return code;
  };
  int32_t r;
  env->set_tmp_dir(env, location);  // a refusal only leaves the library's default
  if (password != nullptr && (r = step(env->set_encrypt(env, password->text(), DB_ENCRYPT_AES),
                                       MDS_RET_SSM_ENCEPW)) != 0) {
    return r;
  }
  if (passwordFrom != nullptr &&
      (r = step(__crypto_set_passwd(passwordFrom->env, env->env), MDS_RET_SSM_ENCEPW)) != 0) {
    return r;
  }
  RouteLibraryMessages(env);
  if ((r = step(env->set_flags(env, s.envFlags, 1), MDS_RET_SSM_SETFLG)) != 0) return r;
  if ((s.openFlags & DB_SYSTEM_MEM) != 0 &&
      (r = step(env->set_shm_key(env, RegionKeyBase(location)), MDS_RET_SSM_SETFLG,
                "set_shm_key")) != 0) {
    return r;
  }
  if ((r = step(env->mutex_set_increment(env, kMutexIncrement), MDS_RET_SSM_MTXINC)) != 0) return r;
  if ((r = step(env->set_cachesize(env, 0, s.cacheSize, 0), MDS_RET_SSM_SETCHE)) != 0) return r;
  if ((r = step(env->set_lk_max_lockers(env, kMaxLockers), MDS_RET_SSM_SETLKR)) != 0) return r;
  if ((r = step(env->set_lk_max_locks(env, kMaxLocks), MDS_RET_SSM_SETLKS)) != 0) return r;
  if ((r = step(env->set_lk_max_objects(env, kMaxLockObjects), MDS_RET_SSM_SETLKO)) != 0) return r;
  // A waits-for cycle is broken as soon as a request would wait, so no lock
  // conflict ends in a hang.
  if ((r = step(env->set_lk_detect(env, DB_LOCK_DEFAULT), MDS_RET_SSM_SETFLG, "set_lk_detect")) !=
      0) {
    return r;
  }
  // Dead processes' locks and transactions: see failure_check.h.
  if (s.shared && (r = step(ConfigureFailureCheck(env), MDS_RET_SSM_SETFLG, "failchk")) != 0) {
    return r;
  }
  // Waits end: see lock_watch.h.
  if ((r = step(env->set_timeout(env, LockWaitLimit(), DB_SET_LOCK_TIMEOUT), MDS_RET_SSM_SETFLG,
                "set_timeout")) != 0) {
    return r;
  }
  if (s.logConfig) {
    if ((r = step(env->log_set_config(env, DB_LOG_AUTO_REMOVE, 1), MDS_RET_SSM_SETLCF)) != 0) {
      return r;
    }
    if ((r = step(env->set_lg_max(env, s.logFileSize), MDS_RET_SSM_SETLMX)) != 0) return r;
    if ((r = step(env->set_lg_bsize(env, s.logBufferSize), MDS_RET_SSM_SETLBF)) != 0) return r;
    if ((r = step(env->set_lg_regionmax(env, s.logRegionSize), MDS_RET_SSM_LOGRGN)) != 0) return r;
  }
  env->set_errpfx(env, "KYO_SSM");
  *out = env;
  return MDS_RET_OK;
}

namespace {

// The pause before another try at regions the others have not all let go
// yet: growing, and apart from the other processes' pauses.
std::chrono::milliseconds RetryPause(int attempt) {
  const int spread = static_cast<int>((getpid() * 7919u + attempt * 104729u) % 20);
  return std::chrono::milliseconds(std::min(10 << std::min(attempt, 4), 100) + spread);
}

}  // namespace

void AbandonEnvironment(DB_ENV* env) {
  if (env == nullptr) return;
  env->set_flags(env, DB_PANIC_ENVIRONMENT, 1);
  ReturnCipherForClose(env);
  env->close(env, 0);  // closes its files and answers DB_RUNRECOVERY
  StopCopyingPageWrites(env);  // kept for good: its address stays its own
  Abandoned& a = TheAbandoned();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.handles.push_back(env);
}

void KeepAbandonedSequence(DB_SEQUENCE* seq) {
  if (seq == nullptr) return;
  Abandoned& a = TheAbandoned();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.sequences.push_back(seq);
}

int32_t OpenEnvironment(const EnvSettings& s, const char* location, const EnvPassword* password,
                        MDS_FEEDBACK* fb, DB_ENV** out, EnvAttach* attach, uint32_t waitMillis,
                        DB_ENV* passwordFrom, bool stayAlone) {
  *out = nullptr;
  if (s.shared && attach == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "EnvAttach");
  const uint32_t wait = waitMillis != 0 ? waitMillis : kOpenTurnWait;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  auto remaining = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<uint32_t>(std::max<int64_t>(left.count(), 1));
  };
  for (int attempt = 0;; ++attempt) {
    DB_ENV* env = nullptr;
    if (const int32_t r = MakeHandle(s, location, password, passwordFrom, fb, &env); r != 0) {
      return r;
    }
    ForgetLibraryMessages();
    // A recovery's own page writes are copied too: a kill may end the
    // process that recovers.
    if ((s.openFlags & DB_RECOVER) != 0) CopyPageWrites(env, location);
    // The open of a shared environment takes the opens' turn, so no two
    // meet in the making or recovery of the regions (a bounded wait: past
    // it the open goes on without, the attach mark alone keeps a recovery
    // from the regions of the living).
    std::optional<CheckTurns> turns;
    uint32_t openFlags = s.openFlags;
    if (s.shared) {
      turns.emplace(location).Take(std::min(remaining(), kOpenTurnWait));
      if (const int error = attach->Take(location, remaining()); error != 0) {
        FailDb(fb, MDS_RET_SSM_ENVOPN, error, kLocationLockFile);
        CloseCopiedEnvironment(env);
        return MDS_RET_SSM_ENVOPN;
      }
      if (!attach->alone()) openFlags &= ~static_cast<uint32_t>(DB_RECOVER);
    }
    // An open that recovers needs no free space for the log's unwritten
    // tail (log_tail.h). A tail left as it was only makes recovery write it.
    // A page a full disk tore would stop the recovery (torn_pages.h). A
    // recovery removes the regions the location's region file names: a
    // copied file names the original's (region_memory.h).
    if ((openFlags & DB_RECOVER) != 0) {
      TrimUnwrittenLogTail(location);
      // Page writes a kill cut short are completed first
      // (page_write_copies.h): a completed write may make a torn last page
      // whole. Left as they are, the recovery would keep them torn.
      if (const int error = RestoreUnfinishedPageWrites(location); error != 0) {
        FailDb(fb, MDS_RET_SSM_ENVOPN, error, kPageCopyFilePrefix);
        CloseCopiedEnvironment(env);
        if (attach != nullptr) attach->Release();
        return MDS_RET_SSM_ENVOPN;
      }
      CutTornPages(location);
      if (RegionFileNamesAnotherPlace(location)) {
        RemoveEnvironment(location,
                          EnvironmentFiles{.regions = false, .registry = true, .logs = true});
      }
      // Committed work the recovery would drop is refused, never answered 0
      // (recovery_checks.h).
      if (const LostLog lost = FindLostLog(s, location, password, passwordFrom);
          lost.kind != LostLog::Kind::kNone) {
        CloseCopiedEnvironment(env);
        if (attach != nullptr) attach->Release();
        return RefuseLostLog(lost, fb);
      }
    }
    int opened = env->open(env, location, openFlags, kFileMode);
    bool joinedBroken = false;
    if (s.shared && !attach->alone() && opened == DB_RUNRECOVERY) {
      // Regions marked for recovery (a process died attached to them,
      // life_marks.h): the open tries again until the last of the others
      // has let them go, when it is alone and recovers them.
      joinedBroken = true;
      CloseCopiedEnvironment(env);
    }
    if (joinedBroken) {
      attach->Release();
      turns.reset();
      if (std::chrono::steady_clock::now() + RetryPause(attempt) >= deadline) {
        return FailDb(fb, MDS_RET_SSM_ENVOPN, DB_RUNRECOVERY, "broken by a process that died");
      }
      std::this_thread::sleep_for(RetryPause(attempt));
      continue;
    }
    if (opened == 0 && s.shared && !stayAlone) attach->Share();
    turns.reset();
    if (opened != 0 && password != nullptr && LibraryReportedWrongKey()) {
      // The store's log or region does not open under this password; the
      // library calls that a fatal error and asks for recovery, which the
      // store does not need: it is as it was.
      Ssm_SetDbError(opened, fb);
      spi::SetIntTextF(fb, "SRet=%d the password does not open the store", opened);
      spi::Fail(fb, MDS_RET_SSM_ENVOPN, "epw=");
      CloseCopiedEnvironment(env);
      if (attach != nullptr) attach->Release();
      return MDS_RET_SSM_ENVOPN;
    }
    // A failed open leaves a handle that only close may touch.
    if (opened != 0) {
      FailDb(fb, MDS_RET_SSM_ENVOPN, opened);
      if ((openFlags & DB_RECOVER) != 0) ExplainFailedRecovery(location, fb);
      CloseCopiedEnvironment(env);
      if (attach != nullptr) attach->Release();
      return MDS_RET_SSM_ENVOPN;
    }
    if ((s.openFlags & DB_SYSTEM_MEM) != 0) KeepRegionsOutOfCoreDumps(RegionKeyBase(location));
    if ((s.openFlags & DB_PRIVATE) != 0) WipePrivateRegionPassword(env);
    // The keys derived from the password stay out of core dumps
    // (cipher_memory.h); where no mapping is left for them they stay where
    // the library put them, as before.
    KeepCipherOutOfCoreDumps(env);
    WatchLockWaits(env);
    ReserveLocker(env);
    *out = env;
    return MDS_RET_OK;
  }
}

namespace {

enum class FileKind : uint8_t { kOther, kRegion, kRegistry, kLog };

constexpr std::string_view kRegistryFile = "__db.register";

// "__db.*" (regions and the registry file) and "log." followed by the ten
// digits of a log file's number.
FileKind KindOf(std::string_view name) {
  if (name == kRegistryFile) return FileKind::kRegistry;
  if (name.starts_with("__db.")) return FileKind::kRegion;
  constexpr std::string_view kLog = "log.";
  constexpr std::size_t kLogDigits = 10;
  if (!name.starts_with(kLog) || name.size() != kLog.size() + kLogDigits) return FileKind::kOther;
  const bool digits = std::all_of(name.begin() + kLog.size(), name.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  return digits ? FileKind::kLog : FileKind::kOther;
}

bool Kept(FileKind kind, const EnvironmentFiles& keep) {
  switch (kind) {
    case FileKind::kRegion: return keep.regions;
    case FileKind::kRegistry: return keep.registry;
    case FileKind::kLog: return keep.logs;
    case FileKind::kOther: break;
  }
  return true;
}

// Calls `each` with the name and kind of every environment file in
// `location`; errno when the directory cannot be read.
template <typename Fn>
int ForEachEnvironmentFile(const char* location, Fn each) {
  DIR* dir = opendir(location);
  if (dir == nullptr) return errno;
  while (const dirent* entry = readdir(dir)) {
    const FileKind kind = KindOf(entry->d_name);
    if (kind != FileKind::kOther) each(entry->d_name, kind);
  }
  closedir(dir);
  return 0;
}

}  // namespace

uint64_t BlocksWipedByLibraryFree() { return g_blocksWiped.load(std::memory_order_relaxed); }

EnvironmentFiles EnvironmentFilesIn(const char* location) {
  EnvironmentFiles present{};
  ForEachEnvironmentFile(location, [&](const char*, FileKind kind) {
    present.regions |= kind == FileKind::kRegion;
    present.registry |= kind == FileKind::kRegistry;
    present.logs |= kind == FileKind::kLog;
  });
  return present;
}

int RemoveEnvironment(const char* location, const EnvironmentFiles& keep) {
  int first = 0;
  // Another place's regions are not the location's to remove: only their
  // copied files go.
  if (!keep.regions && !RegionFileNamesAnotherPlace(location)) {
    InstallWipingFree();
    DB_ENV* env = nullptr;
    first = db_env_create(&env, 0);
    if (first == 0) {
      RouteLibraryMessages(env);
      // Only a sole holder of the location removes it: the force takes
      // regions in system memory that a killed process still counts.
      first = env->remove(env, location, DB_FORCE);  // frees the handle whatever it answers
    }
  }
  const int listed = ForEachEnvironmentFile(location, [&](const char* name, FileKind kind) {
    if (Kept(kind, keep)) return;
    std::string path = location;
    if (!path.ends_with('/')) path += '/';
    path += name;
    if (unlink(path.c_str()) != 0 && errno != ENOENT && first == 0) first = errno;
  });
  return first != 0 ? first : listed;
}

}  // namespace mds::storage
