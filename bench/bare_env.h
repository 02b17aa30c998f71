// The Berkeley DB calls the storage layer's environment open and close
// make, made directly, for the benchmarks' bare sides: the same settings
// (ChooseEnvSettings of the instance's flags), the same sizes and the same
// order of calls. Every failure aborts: a benchmark that cannot set up has
// nothing to measure.
#pragma once

#include <db.h>

#include "mds/storage/env_settings.h"

namespace kyo::bench {

// Aborts with Berkeley DB's text when `rc` is not 0.
void CheckDb(int rc, const char* what);

// Ssm_EnvOpen's environment in `location`, with the instance mutex it
// allocates in *mutex.
DB_ENV* BareEnvOpen(const mds::storage::EnvSettings& s, const char* location, db_mutex_t* mutex);

// Ssm_EnvClose: the mutex freed, a checkpoint and log archive when
// transactional, the handle closed.
void BareEnvClose(DB_ENV* env, db_mutex_t mutex, bool transactional);

}  // namespace kyo::bench
