#include "bench/bare_env.h"

#include <cstdio>
#include <cstdlib>

namespace kyo::bench {

using mds::storage::EnvSettings;

void CheckDb(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "bench setup failed: %s: %d %s\n", what, rc, db_strerror(rc));
    std::abort();
  }
}

DB_ENV* BareEnvOpen(const EnvSettings& s, const char* location, db_mutex_t* mutex) {
  DB_ENV* env = nullptr;
  CheckDb(db_env_create(&env, 0), "db_env_create");
  env->set_tmp_dir(env, location);
  CheckDb(env->set_flags(env, s.envFlags, 1), "set_flags");
  CheckDb(env->mutex_set_increment(env, mds::storage::kMutexIncrement), "mutex_set_increment");
  CheckDb(env->set_cachesize(env, 0, s.cacheSize, 0), "set_cachesize");
  CheckDb(env->set_lk_max_lockers(env, mds::storage::kMaxLockers), "set_lk_max_lockers");
  CheckDb(env->set_lk_max_locks(env, mds::storage::kMaxLocks), "set_lk_max_locks");
  CheckDb(env->set_lk_max_objects(env, mds::storage::kMaxLockObjects), "set_lk_max_objects");
  CheckDb(env->set_lk_detect(env, DB_LOCK_DEFAULT), "set_lk_detect");
  if (s.logConfig) {
    CheckDb(env->log_set_config(env, DB_LOG_AUTO_REMOVE, 1), "log_set_config");
    CheckDb(env->set_lg_max(env, s.logFileSize), "set_lg_max");
    CheckDb(env->set_lg_bsize(env, s.logBufferSize), "set_lg_bsize");
    CheckDb(env->set_lg_regionmax(env, s.logRegionSize), "set_lg_regionmax");
  }
  env->set_errpfx(env, "KYO_SSM");
  CheckDb(env->open(env, location, s.openFlags, 0), "env open");
  CheckDb(env->mutex_alloc(env, DB_MUTEX_PROCESS_ONLY, mutex), "mutex_alloc");
  return env;
}

void BareEnvClose(DB_ENV* env, db_mutex_t mutex, bool transactional) {
  CheckDb(env->mutex_free(env, mutex), "mutex_free");
  if (transactional) {
    CheckDb(env->txn_checkpoint(env, 0, 0, 0), "txn_checkpoint");
    CheckDb(env->log_archive(env, nullptr, DB_ARCH_REMOVE), "log_archive");
  }
  CheckDb(env->close(env, 0), "env close");
}

}  // namespace kyo::bench
