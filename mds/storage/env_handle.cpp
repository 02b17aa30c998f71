#include "mds/storage/env_handle.h"

#include "mds/storage/db_error.h"
#include "spi/return_codes.h"

namespace mds::storage {

int32_t OpenEnvironment(const EnvSettings& s, const char* location, const EnvPassword* password,
                        MDS_FEEDBACK* fb, DB_ENV** out) {
  *out = nullptr;
  DB_ENV* env = nullptr;
  int rc = db_env_create(&env, 0);
  if (rc != 0) return FailDb(fb, MDS_RET_SSM_ENVCRE, rc);

  // One step: its Berkeley DB call and the code its failure answers.
  auto step = [&](int dbRc, int32_t code, const char* detail = "") -> int32_t {
    if (dbRc == 0) return MDS_RET_OK;
    FailDb(fb, code, dbRc, detail);
    env->close(env, 0);
    return code;
  };
  int32_t r;
  env->set_tmp_dir(env, location);  // a refusal only leaves the library's default
  if (password != nullptr && (r = step(env->set_encrypt(env, password->text(), DB_ENCRYPT_AES),
                                       MDS_RET_SSM_ENCEPW)) != 0) {
    return r;
  }
  if ((r = step(env->set_flags(env, s.envFlags, 1), MDS_RET_SSM_SETFLG)) != 0) return r;
  if ((r = step(env->mutex_set_increment(env, kMutexIncrement), MDS_RET_SSM_MTXINC)) != 0) return r;
  if ((r = step(env->set_cachesize(env, 0, s.cacheSize, 0), MDS_RET_SSM_SETCHE)) != 0) return r;
  if ((r = step(env->set_lk_max_lockers(env, kMaxLockers), MDS_RET_SSM_SETLKR)) != 0) return r;
  if ((r = step(env->set_lk_max_locks(env, kMaxLocks), MDS_RET_SSM_SETLKS)) != 0) return r;
  if ((r = step(env->set_lk_max_objects(env, kMaxLockObjects), MDS_RET_SSM_SETLKO)) != 0) return r;
  // A waits-for cycle is broken as soon as a request would wait, so no lock
  // conflict ends in a hang.
  if ((r = step(env->set_lk_detect(env, DB_LOCK_DEFAULT), MDS_RET_SSM_SETFLG, "set_lk_detect")) !=
      0) {
    return r;
  }
  if (s.logConfig) {
    if ((r = step(env->log_set_config(env, DB_LOG_AUTO_REMOVE, 1), MDS_RET_SSM_SETLCF)) != 0) {
      return r;
    }
    if ((r = step(env->set_lg_max(env, s.logFileSize), MDS_RET_SSM_SETLMX)) != 0) return r;
    if ((r = step(env->set_lg_bsize(env, s.logBufferSize), MDS_RET_SSM_SETLBF)) != 0) return r;
    if ((r = step(env->set_lg_regionmax(env, s.logRegionSize), MDS_RET_SSM_LOGRGN)) != 0) return r;
  }
  env->set_errpfx(env, "KYO_SSM");
  // A failed open leaves a handle that only close may touch, as step does.
  if ((r = step(env->open(env, location, s.openFlags, 0), MDS_RET_SSM_ENVOPN)) != 0) return r;
  *out = env;
  return MDS_RET_OK;
}

int RemoveEnvironment(const char* location) {
  DB_ENV* env = nullptr;
  int rc = db_env_create(&env, 0);
  if (rc != 0) return rc;
  return env->remove(env, location, 0);  // frees the handle whatever it answers
}

}  // namespace mds::storage
