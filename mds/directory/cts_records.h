// The table-set record operations of ds00.mds: read one table set, write
// one, delete one or one of its parts, load a container's table sets, and
// find a table set by its slot.
//
// Callers: table-set administration (create writes with DIR_FLAG_CREATE,
// drop finds with Mds_CtsGet and deletes), table drop, primary-key and
// index administration (a part added or deleted, the row record rewritten
// with DIR_FLAG_UPDATE), the administration lists (load), session table
// ties (find), and the directory close. Keys are 8 bytes (MakeTableSetKey).
// Reads take the inflate mutex, writes the deflate mutex, list searches and
// links the directory mutex, never the inflate or deflate mutex while
// holding it the other way round.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/dir_flags.h"
#include "mds/directory/removal_list.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// Reads the row record of `rowKey` (kind 30, ordinal 0) and its part
// records into new entries and hands out the row entry, linked nowhere,
// without container or definition. Nothing is left allocated when it
// fails. 0; -1 (no address, or not a row key); 1 (WCode 1: no such table
// set; 480); 800 "DIR_CTSDEF"; 156; 1067; 1068.
int32_t Dir_CtsRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> rowKey,
                    DIR_CTSDEF** row, MDS_FEEDBACK* fb);

// Writes the row record and then every part record of `row`'s list, each
// under its entry's key (DIR_FLAG_CREATE: without overwriting, otherwise
// plainly). The first failure or lock conflict ends it. 0; -1 (not a row
// entry, or texts that do not fit); 1 (WCode 480); 1065; 153.
int32_t Dir_CtsWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTSDEF* row, MDS_FEEDBACK* fb,
                     uint32_t flags);

// Deletes, in the caller's transaction, the record of `part` alone (taking
// it off `row`'s list), or every part record of `row` and then its row
// record (taking the row entry off its container's list when it is still
// there). Each entry whose record is gone has its file and sequence handles
// closed, its file and (shared instance) its sequence put on `removals`,
// and is freed. The files and sequences are not removed here: the owner of
// the transaction runs `removals` after its commit. A failing delete ends
// it; the entries not yet freed stay as they were. 0 (also when a record
// was gone); -1; 1 (WCode 480); 800 (no room on `removals`); 1066.
int32_t Dir_CtsDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTSDEF* row, DIR_CTSDEF* part,
                      MDS_FEEDBACK* fb, mds::directory::RemovalList* removals);

// The two halves of a whole table set's delete for a caller that frees
// nothing before its transaction has committed (so an abort leaves the
// entries as they were). Dir_CtsDeleteRecords deletes every part record
// and then the row record of `row` in the caller's transaction and leaves
// the entries alone: 0 (also for records already gone); -1; 1 (WCode 480);
// 1066. Once that has committed, Dir_CtsRetire takes `row` off its
// container's list (under the directory mutex), closes the handles of the
// row and its parts, puts their files and sequences on `removals` (which
// must have room for TableSetRemovals(row) more) and frees the entries.
int32_t Dir_CtsDeleteRecords(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTSDEF* row,
                             MDS_FEEDBACK* fb);
void Dir_CtsRetire(CTL_DSC* ctl, DIR_CTSDEF* row, mds::directory::RemovalList* removals);

// The same two halves for one part of `row`: Dir_CtsDeletePartRecord
// deletes the part's record alone (0, also when it was gone; -1; 1 (WCode
// 480); 1066); once that has committed, Dir_CtsRetirePart takes `part` off
// `row`'s list when it is still there, closes its handles, puts its file
// and sequence on `removals` (which must have room for 2 more) and frees
// it.
int32_t Dir_CtsDeletePartRecord(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTSDEF* part,
                                MDS_FEEDBACK* fb);
void Dir_CtsRetirePart(CTL_DSC* ctl, DIR_CTSDEF* row, DIR_CTSDEF* part,
                       mds::directory::RemovalList* removals);

namespace mds::directory {
// Removals a whole table set's retirement records: a file and a sequence
// for the row and each part.
inline std::size_t TableSetRemovals(const DIR_CTSDEF& row) { return 2 * (row.parts.count + 1); }
}  // namespace mds::directory

// Loads the table sets of `container` into its table-set list (those not
// loaded yet), each row entry with its parts and its table definition
// (found under its table master, or read with Dir_TblRead and linked there;
// none when no master holds the table or its record is missing). The
// directory's discard (MDS_MODE_DISCARD) reads no definitions. Sets the
// container's kContainerHasTableSets when it links a row entry. 0; 1 (WCode
// 1: the container has none; 480); 800; 156; 1067; 1068; Dir_TblRead's
// codes.
int32_t Dir_CtsLoad(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* container, MDS_FEEDBACK* fb,
                    uint32_t mode);

// Finds the row entry of the table set in `slot` (container number, most
// significant byte first, data-source code and version) for definition
// `def`: among the entries loaded for the container, else read with
// Dir_CtsRead and handed out with its container and definition set but
// linked nowhere. 0; 1 (WCode 1: no such table set, `*row` null; 480); 214
// (no cached container of that number); -1; Dir_CtsRead's codes.
int32_t Mds_CtsGet(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t, 4> slot, DIR_TBLDEF* def,
                   DIR_CTSDEF** row, MDS_FEEDBACK* fb);
