// The container record operations of dc00.mds: load the container cache at
// instance start, read one container, write (create or update) one, delete
// one.
//
// Callers: the directory open (load), the container lookup of the
// administration (read, flags DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE |
// DIR_FLAG_CACHE), container creation (write, DIR_FLAG_CREATE |
// DIR_FLAG_CACHE) and the rewrites after table-set changes (write,
// DIR_FLAG_UPDATE), container drop (delete). Keys are the name's bytes.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/dir_flags.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// 0; 1 with WCode 1 when dc00.mds holds no container; 800 "DIR_CTNDEF";
// 1067 and 1068 "CTN_CACHE" (1068 too when lock conflicts outlast the
// retries); 156.
int32_t Dir_CtnLoad(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Reads the container of `key` into `entry`, or with DIR_FLAG_ALLOCATE into
// a new entry handed out through `newEntry` (required, else -1).
// DIR_FLAG_CACHE links the entry at the cache's tail; DIR_FLAG_LOCK holds
// the directory mutex while it is filled and linked. 0; -1; 1 (WCode 1 or
// 480); 800 "DIR_CTNDEF"; 1064; 156.
int32_t Dir_CtnRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_CTNDEF* entry,
                    DIR_CTNDEF** newEntry, MDS_FEEDBACK* fb, uint32_t flags);

// Stores `entry` under `key` (an empty key: the entry's name) with
// DIR_FLAG_CREATE (no overwrite) or DIR_FLAG_UPDATE; neither stores nothing.
// After a successful put DIR_FLAG_CACHE links the entry at the cache's tail
// (under the directory mutex with DIR_FLAG_LOCK); after a failed one the
// entry stays the caller's. 0; 1 (WCode 480); 1065; 153; -1.
int32_t Dir_CtnWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* entry, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags);

// Deletes the record of `key` and frees `entry` (taking it out of the cache
// first when it is linked there), whatever the delete answered; no entry:
// nothing. 0 (also when the record was gone); 1 (WCode 480); 1066.
int32_t Dir_CtnDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* entry, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb);

// Deletes the record of `key` alone, leaving every cache entry as it is: a
// drop deletes in its transaction and takes the entry off the cache once
// that has committed, so an abort has nothing to put back. 0 (also when
// the record was gone); 1 (WCode 480); 1066.
int32_t Dir_CtnDeleteRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                            MDS_FEEDBACK* fb);
