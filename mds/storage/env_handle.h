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

// A handle made and configured for `location` as OpenEnvironment makes
// one, not yet open (`password` or `passwordFrom` as there); 0, or the
// failing step's code with the library's code and text recorded (no
// handle is left).
int32_t MakeHandle(const EnvSettings& settings, const char* location,
                   const EnvPassword* password, DB_ENV* passwordFrom, MDS_FEEDBACK* fb,
                   DB_ENV** out);

// Opens an environment in `location` (a NUL-terminated directory path);
// `password` null for an environment without encryption. On success *env
// holds the open handle; on a failure the handle is closed again and the
// step's code returned, with the library's code and text recorded.
//
// A shared environment needs `attach`, which holds this process's mark on
// the location from then on (env_attach.h): an opener that is alone
// recovers the store as its settings say; one that joins others never
// recovers (a process that died among the living is found by their
// marks, life_marks.h, and the regions then recovered). Regions that must be
// recovered are marked so for every process and let go; the open tries
// again until the others have let them go too and it is alone, for up to
// `waitMillis` (0: 30 s), and then answers MDS_RET_SSM_ENVOPN with
// DB_RUNRECOVERY. The regions of a shared environment are kept out of
// this process's core dumps.
//
// `passwordFrom`, when given, is a handle (given up or not) whose regions
// the library opened with the password: the new handle takes it from
// there, and `password` is null. An opener that is alone lets others join
// at the end of the open, unless `stayAlone`: then its caller lets them
// (EnvAttach::Share).
int32_t OpenEnvironment(const EnvSettings& settings, const char* location,
                        const EnvPassword* password, MDS_FEEDBACK* fb, DB_ENV** env,
                        EnvAttach* attach = nullptr, uint32_t waitMillis = 0,
                        DB_ENV* passwordFrom = nullptr, bool stayAlone = false);

// Gives up a handle on regions that must be recovered: they are marked so
// (every thread of every process that waits on one of their mutexes, or
// calls the library on them, is answered DB_RUNRECOVERY) and the handle's
// files are closed. Its memory and the regions stay mapped for the life of
// the process, so that requests still holding its files, cursors or
// transactions are answered DB_RUNRECOVERY, never a crash. The caller lets
// the location's attach mark go.
void AbandonEnvironment(DB_ENV* env);
// Keeps a sequence handle of a given-up handle's for the life of the
// process, as its handle is kept.
void KeepAbandonedSequence(DB_SEQUENCE* seq);

// Blocks Berkeley DB has freed through the store's wiping free since the
// process began (tests). The wiping free serves the whole process from the
// store's first environment open (or removal) on, and not before.
uint64_t BlocksWipedByLibraryFree();

}  // namespace mds::storage
