// The environment of an instance: open with the settings its flags choose,
// under the instance's hold on its location; close (with checkpoint, log
// archive and, on discard, removal of the environment's files); and
// checkpoints.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "mds/storage/cipher_memory.h"
#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "mds/storage/page_write_copies.h"
#include "mds/storage/env_password.h"
#include "mds/storage/env_settings.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace mds::storage {
namespace {

constexpr uint32_t kInstanceEnded = 10;

// Closes the instance's hold on its environment: the reference of a shared
// one, or the handle of its own. With `remove` the environment's files go
// too (a shared one's with the last reference of this process), but the
// kinds `keep` names.
void DropEnvironment(CTL_DSC* ctl, SPC_DSC* spc, bool remove, const EnvironmentFiles& keep,
                     MDS_FEEDBACK* fb, FirstFailure& failures) {
  if (spc->shared != nullptr) {
    ReleaseSharedEnv(spc->shared, remove, keep, fb, failures);
    spc->shared = nullptr;
  } else {
    if (spc->env != nullptr) {
      UnwatchLockWaits(spc->env);
      ReleaseLockerReserve(spc->env);
      ReturnCipherForClose(spc->env);
      const int rc = CloseCopiedEnvironment(spc->env);
      if (rc != 0) failures.Note(fb, MDS_RET_SSM_ENVCLS, rc);
    }
    if (remove) {
      const int removed = RemoveEnvironment(ctl->loc.text, keep);
      if (removed != 0) failures.Note(fb, MDS_RET_SSM_ENVREM, removed);
    }
  }
  spc->env = nullptr;
  spc->state = SPC_STATE_CLOSED;
}

// Lets the instance's environment and its hold on the location go. On
// discard the environment's files and the lock file are removed; after a
// failed start (clean-up) those this open made. Either only while no other
// instance holds the location. A virtual instance holds none: its
// environment is in memory, and its location may be another store's.
void DropStorage(CTL_DSC* ctl, SPC_DSC* spc, bool discard, bool cleanup, MDS_FEEDBACK* fb,
                 FirstFailure& failures) {
  const bool remove = spc->location.held && (discard || cleanup) && HoldAlone(&spc->location);
  // Files others still use stay: a discard is refused, the close goes on.
  if (discard && !remove && spc->location.held && failures.code() == MDS_RET_OK) {
    spi::SetDetail(fb, kLocationLockFile);
    failures.NoteCode(fb, MDS_RET_IVL_SHRVIOL);
  }
  EnvironmentFiles keep = discard ? EnvironmentFiles{} : spc->filesBefore;
  // Regions that were there before name the log this open wrote: they and
  // the logs stay together, or a later opener finds them naming a log that
  // is gone.
  if (keep.regions) keep.logs = keep.registry = true;
  DropEnvironment(ctl, spc, remove, keep, fb, failures);
  const bool removeLockFile = remove && (discard || spc->location.madeFile);
  const int error = UnlockLocation(ctl->loc.text, &spc->location, removeLockFile);
  if (error != 0) failures.Note(fb, MDS_RET_SSM_ENVREM, error, kLocationLockFile);
}

void FreeStorage(CTL_DSC* ctl, SPC_DSC* spc) {
  if (ctl->storage == spc) ctl->storage = nullptr;
  spi::ClearIdWord(&spc->FMTID);
  spc->book->FreeMutexes();
  delete spc->book;
  spi::CrtFree(spc);
}

// The instance's password text is wiped however the open ends.
class PasswordWipe {
 public:
  explicit PasswordWipe(CTL_DSC* ctl) : ctl_(ctl) {}
  ~PasswordWipe() { WipeInstancePassword(ctl_); }
  PasswordWipe(const PasswordWipe&) = delete;
  PasswordWipe& operator=(const PasswordWipe&) = delete;

 private:
  CTL_DSC* ctl_;
};

}  // namespace
}  // namespace mds::storage

using namespace mds::storage;

int32_t Ssm_EnvOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t options) {
  if (ctl == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "CTL_DSC");
  PasswordWipe wipe(ctl);
  if (ctl->storage != nullptr) return spi::Fail(fb, MDS_RET_FAIL, "SPC_DSC in use");
  const char* location = ctl->loc.text;
  if (memchr(location, '\0', sizeof ctl->loc.text) == nullptr) {
    ctl->state = kInstanceEnded;
    return spi::Fail(fb, MDS_RET_FAIL, "loc");
  }

  auto* spc = static_cast<SPC_DSC*>(spi::CrtAllocZeroed(sizeof(SPC_DSC)));
  if (spc == nullptr) {
    ctl->state = kInstanceEnded;
    return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SPC_DSC");
  }
  spc->FMTID = SPC_DSC_FMTID;
  spc->book = new (std::nothrow) EnvBook;
  if (spc->book == nullptr) {
    ctl->state = kInstanceEnded;
    spi::CrtFree(spc);
    return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SPC_DSC");
  }
  auto fail = [&](int32_t code) {
    ctl->state = kInstanceEnded;
    FirstFailure reported(code);
    DropStorage(ctl, spc, /*discard=*/false, /*cleanup=*/true, fb, reported);
    FreeStorage(ctl, spc);
    return code;
  };

  const EnvSettings settings = ChooseEnvSettings(ctl->flags);
  spc->openFlags = settings.openFlags;
  spc->envFlags = settings.envFlags;
  spc->cacheSize = settings.cacheSize;
  spc->logFileSize = settings.logFileSize;
  spc->logBufferSize = settings.logBufferSize;
  spc->logRegionSize = settings.logRegionSize;

  EnvPassword password;
  const EnvPassword* pw = nullptr;
  if ((ctl->flags & CTL_ENCRYPTED) != 0) {
    if (!password.Decode(ctl->epw)) return fail(spi::Fail(fb, MDS_RET_IVL_URIFMT, "H64_EPW"));
    pw = &password;
  }

  // Before the environment opens: its open runs recovery, which only the
  // location's sole user may do.
  if ((ctl->flags & CTL_VIRTUAL) == 0) {
    const LocationHold hold = settings.shared ? LocationHold::kShared : LocationHold::kExclusive;
    if (int32_t rc = LockLocation(location, hold, fb, &spc->location); rc != MDS_RET_OK) {
      return fail(rc);
    }
    spc->filesBefore = EnvironmentFilesIn(location);
  }

  spc->state = SPC_STATE_HANDLE;
  const bool holdAlone = (options & SSM_ENV_OPEN_HOLD_ALONE) != 0;
  int32_t rc;
  if (settings.shared) {
    rc = AcquireSharedEnv(location, settings, pw, fb, &spc->shared, holdAlone, &spc->heldAlone);
    if (rc == MDS_RET_OK) {
      spc->book->Start(GenerationOf(spc->shared));
      spc->env = EnvOf(spc->shared);
    }
  } else {
    rc = OpenEnvironment(settings, location, pw, fb, &spc->env);
    // An exclusive hold keeps everybody out for the instance's life.
    spc->heldAlone = holdAlone && spc->location.held;
  }
  if (rc != MDS_RET_OK) return fail(rc);
  spc->state = SPC_STATE_OPEN;
  ctl->storage = spc;

  rc = Ssm_MutexAlloc(ctl, &spc->mutex, fb, SSM_MUTEX_PROCESS_ONLY);
  if (rc != MDS_RET_OK) return fail(spi::Report(fb, rc));
  return MDS_RET_OK;
}

int32_t Ssm_EnvClose(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return MDS_RET_OK;
  FirstFailure failures;
  // A life-long locker left by a start that failed half-way ends with its
  // transaction before the environment closes.
  // An environment that a process's death broke is the recovery's to
  // write out and let go (env_book.h); this close only lets it be.
  const bool broken = EnvironmentBroken(EnvOfInstance(ctl));
  if (spc->lifeTxn != nullptr) {
    DB_TXN* txn = spc->lifeTxn;
    spc->lifeTxn = nullptr;
    EnvCall call(EnvOfInstance(ctl));
    const bool own = call.entered() && spc->lifeGeneration == EnvironmentGeneration(spc->env);
    const int rc = broken || !own ? 0 : txn->abort(txn);
    if (rc != 0 && rc != DB_RUNRECOVERY) failures.Note(fb, MDS_RET_SSM_LIDREL, rc);
  }
  if (spc->mutex != 0) {
    failures.NoteCode(fb, Ssm_MutexFree(ctl, spc->mutex, fb));
    spc->mutex = 0;
  }
  int error = 0;
  DB_ENV* env = broken ? nullptr : CurrentEnv(ctl, spc, &error);
  // Inside the environment, so that its handle is not given up under the
  // checkpoint's writes.
  std::optional<EnvCall> call;
  if (env != nullptr && !call.emplace(env).entered()) env = nullptr;
  if (IsTransactional(ctl) && env != nullptr) {
    int rc = env->txn_checkpoint(env, 0, 0, 0);
    // One that pages held by others kept from being taken is theirs to
    // take later (or the recovery's): the close goes on as it would have.
    if (rc != 0 && rc != EBUSY) failures.Note(fb, MDS_RET_SSM_CHKPNT, rc);
    // Log files that no transaction needs any more go.
    rc = env->log_archive(env, nullptr, DB_ARCH_REMOVE);
    if (rc != 0) failures.Note(fb, MDS_RET_SSM_CHKPNT, rc, "log_archive");
  }
  call.reset();
  DropStorage(ctl, spc, mode == MDS_MODE_DISCARD, mode == MDS_MODE_CLEANUP, fb, failures);
  FreeStorage(ctl, spc);
  return failures.code();
}

int32_t Ssm_EnvHoldAlone(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || !spc->location.held) return MDS_RET_OK;
  if (HoldAlone(&spc->location)) return MDS_RET_OK;
  return spi::Fail(fb, MDS_RET_IVL_SHRVIOL, kLocationLockFile);
}

bool Ssm_EnvHeldAlone(const CTL_DSC* ctl) {
  const SPC_DSC* spc = StorageOf(ctl);
  return spc != nullptr && spc->heldAlone;
}

void Ssm_EnvLetOthersIn(CTL_DSC* ctl) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || !spc->heldAlone) return;
  if (spc->shared != nullptr) LetOthersJoin(spc->shared);
  spc->heldAlone = false;
}

void Ssm_EnvKeepFilesOutside(CTL_DSC* ctl) {
  if (SPC_DSC* spc = StorageOf(ctl)) spc->keepOutside = true;
}

namespace {

std::atomic_ref<uint32_t> LastCheckpoint(SPC_DSC* spc) {
  return std::atomic_ref<uint32_t>(spc->lastCheckpointMs);
}

int32_t Checkpoint(CTL_DSC* ctl, SPC_DSC* spc, MDS_FEEDBACK* fb, bool mayPutOff) {
  LastCheckpoint(spc).store(spi::TickMs(), std::memory_order_relaxed);
  int rc = 0;
  DB_ENV* env = CurrentEnv(ctl, spc, &rc);
  if (env != nullptr) {
    EnvCall call(env);
    rc = call.entered() ? env->txn_checkpoint(env, 0, 0, 0) : DB_RUNRECOVERY;
  }
  if (rc == EBUSY) {
    // Pages stayed held for writing, maybe by threads that wait for a
    // lock this caller holds: the library gave the checkpoint up without
    // taking it. The instance's next due check takes it.
    LastCheckpoint(spc).store(spi::TickMs() - kCheckpointDueMs, std::memory_order_relaxed);
    if (mayPutOff) return MDS_RET_OK;
  }
  return rc == 0 ? MDS_RET_OK : FailDb(fb, MDS_RET_SSM_CHKPNT, rc);
}

SPC_DSC* TransactionalStorage(CTL_DSC* ctl) {
  SPC_DSC* spc = StorageOf(ctl);
  return spc != nullptr && spc->env != nullptr && IsTransactional(ctl) ? spc : nullptr;
}

}  // namespace

int32_t Ssm_Checkpoint(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = TransactionalStorage(ctl);
  return spc != nullptr ? Checkpoint(ctl, spc, fb, /*mayPutOff=*/false) : MDS_RET_OK;
}

int32_t Ssm_CheckpointOrPutOff(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = TransactionalStorage(ctl);
  return spc != nullptr ? Checkpoint(ctl, spc, fb, /*mayPutOff=*/true) : MDS_RET_OK;
}

int32_t Ssm_CheckpointIfDue(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = TransactionalStorage(ctl);
  if (spc == nullptr) return MDS_RET_OK;
  // The library reads the log at every call, whether it checkpoints or
  // not (it removes the log files no longer needed): one call a period,
  // taken by whichever thread comes first.
  uint32_t last = LastCheckpoint(spc).load(std::memory_order_relaxed);
  if (spi::TickMs() - last < kCheckpointDueMs) return MDS_RET_OK;
  if (!LastCheckpoint(spc).compare_exchange_strong(last, spi::TickMs(),
                                                   std::memory_order_relaxed)) {
    return MDS_RET_OK;
  }
  return Checkpoint(ctl, spc, fb, /*mayPutOff=*/true);
}
