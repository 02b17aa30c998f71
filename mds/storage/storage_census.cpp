#include "mds/storage/storage_census.h"

#include <cstdlib>

#include "mds/storage/spc_dsc.h"

namespace mds::storage {
namespace {

// The instance's environment and the subsystems it runs; null when none
// is open.
DB_ENV* EnvAndSubsystems(CTL_DSC* ctl, u_int32_t* subsystems) {
  DB_ENV* env = EnvOfInstance(ctl);
  *subsystems = 0;
  if (env == nullptr || env->get_open_flags(env, subsystems) != 0) return nullptr;
  return env;
}

}  // namespace

Census TakeCensus(CTL_DSC* ctl) {
  Census census;
  u_int32_t subsystems;
  DB_ENV* env = EnvAndSubsystems(ctl, &subsystems);
  if (env == nullptr) return census;
  if (DB_TXN_STAT* txns = nullptr;
      (subsystems & DB_INIT_TXN) != 0 && env->txn_stat(env, &txns, 0) == 0) {
    census.activeTransactions = txns->st_nactive;
    std::free(txns);
  }
  if (DB_LOCK_STAT* locks = nullptr;
      (subsystems & DB_INIT_LOCK) != 0 && env->lock_stat(env, &locks, 0) == 0) {
    census.lockers = locks->st_nlockers;
    std::free(locks);
  }
  if (DB_MUTEX_STAT* mutexes = nullptr; env->mutex_stat(env, &mutexes, 0) == 0) {
    census.mutexes = mutexes->st_mutex_inuse;
    std::free(mutexes);
  }
  return census;
}

TxnTotals TakeTxnTotals(CTL_DSC* ctl) {
  TxnTotals totals;
  u_int32_t subsystems;
  DB_ENV* env = EnvAndSubsystems(ctl, &subsystems);
  if (DB_TXN_STAT* txns = nullptr;
      env != nullptr && (subsystems & DB_INIT_TXN) != 0 && env->txn_stat(env, &txns, 0) == 0) {
    totals.commits = txns->st_ncommits;
    totals.aborts = txns->st_naborts;
    totals.lastCheckpoint = uint64_t{txns->st_last_ckp.file} << 32 | txns->st_last_ckp.offset;
    std::free(txns);
  }
  return totals;
}

}  // namespace mds::storage
