// Letting go of the memory of a handle given up after a break.
//
// A shared environment's handle given up (env_handle.h) keeps its regions,
// segments of system memory, mapped: a cache, lock and log regions of tens
// of megabytes a break, which a process living through hundreds of breaks
// cannot keep. Once no thread of the process is inside the library on it
// (every call of the store enters the environment first and is refused on
// a broken one, lock_watch.h) and the environment has been opened again
// (a new handle holds what the next open after a break takes from the
// regions, the password of an encrypted store), nothing reads them any
// more: they are detached. Nothing is written to them: they are the
// recovery's, and other processes may still map them.
//
// Private to mds/storage; written against the library's own headers.
#pragma once

#include <db.h>

#ifdef __cplusplus
extern "C" {
#endif

// Detaches every region of the given-up handle `dbenv` from this process;
// the handle's memory stays (requests that still hold its files, cursors,
// transactions and sequences are refused before the library). Nothing for
// an environment in the heap or one detached already. 0, or the first
// error of a detach.
int DetachGivenUpRegions(DB_ENV* dbenv);

#ifdef __cplusplus
}
#endif
