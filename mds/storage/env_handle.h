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

// The files of the library's own naming that a location holds.
struct EnvironmentFiles {
  bool regions;   // region files "__db.*"
  bool registry;  // the registry file "__db.register"
  bool logs;      // log files "log.NNNNNNNNNN"
};
EnvironmentFiles EnvironmentFilesIn(const char* location);

// Removes the environment of `location`, all but the kinds `keep` names
// (those that were there before an open that failed): its regions through
// a fresh handle, then the files of the library's naming that stay, so a
// removed store leaves its location as it was. Files of other names are
// never touched. 0, or the first failure (Berkeley DB's answer or errno).
int RemoveEnvironment(const char* location, const EnvironmentFiles& keep = {});

}  // namespace mds::storage
