// Berkeley DB mutexes of the instance's environment: allocate, free, lock
// and unlock. Quiet calls never touch the feedback record (the store's own
// users all call quietly, some with no record at hand).
#include "mds/storage/db_error.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

static_assert(sizeof(SPC_MUTEX) == sizeof(db_mutex_t), "SPC_MUTEX holds a db_mutex_t");

using namespace mds::storage;

namespace {

// Lock and unlock alike: id 0 answers -1 ("No Mutex"); a library failure
// answers `failCode`; unless quiet the library's answer is recorded and the
// result stored in RCode.
int32_t MutexCall(const CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags,
                  int (*DB_ENV::*call)(DB_ENV*, db_mutex_t), int32_t failCode) {
  const bool quiet = (flags & SSM_MUTEX_QUIET) != 0;
  DB_ENV* env = EnvOfInstance(ctl);
  if (mutex == 0 || env == nullptr) {
    return quiet ? MDS_RET_FAIL : spi::Fail(fb, MDS_RET_FAIL, "No Mutex");
  }
  const int rc = (env->*call)(env, mutex);
  if (rc == 0) return quiet ? MDS_RET_OK : spi::Report(fb, MDS_RET_OK);
  return quiet ? failCode : FailDb(fb, failCode, rc);
}

}  // namespace

int32_t Ssm_MutexAlloc(CTL_DSC* ctl, SPC_MUTEX* mutex, MDS_FEEDBACK* fb, uint32_t flags) {
  *mutex = 0;
  DB_ENV* env = EnvOfInstance(ctl);
  if (env == nullptr) return MDS_RET_SSM_MTXACQ;
  db_mutex_t id = 0;
  const int rc =
      env->mutex_alloc(env, (flags & SSM_MUTEX_PROCESS_ONLY) != 0 ? DB_MUTEX_PROCESS_ONLY : 0, &id);
  if (rc != 0) return ReturnDb(fb, MDS_RET_SSM_MTXACQ, rc);
  *mutex = id;
  return MDS_RET_OK;
}

int32_t Ssm_MutexFree(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb) {
  if (mutex == 0) return MDS_RET_OK;
  DB_ENV* env = EnvOfInstance(ctl);
  if (env == nullptr) return MDS_RET_SSM_MTXREL;
  const int rc = env->mutex_free(env, mutex);
  return rc == 0 ? MDS_RET_OK : ReturnDb(fb, MDS_RET_SSM_MTXREL, rc);
}

int32_t Ssm_MutexLock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags) {
  return MutexCall(ctl, mutex, fb, flags, &DB_ENV::mutex_lock, MDS_RET_SSM_MTXLCK);
}

int32_t Ssm_MutexUnlock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags) {
  return MutexCall(ctl, mutex, fb, flags, &DB_ENV::mutex_unlock, MDS_RET_SSM_MTXFRE);
}
