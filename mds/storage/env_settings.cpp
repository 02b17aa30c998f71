#include "mds/storage/env_settings.h"

#include <db.h>

#include "mds/storage/ctl_dsc.h"

namespace mds::storage {

EnvSettings ChooseEnvSettings(uint32_t instanceFlags) {
  const bool virt = (instanceFlags & CTL_VIRTUAL) != 0;
  const bool shared = (instanceFlags & CTL_SHARED) != 0;
  const bool txn = (instanceFlags & CTL_TRANSACTIONAL) != 0;
  const bool small = (instanceFlags & CTL_SMALL_DISK) != 0;

  EnvSettings s{};
  s.openFlags = DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_MPOOL;
  s.envFlags = DB_TIME_NOTGRANTED;
  s.cacheSize = small ? kSmallCacheSize : kCacheSize;
  s.logFileSize = kLogFileSize;
  s.logBufferSize = kLogBufferSize;
  s.logRegionSize = kLogRegionSize;
  if (virt) {
    s.openFlags |= DB_PRIVATE;
  } else if (!shared) {
    // A private instance always logs and recovers; without transactions it
    // keeps Berkeley DB's default log sizes.
    s.openFlags |= DB_PRIVATE | DB_INIT_TXN | DB_INIT_LOG | DB_RECOVER;
  } else if (txn) {
    // The shared regions live in system memory, not in files of the
    // location: an encrypted environment keeps its password in them for
    // the processes that join it, and no file may ever hold it.
    //
    // Recovery is for an opener that is alone on the location; one that
    // joins others leaves it out (env_attach.h). The library's registry of
    // processes (DB_REGISTER) is not used: it recovers whenever it finds a
    // process dead, even under the living, whose regions the recovery
    // takes away.
    s.openFlags |= DB_INIT_TXN | DB_INIT_LOG | DB_RECOVER | DB_SYSTEM_MEM;
    if (small) s.logRegionSize = kSmallLogRegionSize;
    s.shared = true;
  } else {
    s.openFlags |= DB_PRIVATE;
  }
  s.logConfig = txn && !virt;
  if (!s.logConfig) s.logFileSize = s.logBufferSize = s.logRegionSize = 0;
  return s;
}

}  // namespace mds::storage
