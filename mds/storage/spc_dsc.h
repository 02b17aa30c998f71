// SPC_DSC: the storage block of one instance, made by Ssm_EnvOpen and freed
// by Ssm_EnvClose; CTL_DSC::storage points at it while the environment is
// open.
//
// Private to mds/storage: the rest of the store reaches storage only through
// mds/storage/storage.h. The storage mutex guards the two counts and the
// sequence file pointer; everything else is written by the environment's
// open and close only.
#pragma once

#include <db.h>

#include <atomic>
#include <cstdint>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/location_lock.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"

namespace mds::storage {
struct SharedEnv;
class EnvBook;
}

constexpr FMTID SPC_DSC_FMTID = 0x03100048;

// SPC_DSC::state.
constexpr uint32_t SPC_STATE_HANDLE = 1;  // environment handle created
constexpr uint32_t SPC_STATE_CLOSED = 2;  // environment closed
constexpr uint32_t SPC_STATE_OPEN = 3;    // environment open
constexpr uint32_t SPC_STATE_FILES = 4;   // at least one file opened
constexpr uint32_t SPC_STATE_IDLE = 5;    // every file closed again

struct SPC_DSC {
  uint32_t FMTID;  // 0x03100048
  uint8_t reserved1[16];
  SPC_MUTEX mutex;  // storage mutex
  uint32_t reserved2;
  uint32_t state;          // SPC_STATE_*
  uint32_t openFiles;      // guarded by mutex
  uint32_t openSequences;  // guarded by mutex
  SPC_DBF* sequenceFile;   // dd00.mds once open; guarded by mutex
  DB_ENV* env;
  uint32_t openFlags;    // given to the environment's open
  uint32_t envFlags;     // given to its set_flags
  uint32_t cacheSize;    // bytes
  uint32_t logFileSize;  // bytes, transactional only
  uint32_t logBufferSize;
  uint32_t logRegionSize;
  // The process-wide entry of a shared transactional environment, which
  // owns `env`; null for an environment of the instance's own.
  mds::storage::SharedEnv* shared;
  // The hold on the location against other instances; none for a virtual
  // instance.
  mds::storage::LocationLock location;
  // Set for a discard: files outside the location that lie in another
  // store's location stay (Ssm_DbRemove); a copy's records name the
  // original's paths.
  bool keepOutside;
  // The environment files the location held before this open: a failed
  // start takes away only those it made.
  mds::storage::EnvironmentFiles filesBefore;
  // The transaction whose locker holds the instance's life-long write lock
  // (Ssm_LifeLockerGet), while it does; null otherwise.
  DB_TXN* lifeTxn;
  uint32_t lifeGeneration;  // the env book's generation when lifeTxn began
  // The millisecond tick (spi/tick.h) of this process's last checkpoint
  // of the instance (Ssm_CheckpointIfDue).
  uint32_t lastCheckpointMs;
  // What the instance holds in its environment, for its take-over into
  // one opened again after a break.
  mds::storage::EnvBook* book;
  // The open is alone on the location and keeps the others out until
  // Ssm_EnvLetOthersIn (SSM_ENV_OPEN_HOLD_ALONE).
  bool heldAlone;
};

namespace mds::storage {

// The storage block of `ctl`, or null when the instance has none open.
inline SPC_DSC* StorageOf(const CTL_DSC* ctl) {
  if (ctl == nullptr || !spi::IdWordIs(ctl->storage, SPC_DSC_FMTID)) return nullptr;
  return ctl->storage;
}

// The environment of `ctl`, or null when it has none open. An instance
// on a shared environment changes it when it takes over into the one
// opened again after a break (env_book.h).
inline DB_ENV* EnvOfInstance(const CTL_DSC* ctl) {
  SPC_DSC* spc = StorageOf(ctl);
  return spc != nullptr ? std::atomic_ref<DB_ENV*>(spc->env).load(std::memory_order_acquire)
                        : nullptr;
}

inline bool IsTransactional(const CTL_DSC* ctl) { return (ctl->flags & CTL_TRANSACTIONAL) != 0; }

// The Berkeley DB transaction a descriptor stands for: none when it is
// absent, inactive, or belongs to an instance without transactions.
inline DB_TXN* TxnOf(const SPC_TXN* txn) {
  return txn != nullptr && (txn->flags & SPC_TXN_ACTIVE) != 0 ? txn->txn : nullptr;
}

}  // namespace mds::storage
