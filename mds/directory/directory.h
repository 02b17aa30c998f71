// The directory's own operations: open and close of the ten directory files
// and three directory sequences, the header record, and the existence test
// of a directory record.
//
// Dir_Open runs once at instance start (after the instance records) and
// leaves the container and table master caches loaded; Dir_Close runs at
// terminate and after a failed start, and closes only what the open made.
// The other operations may run on any thread that holds the instance.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_flags.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// 0, or the failing step's code (800 "DIR_DSC", a mutex code, 152, 155,
// 130..139, a sequence code, 150, 151, 156, 1064, 1065, the cache loads'
// codes). Creating: files and sequences are made and the header written;
// opening: the header's settings go into the instance block and both
// caches are loaded. On failure the caller runs Dir_Close.
int32_t Dir_Open(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Releases the caches, rewrites the header (only when this open read or
// wrote it), closes the sequences and files; MDS_MODE_DISCARD removes the
// ten files, and MDS_MODE_CLEANUP of an instance being created removes the
// files this open created. 0, or the close code (140..149) of the last file
// that failed to close, else the first failure of the table sets' closes,
// the header write or the removals (1015 with the file that stayed); every
// step runs whatever the earlier ones answered.
int32_t Dir_Close(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode);

// Reads the header into the directory block (DIR_FLAG_LOCK: under the
// directory mutex): 0, 150 (missing, or deadlocked five times), 156, 1064.
int32_t Dir_HdrRead(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t flags);

// Writes the header from the directory block: DIR_FLAG_CREATE without
// overwriting, DIR_FLAG_UPDATE plainly, neither: nothing (0). 0, 151
// (deadlocked five times), 153, 1065.
int32_t Dir_HdrWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t flags);

// Whether the record of `key` exists in the file of `recordType` (10 table
// master, 11..19 table definition parts, 20 container, else table set).
// With DIR_FLAG_CACHE and type 10 or 20 the cache is searched first for the
// 32-byte `cacheKey` digest, and a hit is handed out through `entry`.
// 0 exists; 1 with WCode 1 (not found) or 480 (lock conflict); 1064.
int32_t Dir_Exists(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                   const uint8_t* cacheKey, uint8_t recordType, void** entry, MDS_FEEDBACK* fb,
                   uint32_t flags);

namespace mds::directory {

// The path of the directory files: ddr=, which the instance records set to
// the location when none was given.
inline const char* DirectoryPath(const CTL_DSC* ctl) {
  return ctl->ddr.length != 0 ? ctl->ddr.text : ctl->loc.text;
}

}  // namespace mds::directory
