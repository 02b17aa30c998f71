#include "mds/storage/fault_seams.h"

#include <db.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mds/storage/record_fault.h"
#include "spi/crt_alloc.h"

namespace mds::storage {
namespace {

constexpr uint32_t kForever = UINT32_MAX;  // failures left of a sticky fault

struct Seam {
  std::atomic<bool> armed{false};
  std::atomic<uint32_t> before{0};    // calls left to run before the first failing one
  std::atomic<uint32_t> failures{0};  // failing calls left, or kForever
  std::atomic<uint32_t> fired{0};
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> crash{false};  // the failing call kills the process instead
};

Seam seams[kFaultKinds];
thread_local bool exempt = false;
std::atomic<uint32_t> closeRecordFaults{0};
// ArmDeathInWrite's: runs at the first failing write, made first when
// `deathBytesOut`.
std::atomic<void (*)()> deathInWrite{nullptr};
std::atomic<bool> deathBytesOut{false};
spi::CrtAllocFn previousAlloc = nullptr;  // the store's hook before kAlloc was armed
bool dbHooksIn = false;

Seam& SeamOf(Fault kind) { return seams[static_cast<int>(kind)]; }

bool IsRecordKind(Fault kind) {
  return kind == Fault::kRecordDeadlock || kind == Fault::kRecordNotGranted;
}

// Takes one from `counter` unless it is 0; false when it was 0.
bool TakeOne(std::atomic<uint32_t>& counter) {
  uint32_t left = counter.load(std::memory_order_relaxed);
  while (left != 0) {
    if (counter.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// True when this call of `kind` is to fail.
bool Trips(Fault kind) {
  Seam& s = SeamOf(kind);
  if (!s.armed.load(std::memory_order_relaxed) || exempt) return false;
  s.calls.fetch_add(1, std::memory_order_relaxed);
  if (TakeOne(s.before)) return false;
  if (s.failures.load(std::memory_order_relaxed) != kForever && !TakeOne(s.failures)) return false;
  if (s.crash.load(std::memory_order_relaxed)) raise(SIGKILL);
  s.fired.fetch_add(1);
  return true;
}

template <typename MakeWrite>
ssize_t Write(MakeWrite make) {
  if (Trips(Fault::kWrite)) {
    if (void (*died)() = deathInWrite.exchange(nullptr)) {
      if (deathBytesOut) make();
      died();
    }
    errno = ENOSPC;  // not retried by the library, unlike EIO
    return -1;
  }
  return make();
}

// ArmDeathInPageWrite's: the page size (0: disarmed) and the step.
std::atomic<uint32_t> deathPageSize{0};
std::atomic<PageWriteStep> deathPageStep{PageWriteStep::kInWrite};
thread_local bool pageWriteChosen = false;

// True when `fd` is open on a database file of the store's and the page of
// `n` bytes at `offset` stands whole in it, its second half other than
// `buf`'s.
bool ChangesWholePage(int fd, const void* buf, size_t n, off_t offset) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 4 || std::strncmp(target + length - 4, ".mds", 4) != 0) return false;
  const size_t half = n / 2;
  static thread_local char old[65536];
  if (half > sizeof old) return false;
  if (pread(fd, old, half, offset + static_cast<off_t>(n - half)) != static_cast<ssize_t>(half)) {
    return false;
  }
  return std::memcmp(old, static_cast<const char*>(buf) + (n - half), half) != 0;
}

// ArmDeathInPageWrite's kill inside the write in place, or its failure
// there, when this is it: true when the write is to answer ENOSPC.
bool CutPageWrite(int fd, const void* buf, size_t n, off_t offset) {
  const uint32_t pageSize = deathPageSize.load(std::memory_order_relaxed);
  const PageWriteStep step = deathPageStep.load();
  if (pageSize == 0 || n != pageSize || offset < 0 || offset % pageSize != 0 || exempt ||
      (step != PageWriteStep::kInWrite && step != PageWriteStep::kFailsInWrite) ||
      !ChangesWholePage(fd, buf, n, offset)) {
    return false;
  }
  // Half of it out, as the kernel leaves a write whose copy into the page
  // cache a kill ends between folios.
  (void)!pwrite(fd, buf, n / 2, offset);
  if (step == PageWriteStep::kInWrite) raise(SIGKILL);
  deathPageSize = 0;  // one write fails
  errno = ENOSPC;
  return true;
}

// With a write hook in, the library seeks and writes, where it would
// otherwise write at an offset.
ssize_t HookWrite(int fd, const void* buf, size_t n) {
  if (deathPageSize.load(std::memory_order_relaxed) != 0 &&
      CutPageWrite(fd, buf, n, lseek(fd, 0, SEEK_CUR))) {
    return -1;
  }
  return Write([&] { return write(fd, buf, n); });
}

ssize_t HookPwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (CutPageWrite(fd, buf, n, offset)) return -1;
  return Write([&] { return pwrite(fd, buf, n, offset); });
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

// True when the library's allocation being failed is made for the log
// record of a file's close. Looked up by the caller's symbol: the library
// exports its internal functions, and this runs only on a failing call.
bool InCloseRecord() {
  void* frames[16];
  const int depth = backtrace(frames, 16);
  for (int i = 0; i < depth; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr &&
        std::strcmp(info.dli_sname, "__dbreg_log_close") == 0) {
      return true;
    }
  }
  return false;
}

// The library reads errno after a failed allocation.
void* HookDbMalloc(size_t size) {
  if (Trips(Fault::kDbAlloc)) {
    if (InCloseRecord()) closeRecordFaults.fetch_add(1);
    errno = ENOMEM;
    return nullptr;
  }
  return malloc(size);
}

void* HookDbRealloc(void* p, size_t size) {
  if (Trips(Fault::kDbAlloc)) {
    if (InCloseRecord()) closeRecordFaults.fetch_add(1);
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

void ArmFaults(Fault kind, uint32_t nth, uint32_t count) {
  Seam& s = SeamOf(kind);
  s.armed = false;
  s.before = nth == 0 ? 0 : nth - 1;
  s.failures = count;
  s.fired = 0;
  s.calls = 0;
  s.crash = false;
  if (kind == Fault::kDbAlloc) {
    closeRecordFaults = 0;
    void* warm[1];
    backtrace(warm, 1);  // its first call loads the unwinder, which allocates
  }
  if (kind == Fault::kAlloc) {
    const spi::CrtAllocFn replaced = spi::SetCrtAllocHook(&HookStoreAlloc);
    if (replaced != &HookStoreAlloc) previousAlloc = replaced;
  } else if (IsRecordKind(kind)) {
    detail::recordFaultsArmed = true;
  } else {
    InstallDbHooks(true);
  }
  s.armed = true;
}

void ArmFault(Fault kind, uint32_t nth, bool sticky) {
  ArmFaults(kind, nth, sticky ? kForever : 1);
}

void ArmCrash(Fault kind, uint32_t nth) {
  ArmFaults(kind, nth, 1);
  SeamOf(kind).crash = true;
}

void ArmDeathInWrite(uint32_t nth, bool bytesOut, void (*died)()) {
  ArmFault(Fault::kWrite, nth, /*sticky=*/true);
  deathBytesOut = bytesOut;
  deathInWrite = died;
}

void ArmDeathInPageWrite(uint32_t pageSize, PageWriteStep step) {
  deathPageStep = step;
  deathPageSize = pageSize;
  const bool inWrite = step == PageWriteStep::kInWrite || step == PageWriteStep::kFailsInWrite;
  detail::pageWriteDeathArmed = !inWrite;
  if (inWrite) InstallDbHooks(true);
}

void ClearFaults() {
  deathPageSize = 0;
  detail::pageWriteDeathArmed = false;
  for (Seam& s : seams) s.armed = false;
  deathInWrite = nullptr;
  detail::recordFaultsArmed = false;
  InstallDbHooks(false);
  if (previousAlloc != nullptr) {
    spi::SetCrtAllocHook(previousAlloc);
    previousAlloc = nullptr;
  }
}

uint32_t FaultsFired(Fault kind) { return SeamOf(kind).fired.load(); }

uint32_t FaultCalls(Fault kind) { return SeamOf(kind).calls.load(); }

uint32_t DbAllocFaultsInCloseRecord() { return closeRecordFaults.load(); }

void ExemptThreadFromFaults() { exempt = true; }

namespace detail {

std::atomic<bool> pageWriteDeathArmed{false};

void ChoosePageWrite(const char* path, uint32_t pgno, uint32_t pageSize, const void* image) {
  pageWriteChosen = false;
  if (exempt || pageSize != deathPageSize.load()) return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  pageWriteChosen = ChangesWholePage(fd, image, pageSize, off_t{pgno} * pageSize);
  close(fd);
}

bool PageWriteDiesAt(PageWriteStep step) {
  return pageWriteChosen && pageWriteDeathArmed.load() && deathPageStep.load() == step;
}

std::atomic<bool> recordFaultsArmed{false};

int TripRecordConflict() {
  if (Trips(Fault::kRecordDeadlock)) return DB_LOCK_DEADLOCK;
  if (Trips(Fault::kRecordNotGranted)) return DB_LOCK_NOTGRANTED;
  return 0;
}

}  // namespace detail

}  // namespace mds::storage
