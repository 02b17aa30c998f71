// Making one Berkeley DB environment handle: create, configure with the
// chosen settings, open in the location. The storage layer's environment
// open calls it for an environment of the instance's own and, through the
// shared-environment registry, for the first opener of a shared location.
#pragma once

#include <db.h>

#include <cstdint>

#include "mds/storage/env_attach.h"
#include "mds/storage/env_files.h"
#include "mds/storage/env_password.h"
#include "mds/storage/env_settings.h"
#include "spi/mds_feedback.h"

namespace mds::storage {

// Opens an environment in `location` (a NUL-terminated directory path);
// `password` null for an environment without encryption. On success *env
// holds the open handle; on a failure the handle is closed again and the
// step's code returned, with the library's code and text recorded.
//
// A shared environment needs `attach`, which holds this process's mark on
// the location from then on (env_attach.h): an opener that is alone
// recovers the store as its settings say; one that joins others never
// recovers, and runs the failure check instead, answering
// MDS_RET_SSM_ENVOPN with DB_RUNRECOVERY at once when the store must be
// recovered. An opener that is alone lets others join at the end of the
// open, unless `stayAlone`: then its caller lets them (EnvAttach::Share).
int32_t OpenEnvironment(const EnvSettings& settings, const char* location,
                        const EnvPassword* password, MDS_FEEDBACK* fb, DB_ENV** env,
                        EnvAttach* attach = nullptr, bool stayAlone = false);

// Blocks Berkeley DB has freed through the store's wiping free since the
// process began (tests). The wiping free serves the whole process from the
// store's first environment open (or removal) on, and not before.
uint64_t BlocksWipedByLibraryFree();

}  // namespace mds::storage
