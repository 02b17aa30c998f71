// Lockers and named locks. A named lock is one element of a lock vector,
// requested without waiting by every caller of the store; a conflict is no
// failure but warning 1 with WCode 480, and the caller decides what follows.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

static_assert(sizeof(DBT) == SPC_DBT_SIZE, "SPC_LOCKREQ::nameEntry holds one DBT");
static_assert(sizeof(DB_LOCKREQ) == SPC_DBLOCKREQ_SIZE,
              "SPC_LOCKREQ::lockRequest holds one DB_LOCKREQ");
static_assert(alignof(DBT) <= 8 && alignof(DB_LOCKREQ) <= 8);
static_assert(offsetof(SPC_LOCKREQ, nameEntry) % alignof(DBT) == 0);
static_assert(offsetof(SPC_LOCKREQ, lockRequest) % alignof(DB_LOCKREQ) == 0);
static_assert(SPC_LOCK_READ == DB_LOCK_READ && SPC_LOCK_WRITE == DB_LOCK_WRITE &&
              SPC_LOCK_IREAD == DB_LOCK_IREAD);

using namespace mds::storage;

namespace {

// The held mark: the name entry's application word points at the request
// while its lock is held. Read by bytes, so a request that was only zeroed
// reads as not held.
void* HeldMark(const SPC_LOCKREQ* req) {
  void* mark;
  std::memcpy(&mark, req->nameEntry + offsetof(DBT, app_data), sizeof mark);
  return mark;
}

// The generation of the environment the lock was granted in
// (env_book.h), kept in a word of the name entry the library does not read
// for a lock's name.
uint32_t GrantedGeneration(const SPC_LOCKREQ* req) {
  uint32_t generation;
  std::memcpy(&generation, req->nameEntry + offsetof(DBT, doff), sizeof generation);
  return generation;
}

DBT* SetUpNameEntry(SPC_LOCKREQ* req, void* heldMark, uint32_t generation) {
  DBT* entry = new (req->nameEntry) DBT{};
  entry->doff = generation;
  entry->data = const_cast<uint8_t*>(req->name->bytes);
  entry->size = req->name->length;
  entry->ulen = SPC_LOCK_NAME_MAX;
  entry->flags = DB_DBT_USERMEM;
  entry->app_data = heldMark;
  return entry;
}

// The mode the library is asked for. An intention to read is taken as a
// read lock: among the modes the store uses both conflict with a write
// alone, and a transaction of a dead process that holds an intention lock
// makes the library's failure check loop for ever (it releases read locks
// only and retries until none is left), which stops every process of the
// store.
db_lockmode_t LibraryMode(uint32_t mode) {
  return mode == SPC_LOCK_IREAD ? DB_LOCK_READ : static_cast<db_lockmode_t>(mode);
}

DB_LOCKREQ* LockRequest(SPC_LOCKREQ* req) {
  return std::launder(reinterpret_cast<DB_LOCKREQ*>(req->lockRequest));
}

// The checks of get and put alike; 0 when the request can be run.
int32_t CheckRequest(const SPC_LOCKREQ* req, MDS_FEEDBACK* fb) {
  if (req == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No LockReq");
  if (req->locker == 0) return spi::Fail(fb, MDS_RET_FAIL, "No LockerId");
  if (req->name == nullptr || req->name->length == 0 || req->name->length > SPC_LOCK_NAME_MAX) {
    return spi::Fail(fb, MDS_RET_FAIL, "Missing or bad LockObj");
  }
  return MDS_RET_OK;
}

// True when `locker` belongs to an environment given up or to be
// recovered: nothing it held is left to release.
bool LockerGone(CTL_DSC* ctl, SPC_DSC* spc, EnvBook::Id state) {
  return state == EnvBook::Id::kRetired || EnvironmentBroken(EnvOfInstance(ctl)) ||
         spc == nullptr;
}

}  // namespace

int32_t Ssm_LockerIdGet(CTL_DSC* ctl, uint32_t* locker, MDS_FEEDBACK* fb) {
  *locker = 0;
  SPC_DSC* spc = StorageOf(ctl);
  int broken = 0;
  DB_ENV* env = CurrentEnv(ctl, spc, &broken);
  if (env == nullptr) return broken != 0 ? ReturnDb(fb, MDS_RET_SSM_LIDACQ, broken)
                                         : MDS_RET_SSM_LIDACQ;
  EnvCall call(env);
  if (!call.entered()) return ReturnDb(fb, MDS_RET_SSM_LIDACQ, DB_RUNRECOVERY);
  u_int32_t id = 0;
  const int rc = env->lock_id(env, &id);
  if (rc != 0) return ReturnDb(fb, MDS_RET_SSM_LIDACQ, rc);
  *locker = id;
  spc->book->NoteId(id);
  return MDS_RET_OK;
}

int32_t Ssm_LockerIdFree(CTL_DSC* ctl, uint32_t locker, MDS_FEEDBACK* fb) {
  if (locker == 0) return MDS_RET_OK;
  SPC_DSC* spc = StorageOf(ctl);
  DB_ENV* env = EnvOfInstance(ctl);
  if (env == nullptr) return MDS_RET_SSM_LIDREL;
  if (LockerGone(ctl, spc, spc->book->ForgetId(locker))) return MDS_RET_OK;
  EnvCall call(env);
  if (!call.entered()) return MDS_RET_OK;  // it went with the environment
  const int rc = env->lock_id_free(env, locker);
  return rc == 0 ? MDS_RET_OK : ReturnDb(fb, MDS_RET_SSM_LIDREL, rc);
}

void Ssm_LockerIdForgetRetired(CTL_DSC* ctl, uint32_t locker) {
  SPC_DSC* spc = StorageOf(ctl);
  if (locker != 0 && spc != nullptr && spc->book != nullptr) spc->book->ForgetRetiredId(locker);
}

int32_t Ssm_LifeLockerGet(CTL_DSC* ctl, uint32_t* locker, MDS_FEEDBACK* fb) {
  *locker = 0;
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || spc->env == nullptr) return MDS_RET_SSM_LIDACQ;
  if (!IsTransactional(ctl)) return Ssm_LockerIdGet(ctl, locker, fb);
  if (spc->lifeTxn != nullptr) return MDS_RET_SSM_LIDACQ;
  int broken = 0;
  DB_ENV* env = CurrentEnv(ctl, spc, &broken);
  if (env == nullptr) return ReturnDb(fb, MDS_RET_SSM_LIDACQ, broken);
  EnvCall call(env);
  if (!call.entered()) return ReturnDb(fb, MDS_RET_SSM_LIDACQ, DB_RUNRECOVERY);
  DB_TXN* txn = nullptr;
  // It writes nothing, so it never holds back the log's removal.
  const int rc = env->txn_begin(env, nullptr, &txn, DB_TXN_NOSYNC);
  if (rc != 0) return ReturnDb(fb, MDS_RET_SSM_LIDACQ, rc);
  spc->lifeTxn = txn;
  spc->lifeGeneration = EnvironmentGeneration(env);
  *locker = txn->id(txn);
  spc->book->NoteId(*locker);
  return MDS_RET_OK;
}

int32_t Ssm_LifeLockerFree(CTL_DSC* ctl, uint32_t locker, MDS_FEEDBACK* fb) {
  if (locker == 0) return MDS_RET_OK;
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || spc->env == nullptr) return MDS_RET_SSM_LIDREL;
  if (!IsTransactional(ctl)) return Ssm_LockerIdFree(ctl, locker, fb);
  DB_TXN* txn = spc->lifeTxn;
  if (txn == nullptr || txn->id(txn) != locker) return MDS_RET_SSM_LIDREL;
  spc->lifeTxn = nullptr;
  if (LockerGone(ctl, spc, spc->book->ForgetIdOf(locker, spc->lifeGeneration))) {
    return MDS_RET_OK;
  }
  // The abort releases whatever the locker still holds.
  EnvCall call(EnvOfInstance(ctl));
  if (!call.entered() || EnvironmentGeneration(EnvOfInstance(ctl)) != spc->lifeGeneration) {
    return MDS_RET_OK;  // it went with the environment
  }
  const int rc = txn->abort(txn);
  return rc == 0 || rc == DB_RUNRECOVERY ? MDS_RET_OK : ReturnDb(fb, MDS_RET_SSM_LIDREL, rc);
}

int32_t Ssm_LockGet(CTL_DSC* ctl, SPC_LOCKREQ* req, MDS_FEEDBACK* fb, uint32_t flags) {
  if (const int32_t rc = CheckRequest(req, fb); rc != MDS_RET_OK) return rc;
  if (HeldMark(req) == req) return spi::Fail(fb, MDS_RET_SPCLCKHLD);
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || spc->env == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");
  int broken = 0;
  DB_ENV* env = CurrentEnv(ctl, spc, &broken);
  if (env == nullptr) return FailDb(fb, MDS_RET_SSM_LCKGET, broken);
  // A locker of an environment given up may stand for another one here.
  if (spc->book->StateOf(req->locker) == EnvBook::Id::kRetired) {
    return FailDb(fb, MDS_RET_SSM_LCKGET, DB_RUNRECOVERY);
  }

  EnvCall call(env);
  if (!call.entered()) return FailDb(fb, MDS_RET_SSM_LCKGET, DB_RUNRECOVERY);
  DBT* entry = SetUpNameEntry(req, nullptr, EnvironmentGeneration(env));
  DB_LOCKREQ* lock = new (req->lockRequest) DB_LOCKREQ{};
  lock->op = DB_LOCK_GET;
  lock->mode = LibraryMode(req->mode);
  lock->obj = entry;
  DB_LOCKREQ* failed = nullptr;
  int rc;
  if ((flags & SSM_LOCK_TIMED) != 0) {
    // Berkeley DB checks a lock's time-out only when its detector runs,
    // which happens at a new conflict, so a lone timed waiter could wait
    // for good. A timed request asks again without waiting until its time
    // is up instead.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(req->timeout);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      rc = env->lock_vec(env, req->locker, DB_LOCK_NOWAIT, lock, 1, &failed);
      if (rc != DB_LOCK_NOTGRANTED) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
  } else {
    const uint32_t vecFlags = (flags & SSM_LOCK_NOWAIT) != 0 ? DB_LOCK_NOWAIT : 0;
    rc = env->lock_vec(env, req->locker, vecFlags, lock, 1, &failed);
  }
  if (rc == 0) {
    entry->app_data = req;
    return MDS_RET_OK;
  }
  if (IsLockConflict(rc)) {
    Ssm_SetDbError(rc, fb);
    return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
  }
  return FailDb(fb, MDS_RET_SSM_LCKGET, rc);
}

int32_t Ssm_LockPut(CTL_DSC* ctl, SPC_LOCKREQ* req, MDS_FEEDBACK* fb, uint32_t flags) {
  if (const int32_t rc = CheckRequest(req, fb); rc != MDS_RET_OK) return rc;
  const auto op =
      (flags & SSM_LOCK_RELEASE_OP) != 0 ? static_cast<db_lockop_t>(req->releaseOp) : DB_LOCK_PUT;
  void* const mark = HeldMark(req);
  if (op == DB_LOCK_PUT && mark != req) return spi::Fail(fb, MDS_RET_SPCLCKEMP);
  DB_ENV* env = EnvOfInstance(ctl);
  if (env == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");
  const uint32_t granted = GrantedGeneration(req);
  // A lock of an environment given up, or to be recovered, went with it.
  EnvCall call(env);
  if (granted != EnvironmentGeneration(env) || !call.entered()) {
    SetUpNameEntry(req, nullptr, granted);
    return MDS_RET_OK;
  }

  // The lock granted by the get stays in the request; mode and time-out
  // are left as they are.
  DBT* entry = SetUpNameEntry(req, mark, granted);
  DB_LOCKREQ* lock = LockRequest(req);
  lock->op = op;
  lock->obj = entry;
  DB_LOCKREQ* failed = nullptr;
  const int rc = env->lock_vec(env, req->locker, 0, lock, 1, &failed);
  if (rc != 0) return FailDb(fb, MDS_RET_SSM_LCKPUT, rc);
  entry->app_data = nullptr;
  return MDS_RET_OK;
}

bool Ssm_LockStale(CTL_DSC* ctl, const SPC_LOCKREQ* req) {
  SPC_DSC* spc = StorageOf(ctl);
  return req != nullptr && HeldMark(req) == req && spc != nullptr &&
         (GrantedGeneration(req) != GenerationOfInstance(spc) ||
          EnvironmentBroken(EnvOfInstance(ctl)));
}
