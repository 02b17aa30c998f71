#include "mds/storage/env_handle.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "mds/storage/db_error.h"
#include "mds/storage/failure_check.h"
#include "mds/storage/library_messages.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/log_tail.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

// How long an open waits for another process's failure check or open.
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

// The base of the system-memory keys of the shared environment in
// `location`: one per directory (its device and inode), with room above it
// for the environment's regions, which take the keys that follow. Always
// positive, never 0 (IPC_PRIVATE).
long SharedMemoryKey(const char* location) {
  struct stat st {};
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the identity, or the path
  auto mix = [&](const void* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= static_cast<const uint8_t*>(data)[i];
      h *= 1099511628211ull;
    }
  };
  if (stat(location, &st) == 0) {
    mix(&st.st_dev, sizeof st.st_dev);
    mix(&st.st_ino, sizeof st.st_ino);
  } else {
    mix(location, std::strlen(location));
  }
  constexpr long kRegionsPerKey = 64;
  return 0x40000000L | static_cast<long>((h ^ (h >> 32)) & 0x00FFFFFF) * kRegionsPerKey;
}

}  // namespace

int32_t OpenEnvironment(const EnvSettings& s, const char* location, const EnvPassword* password,
                        MDS_FEEDBACK* fb, DB_ENV** out, EnvAttach* attach, bool stayAlone) {
  *out = nullptr;
  if (s.shared && attach == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "EnvAttach");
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
  RouteLibraryMessages(env);
  if ((r = step(env->set_flags(env, s.envFlags, 1), MDS_RET_SSM_SETFLG)) != 0) return r;
  if ((s.openFlags & DB_SYSTEM_MEM) != 0 &&
      (r = step(env->set_shm_key(env, SharedMemoryKey(location)), MDS_RET_SSM_SETFLG,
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
  ForgetLibraryMessages();
  // The open of a shared environment takes the failure check's turn, so
  // no check runs on regions a recovery replaces and no two checks meet (a
  // bounded wait: past it the open goes on without, the attach mark alone
  // keeps a recovery from the regions of the living).
  std::optional<CheckTurns> turns;
  uint32_t openFlags = s.openFlags;
  if (s.shared) {
    turns.emplace(location).Take(kOpenTurnWait);
    if (const int error = attach->Take(location, kOpenTurnWait); error != 0) {
      return step(error, MDS_RET_SSM_ENVOPN, kLocationLockFile);
    }
    if (!attach->alone()) openFlags &= ~static_cast<uint32_t>(DB_RECOVER);
  }
  // An open that recovers needs no free space for the log's unwritten
  // tail (log_tail.h). A tail left as it was only makes recovery write it.
  if ((openFlags & DB_RECOVER) != 0) TrimUnwrittenLogTail(location);
  int opened = env->open(env, location, openFlags, kFileMode);
  bool mustRecover = false;
  if (opened == 0 && s.shared && !attach->alone()) {
    // A process that died among the living leaves its locks and
    // transactions behind: they go now, or the store answers that it must
    // be recovered, which only an opener that is alone may do.
    opened = env->failchk(env, 0);
    mustRecover = opened == DB_RUNRECOVERY;
  }
  if (opened == 0 && s.shared && !stayAlone) attach->Share();
  turns.reset();
  if (mustRecover) {
    FailDb(fb, MDS_RET_SSM_ENVOPN, opened, "broken by a process that died");
    env->close(env, 0);
    attach->Release();
    return MDS_RET_SSM_ENVOPN;
  }
  if (opened != 0 && password != nullptr && LibraryReportedWrongKey()) {
    // The store's log or region does not open under this password; the
    // library calls that a fatal error and asks for recovery, which the
    // store does not need: it is as it was.
    Ssm_SetDbError(opened, fb);
    spi::SetIntTextF(fb, "SRet=%d the password does not open the store", opened);
    spi::Fail(fb, MDS_RET_SSM_ENVOPN, "epw=");
    env->close(env, 0);
    return MDS_RET_SSM_ENVOPN;
  }
  // A failed open leaves a handle that only close may touch, as step does.
  if ((r = step(opened, MDS_RET_SSM_ENVOPN)) != 0) {
    if (attach != nullptr) attach->Release();
    return r;
  }
  WatchLockWaits(env);
  ReserveLocker(env);
  *out = env;
  return MDS_RET_OK;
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
  if (!keep.regions) {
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
