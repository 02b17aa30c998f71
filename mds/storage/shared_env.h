// The process-wide registry of shared transactional environments.
//
// Berkeley DB's DB_REGISTER allows one environment handle per process and
// location, so the instances of one process that open the same shared
// location share one DB_ENV, counted by reference; each instance gets its
// own locker from it. A second instance must bring the password of the
// first, checked against a salted digest (the password itself is not kept).
// An entry inherited from a parent process over fork is never used nor
// closed: the child opens a handle of its own.
//
// A shared environment broken by a process that died is given up and
// opened again, under recovery, by the lock watcher (lock_watch.h): the
// entry then holds the new handle, and its generation counts the opens.
// The last process to end the store removes the environment's regions.
//
// Called by Ssm_EnvOpen and Ssm_EnvClose; safe from any number of threads
// (one std::mutex guards the registry, held across the open and the close
// of a handle so that no location is opened twice, and across an open
// after a break).
#pragma once

#include <db.h>

#include <cstdint>

#include "mds/storage/db_error.h"
#include "mds/storage/env_password.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/env_settings.h"
#include "spi/mds_feedback.h"

namespace mds::storage {

struct SharedEnv;

// Joins the open environment of `location` in this process, or opens it.
// A password other than the one the environment was opened with answers
// MDS_RET_SSM_ENCEPW; an open failure answers its step's code.
//
// With `stayAlone`, an open that is alone on the location keeps every
// other process out (the attach stays exclusive) and every other instance
// of this process waiting in its acquire, up to the open's wait, until
// LetOthersJoin; *alone tells whether it is so.
int32_t AcquireSharedEnv(const char* location, const EnvSettings& settings,
                         const EnvPassword* password, MDS_FEEDBACK* fb, SharedEnv** entry,
                         bool stayAlone = false, bool* alone = nullptr);
void LetOthersJoin(SharedEnv* entry);

// The entry's current handle: a broken one until the watcher has opened
// the environment again, then the new one.
DB_ENV* EnvOf(const SharedEnv* entry);
// How often the environment has been opened again after a break: an
// instance whose files were opened under another generation takes them
// over into the current handle (env_book.h).
uint32_t GenerationOf(const SharedEnv* entry);

// For the lock watcher, after a round that found a shared environment
// broken: each broken environment of this process is given up, its
// location's attach mark let go, and opened again, waiting a while for
// the other processes to let it go too; the process that is alone then
// recovers the store. What does not open now is tried again at the next
// call. Never waits for the registry.
void ReviveBrokenSharedEnvs();
// True while a shared environment of this process was given up and has
// not been opened again: the watcher tries again every round, though the
// handle given up has left its watch and no round finds it broken any
// more.
bool SharedEnvsAwaitReopen();

// Drops one reference. The last one of the process closes the handle
// (MDS_RET_SSM_ENVCLS on failure) and, when any of the releasers asked for
// it, removes the environment but the kinds of files `keep` names
// (MDS_RET_SSM_ENVREM on failure).
void ReleaseSharedEnv(SharedEnv* entry, bool remove, const EnvironmentFiles& keep,
                      MDS_FEEDBACK* fb, FirstFailure& failures);

// The fork handlers' part: no fork copies the registry half changed.
void LockSharedEnvsForFork();
void UnlockSharedEnvsAfterFork();  // in the parent and in the child alike

// Instances of this process that hold the environment of `location` (0 when
// none): for the tests.
uint32_t SharedEnvReferences(const char* location);

}  // namespace mds::storage
