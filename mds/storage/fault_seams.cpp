#include "mds/storage/fault_seams.h"

#include <db.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "spi/crt_alloc.h"

namespace mds::storage {
namespace {

struct Seam {
  std::atomic<bool> armed{false};
  std::atomic<bool> sticky{false};
  std::atomic<uint32_t> countdown{0};  // calls left before the failing one
  std::atomic<uint32_t> fired{0};
};

Seam seams[kFaultKinds];
spi::CrtAllocFn previousAlloc = nullptr;  // the store's hook before kAlloc was armed
bool dbHooksIn = false;

Seam& SeamOf(Fault kind) { return seams[static_cast<int>(kind)]; }

// True when this call of `kind` is to fail.
bool Trips(Fault kind) {
  Seam& s = SeamOf(kind);
  if (!s.armed.load(std::memory_order_relaxed)) return false;
  uint32_t left = s.countdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (s.countdown.compare_exchange_weak(left, left - 1)) break;
  }
  if (left > 1) return false;
  if (left == 0 && !s.sticky.load(std::memory_order_relaxed)) return false;
  s.fired.fetch_add(1);
  return true;
}

ssize_t HookWrite(int fd, const void* buf, size_t n) {
  if (Trips(Fault::kWrite)) {
    errno = ENOSPC;  // not retried by the library, unlike EIO
    return -1;
  }
  return write(fd, buf, n);
}

ssize_t HookPwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (Trips(Fault::kWrite)) {
    errno = ENOSPC;
    return -1;
  }
  return pwrite(fd, buf, n, offset);
}

// The library takes this hook's result as the error itself.
int HookFsync(int fd) {
  if (Trips(Fault::kFsync)) return ENOSPC;
  return fdatasync(fd) == 0 ? 0 : errno;
}

int HookOpen(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (Trips(Fault::kOpen)) {
    errno = EACCES;  // the library retries, and sleeps on, a full table or disk
    return -1;
  }
  return open(path, flags, mode);
}

// The library reads errno after a failed allocation.
void* HookDbMalloc(size_t size) {
  if (Trips(Fault::kDbAlloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return malloc(size);
}

void* HookDbRealloc(void* p, size_t size) {
  if (Trips(Fault::kDbAlloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, size);
}

void* HookStoreAlloc(std::size_t size) {
  if (Trips(Fault::kAlloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return previousAlloc != nullptr ? previousAlloc(size) : malloc(size);
}

void InstallDbHooks(bool in) {
  if (dbHooksIn == in) return;
  dbHooksIn = in;
  db_env_set_func_write(in ? &HookWrite : nullptr);
  db_env_set_func_pwrite(in ? &HookPwrite : nullptr);
  db_env_set_func_fsync(in ? &HookFsync : nullptr);
  db_env_set_func_open(in ? &HookOpen : nullptr);
  db_env_set_func_malloc(in ? &HookDbMalloc : nullptr);
  db_env_set_func_realloc(in ? &HookDbRealloc : nullptr);
}

}  // namespace

void ArmFault(Fault kind, uint32_t nth, bool sticky) {
  Seam& s = SeamOf(kind);
  s.armed = false;
  s.countdown = nth == 0 ? 1 : nth;
  s.sticky = sticky;
  s.fired = 0;
  if (kind == Fault::kAlloc) {
    const spi::CrtAllocFn replaced = spi::SetCrtAllocHook(&HookStoreAlloc);
    if (replaced != &HookStoreAlloc) previousAlloc = replaced;
  } else {
    InstallDbHooks(true);
  }
  s.armed = true;
}

void ClearFaults() {
  for (Seam& s : seams) s.armed = false;
  InstallDbHooks(false);
  if (previousAlloc != nullptr) {
    spi::SetCrtAllocHook(previousAlloc);
    previousAlloc = nullptr;
  }
}

uint32_t FaultsFired(Fault kind) { return SeamOf(kind).fired.load(); }

}  // namespace mds::storage
