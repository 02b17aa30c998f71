// Making one Berkeley DB environment handle: create, configure with the
// chosen settings, open in the location. The storage layer's environment
// open calls it for an environment of the instance's own and, through the
// shared-environment registry, for the first opener of a shared location.
#pragma once

#include <db.h>

#include <cstdint>

#include "mds/storage/env_password.h"
#include "mds/storage/env_settings.h"
#include "spi/mds_feedback.h"

namespace mds::storage {

// Opens an environment in `location` (a NUL-terminated directory path);
// `password` null for an environment without encryption. On success *env
// holds the open handle; on a failure the handle is closed again and the
// step's code returned, with the library's code and text recorded.
int32_t OpenEnvironment(const EnvSettings& settings, const char* location,
                        const EnvPassword* password, MDS_FEEDBACK* fb, DB_ENV** env);

// Removes the environment of `location`: its regions through a fresh
// handle, then whatever files of the library's own naming stay (the
// registry file "__db.register", region files "__db.*", log files
// "log.NNNNNNNNNN"), so that a removed store leaves its location as it was.
// Files of other names are never touched. 0, or the first failure
// (Berkeley DB's answer or errno).
int RemoveEnvironment(const char* location);

// True when `location` holds a file of the environment's naming, that is
// when an environment was made there before.
bool EnvironmentPresent(const char* location);

}  // namespace mds::storage
