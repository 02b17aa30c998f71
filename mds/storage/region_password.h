// The copy of its password that an encrypted environment keeps in its
// primary region, for the handles that join the regions to be checked
// against.
//
// A private environment's regions are heap blocks of the process (a shared
// one's lie in system memory, left out of core dumps: region_memory.h), so
// that copy would stand in every core dump of a process holding a private
// encrypted store. Nothing joins a private environment and nothing else
// reads the copy, so it is wiped as soon as the environment is open; the
// library frees its block at the close as it always does.
//
// Written in C against the library's private headers: the layout of its
// regions is its own, and the library is built beside the store from the
// same source (cmake/berkeley_db.cmake). Private to mds/storage:
// OpenEnvironment calls it.
#pragma once

#include <db.h>

#ifdef __cplusplus
extern "C" {
#endif

// Wipes the password in the primary region of `env`, an open environment
// whose regions are private to this process; nothing for one that is not
// encrypted or not private.
void WipePrivateRegionPassword(DB_ENV* env);

#ifdef __cplusplus
}
#endif
