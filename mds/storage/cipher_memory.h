// The keys an encrypted environment's handle derives from its password
// (the page and log cipher's key schedules, the checksum key), kept out
// of core dumps.
//
// The library keeps them in two heap blocks of the handle for as long as
// it is open, and frees them unwiped at its close: every core dump of a
// process holding an encrypted store, private or shared, would hold keys
// that read the store's files. Once the handle is open, both blocks are
// moved into a mapping of their own that is left out of core dumps; before
// the handle's close the block the library frees itself is handed back to
// the heap, and the close wipes the keys and unmaps the mapping.
//
// Written in C against the library's private headers (its cipher's layout
// is its own; the library is built beside the store from the same source).
// Private to mds/storage: every handle that opened with a password keeps
// its keys here, and gives them back right before its close.
#pragma once

#include <db.h>

#ifdef __cplusplus
extern "C" {
#endif

// Moves the keys of `env`, an open handle, out of core dumps; nothing for
// a handle without encryption, or one whose keys were moved already. 0, or
// the errno of the mapping (the keys then stay where they were).
int KeepCipherOutOfCoreDumps(DB_ENV* env);

// Hands the block the library frees at the close back to the heap, its
// close wiping the keys; nothing for keys that were never moved. Called
// right before the handle's close: the handle must not be used between.
void ReturnCipherForClose(DB_ENV* env);

#ifdef __cplusplus
}
#endif
