// The store's mutexes: allocate, free, lock and unlock. They guard blocks
// of one process only, so they live in the process's memory, not in the
// environment's regions: they stay valid while the environment is closed
// and opened again under them (shared_env.h), and a process that dies
// holds none that another process waits on. An id is the mutex's address.
// Quiet calls never touch the feedback record (the store's own users all
// call quietly, some with no record at hand).
#include <cerrno>
#include <mutex>
#include <new>

#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::storage;

namespace {

std::mutex* MutexOf(SPC_MUTEX id) { return reinterpret_cast<std::mutex*>(id); }

// Lock and unlock alike: id 0, or an instance without an environment,
// answers -1 ("No Mutex"); unless quiet the result is stored in RCode.
template <typename Call>
int32_t MutexCall(const CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags,
                  Call call) {
  const bool quiet = (flags & SSM_MUTEX_QUIET) != 0;
  if (mutex == 0 || EnvOfInstance(ctl) == nullptr) {
    return quiet ? MDS_RET_FAIL : spi::Fail(fb, MDS_RET_FAIL, "No Mutex");
  }
  call(*MutexOf(mutex));
  return quiet ? MDS_RET_OK : spi::Report(fb, MDS_RET_OK);
}

}  // namespace

// Only an instance whose environment is open hands out mutexes, as the
// library's did.
int32_t Ssm_MutexAlloc(CTL_DSC* ctl, SPC_MUTEX* mutex, MDS_FEEDBACK* fb, uint32_t /*flags*/) {
  *mutex = 0;
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || spc->env == nullptr) return MDS_RET_SSM_MTXACQ;
  void* block = spi::CrtAlloc(sizeof(std::mutex));
  if (block == nullptr) return ReturnDb(fb, MDS_RET_SSM_MTXACQ, ENOMEM);
  auto* m = new (block) std::mutex;
  spc->book->NoteMutex(m);
  *mutex = reinterpret_cast<SPC_MUTEX>(m);
  return MDS_RET_OK;
}

// A mutex outlives no environment: one its owner never freed goes with the
// environment's close (Ssm_EnvClose).
int32_t Ssm_MutexFree(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* /*fb*/) {
  if (mutex == 0) return MDS_RET_OK;
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return MDS_RET_SSM_MTXREL;
  std::mutex* m = MutexOf(mutex);
  spc->book->ForgetMutex(m);
  m->~mutex();
  spi::CrtFree(m);
  return MDS_RET_OK;
}

int32_t Ssm_MutexLock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags) {
  return MutexCall(ctl, mutex, fb, flags, [](std::mutex& m) { m.lock(); });
}

int32_t Ssm_MutexUnlock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags) {
  return MutexCall(ctl, mutex, fb, flags, [](std::mutex& m) { m.unlock(); });
}
