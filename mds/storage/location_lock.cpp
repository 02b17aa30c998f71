#include "mds/storage/location_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "mds/storage/db_error.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

// A lock file removed between a taker's open and its lock is left behind
// and opened again; more rounds than this mean something else is wrong.
constexpr int kOpenRounds = 8;

std::string LockPath(const char* location) {
  return std::string(location) + kLocationLockFile;
}

}  // namespace

int OpenLockFile(const char* location) {
  std::string path = location;
  if (!path.ends_with('/')) path += '/';
  path += kLocationLockFile;
  return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

namespace {

// True when `fd` is the file `path` names now.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Locks the hold's byte of the file without waiting: 0, or errno (EAGAIN
// or EACCES when another holder's lock conflicts). The bytes after it are
// other locks' (failure_check.h).
int LockHoldByte(int fd, LocationHold hold) {
  struct flock whole {};
  whole.l_type = hold == LocationHold::kShared ? F_RDLCK : F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = kLocationHoldByte;
  whole.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
}

bool IsConflict(int error) { return error == EAGAIN || error == EACCES; }

// The lock files this process holds open, for the child of a fork to close.
struct HeldFiles {
  std::mutex mutex;
  std::vector<int> fds;  // guarded by mutex
};

HeldFiles& Held() {
  static HeldFiles* held = new HeldFiles;  // used until the process ends
  return *held;
}

void NoteHeld(int fd) {
  HeldFiles& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.fds.push_back(fd);
}

void ForgetHeld(int fd) {
  HeldFiles& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.fds.erase(std::remove(h.fds.begin(), h.fds.end(), fd), h.fds.end());
}

std::atomic<LockWindowHook> lockWindowHook{nullptr};

bool Mine(const LocationLock* lock) { return lock->held && lock->owner == getpid(); }

}  // namespace

int32_t LockLocation(const char* location, LocationHold hold, MDS_FEEDBACK* fb,
                     LocationLock* lock) {
  *lock = LocationLock{false, false, -1, 0};
  const std::string path = LockPath(location);
  for (int round = 0; round < kOpenRounds; ++round) {
    bool made = false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      made = true;
    } else if (errno == EEXIST) {
      fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile
    }
    if (fd < 0) return FailDb(fb, MDS_RET_SSM_ENVOPN, errno, kLocationLockFile);
    if (LockWindowHook hook = lockWindowHook.load()) hook(path.c_str());

    if (const int error = LockHoldByte(fd, hold); error != 0) {
      // A file made here stays: another taker may have opened it already.
      close(fd);
      if (IsConflict(error)) return spi::Fail(fb, MDS_RET_IVL_SHRVIOL, kLocationLockFile);
      return FailDb(fb, MDS_RET_SSM_ENVOPN, error, kLocationLockFile);
    }
    if (StillNamed(fd, path)) {
      *lock = LocationLock{true, made, fd, getpid()};
      NoteHeld(fd);
      return MDS_RET_OK;
    }
    close(fd);  // the file was removed under its last holder: take the new one
  }
  return spi::Fail(fb, MDS_RET_IVL_SHRVIOL, kLocationLockFile);
}

bool HoldAlone(LocationLock* lock) {
  return Mine(lock) && LockHoldByte(lock->fd, LocationHold::kExclusive) == 0;
}

int UnlockLocation(const char* location, LocationLock* lock, bool removeFile) {
  // A hold copied into a child by fork was let go there already; its
  // descriptor number may name another file by now.
  if (!Mine(lock)) {
    *lock = LocationLock{false, false, -1, 0};
    return 0;
  }
  int error = 0;
  if (removeFile && unlink(LockPath(location).c_str()) != 0 && errno != ENOENT) error = errno;
  ForgetHeld(lock->fd);
  close(lock->fd);  // lets the lock go
  *lock = LocationLock{false, false, -1, 0};
  return error;
}

void PrepareHoldsForFork() { Held().mutex.lock(); }

void ResumeHoldsAfterFork() { Held().mutex.unlock(); }

// An open-file-description lock goes with the last descriptor of its
// description: closing the child's copies leaves the parent's hold whole.
void ReleaseHoldsInChild() {
  HeldFiles& h = Held();
  for (const int fd : h.fds) close(fd);
  h.fds.clear();
  h.mutex.unlock();
}

void NoteHeldLockFile(int fd) { NoteHeld(fd); }

void ForgetHeldLockFile(int fd) { ForgetHeld(fd); }

void SetLockWindowHookForTesting(LockWindowHook hook) { lockWindowHook.store(hook); }

}  // namespace mds::storage
