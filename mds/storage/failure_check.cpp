#include "mds/storage/failure_check.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "mds/storage/location_lock.h"

namespace mds::storage {
namespace {

bool LockTurnByte(int fd, short type) {
  struct flock byte {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = kFailureCheckByte;
  byte.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &byte) == 0;
}

}  // namespace

namespace {

// True when process `pid` has ended and only waits for its parent to
// collect its status: the third field of /proc/<pid>/stat is 'Z'.
bool EndedUncollected(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // collected meanwhile
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The command name in parentheses may hold anything: the state follows
  // the last closing one.
  const char* nameEnd = std::strrchr(text, ')');
  return nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'Z';
}

}  // namespace

int ProcessAlive(DB_ENV* /*env*/, pid_t pid, db_threadid_t /*thread*/, uint32_t /*flags*/) {
  if (pid <= 0) return 0;
  // A process of another user that cannot be signalled still runs.
  if (kill(pid, 0) != 0) return errno == EPERM ? 1 : 0;
  // A killed process is dead from the moment it ends, not from the moment
  // its parent collects it: one check then sees it dead throughout, and
  // never releases its mutexes while leaving its transactions for later.
  return EndedUncollected(pid) ? 0 : 1;
}

int ConfigureFailureCheck(DB_ENV* env) {
  if (const int rc = env->set_thread_count(env, kThreadCount); rc != 0) return rc;
  return env->set_isalive(env, &ProcessAlive);
}

bool FailureCheckConfigured(DB_ENV* env) { return env->is_alive == &ProcessAlive; }

CheckTurns::CheckTurns(const char* location) : fd_(OpenLockFile(location)) {}

CheckTurns::~CheckTurns() {
  End();
  if (fd_ >= 0) close(fd_);
}

bool CheckTurns::TryTake() {
  if (fd_ < 0 || held_) return false;
  held_ = LockTurnByte(fd_, F_WRLCK);
  return held_;
}

bool CheckTurns::Take(uint32_t millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (!TryTake()) {
    if (fd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void CheckTurns::End() {
  if (!held_) return;
  LockTurnByte(fd_, F_UNLCK);
  held_ = false;
}

}  // namespace mds::storage
