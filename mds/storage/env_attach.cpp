#include "mds/storage/env_attach.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "mds/storage/life_marks.h"
#include "mds/storage/location_lock.h"

namespace mds::storage {
namespace {

// Locks the attach byte without waiting: 0, or errno (EAGAIN or EACCES
// when another process's lock conflicts).
int LockAttachByte(int fd, short type) {
  struct flock byte {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = kEnvAttachByte;
  byte.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &byte) == 0 ? 0 : errno;
}

bool IsConflict(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace

int EnvAttach::Take(const char* location, uint32_t millis) {
  Release();
  const int fd = OpenLockFile(location);
  if (fd < 0) return errno;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  // Another process is attached, or is alone in its open: join once it is
  // done. Each round asks to be alone first, so that the last of those
  // gone leaves the next taker alone (to recover the store), never one
  // that joins regions nobody is left to vouch for.
  bool alone = false;
  int error;
  for (;;) {
    error = LockAttachByte(fd, F_WRLCK);
    if (error == 0) {
      alone = true;
      break;
    }
    if (!IsConflict(error) || (error = LockAttachByte(fd, F_RDLCK)) == 0 || !IsConflict(error)) {
      break;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  fd_ = fd;
  owner_ = getpid();
  alone_ = alone;
  slot_ = TakeLifeSlot(fd_, alone_);
  NoteHeldLockFile(fd_);
  return 0;
}

void EnvAttach::Share() {
  if (fd_ < 0 || owner_ != getpid() || !alone_) return;
  // A conversion on one open file description never waits or fails for
  // want of the byte: only this process holds it.
  LockAttachByte(fd_, F_RDLCK);
  alone_ = false;
}

bool EnvAttach::TryAlone() {
  if (fd_ < 0 || owner_ != getpid()) return false;
  if (LockAttachByte(fd_, F_WRLCK) != 0) return false;
  alone_ = true;
  return true;
}

void EnvAttach::Release() {
  if (fd_ < 0) return;
  if (owner_ == getpid()) {
    ClearLifeSlot(fd_, slot_);
    ForgetHeldLockFile(fd_);
    close(fd_);  // lets the lock go
  }
  fd_ = -1;
  owner_ = 0;
  alone_ = false;
  slot_ = -1;
}

}  // namespace mds::storage
