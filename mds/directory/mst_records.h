// The table master record operations of dm00.mds: load the master cache at
// instance start, read one master, write (create or update) one, delete
// one.
//
// Callers: the directory open (load), the table lookup of the table
// administration (read, DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE), table creation
// (write, DIR_FLAG_LOCK | DIR_FLAG_CREATE | DIR_FLAG_CACHE for a new master,
// DIR_FLAG_UPDATE for a new version), table drop (write DIR_FLAG_UPDATE, or
// delete when the last version goes). Keys are table reference keys
// (EncodeMasterKey).
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/dir_flags.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// 0; 1 with WCode 1 when dm00.mds holds no master; 800 "DIR_TBLMST"; 1067
// and 1068 "MST_CACHE" (1068 too when lock conflicts outlast the retries);
// 156.
int32_t Dir_MstLoad(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Reads the master of `key` into `entry`, or with DIR_FLAG_ALLOCATE into a
// new entry that is linked at the cache's tail and handed out through
// `newEntry` (required, else -1). DIR_FLAG_LOCK holds the directory mutex
// while the entry is filled (and linked). 0; -1; 1 (WCode 1 or 480); 800
// "DIR_TBLMST"; 1064; 156.
int32_t Dir_MstRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_TBLMST* entry,
                    DIR_TBLMST** newEntry, MDS_FEEDBACK* fb, uint32_t flags);

// Stores `entry` under `key` with DIR_FLAG_CREATE (no overwrite) or
// DIR_FLAG_UPDATE; neither stores nothing. DIR_FLAG_LOCK holds the directory
// mutex across the whole write; after a successful put DIR_FLAG_CACHE links
// the entry at the cache's tail, after a failed one the entry stays the
// caller's. 0; 1 (WCode 480); 1065; 153; -1.
int32_t Dir_MstWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* entry, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags);

// Deletes the record of `key` and frees `entry` (taking it out of the cache
// first when it is linked there), whatever the delete answered; no entry:
// nothing. 0 (also when the record was gone); 1 (WCode 480); 1066.
int32_t Dir_MstDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* entry, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb);

// Deletes the record of `key` alone, leaving every cache entry as it is: a
// drop deletes in its transaction and takes the entry off the cache once
// that has committed. 0 (also when the record was gone); 1 (WCode 480);
// 1066.
int32_t Dir_MstDeleteRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                            MDS_FEEDBACK* fb);
