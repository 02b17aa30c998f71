// The table definition record operations of dv00.mds: read, write and
// delete a whole definition (the definition record with its column, key and
// index records) or one kind of its parts.
//
// Callers: the table-set records and the table lookup read definitions
// with DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE; table creation writes with
// DIR_FLAG_LOCK | DIR_FLAG_CREATE and every later change with
// DIR_FLAG_UPDATE; primary-key and index administration delete single
// parts; table drop deletes whole definitions, and reads with
// DIR_FLAG_DEFINITION_ONLY what it needs when the parts are damaged.
//
// Every part record lies under the table number of the definition's key
// (DIR_TBLDEF::key): columns by their place in the column-pointer array,
// indexes by their slot. Reads answer 150 (not 1) when a part record the
// definition announces is missing, so no caller takes a half-read block
// for a whole one; a stored area size that cannot hold the records read
// answers 156 before anything is written past it.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/definition_block.h"
#include "mds/directory/dir_flags.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// Reads the definition of `key` (6 bytes) with all its parts into `def`,
// or with DIR_FLAG_ALLOCATE into a new block handed out through `newDef`
// (required, else -1). A given block must have room for what the record
// announces (its column count and area sizes), else -1. DIR_FLAG_LOCK
// holds the directory mutex while the block is filled.
// DIR_FLAG_DEFINITION_ONLY (with DIR_FLAG_ALLOCATE) makes a head-only block
// (no columns, key or index parts) from the definition record alone. The
// block is not linked into any list; a new block is freed when the read
// fails. 0; -1; 1 (WCode 1: no definition; 480); 150 (a part record
// missing); 156 (a damaged record, or areas too small for the parts); 800
// "DIR_TBLDEF"; 1064; 1067; 1068.
int32_t Dir_TblRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_TBLDEF* def,
                    DIR_TBLDEF** newDef, MDS_FEEDBACK* fb, uint32_t flags);

// The definition of table number `table` among those loaded under
// `master`, or null. The caller holds the directory mutex.
DIR_TBLDEF* LoadedDefinition(const DIR_TBLMST& master, uint16_t table);

// The definition of `table` loaded under `master`, else read (under the
// directory mutex) and linked at the tail of the master's list with its
// back pointer set, where it stays until it is deleted or the directory
// closes. `*def` is null unless the answer is 0. 0; 1 (WCode 1: no
// definition record; 480); Dir_TblRead's failures; a mutex failure.
int32_t Dir_TblLoad(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint16_t table,
                    DIR_TBLDEF** def, MDS_FEEDBACK* fb);

// Writes the definition record under `key` (empty: the block's key), then
// every column record, the key record when the block has a key part and
// every index record when its index count is not 0, all under the key's
// table number. DIR_FLAG_CREATE puts without overwriting, DIR_FLAG_UPDATE
// plainly, neither stores nothing; DIR_FLAG_LOCK holds the directory mutex
// throughout. The first failure or lock conflict ends the write. 0; -1 (a
// part that does not fit its record); 1 (WCode 480); 1065; 153.
int32_t Dir_TblWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags);

// Deletes the key record, the index records (of every index number), the
// column records and the definition record of `key` (empty: the block's
// key), takes the block out of its master's list when it is there, and
// frees it; works on a block read with DIR_FLAG_DEFINITION_ONLY too. Every
// step runs; the answer is the definition record's failure, else the first
// one of the parts. No block: nothing. 0 (also for records already gone);
// 1 (WCode 480); 1066.
int32_t Dir_TblDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb);

// Deletes every record of the definition `def` names (its key record, the
// records of all 16 index numbers, its column records by the block's
// column count, then the definition record), leaving the block and every
// cache as they are: a drop deletes in its transaction and frees the block
// once that has committed, so an abort has nothing to put back. Works on a
// block read with DIR_FLAG_DEFINITION_ONLY. The first failure ends it. 0
// (also for records already gone); 1 (WCode 480); 1066.
int32_t Dir_TblDeleteRecords(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLDEF& def, MDS_FEEDBACK* fb);

// Reads the column records into the block's column area, in position
// order. 0; -1 (a block without columns); 1 (WCode 480); 150 (fewer
// records than the column count); 156; 1067; 1068.
int32_t Dir_ColRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb);
// Writes every column record (DIR_FLAG_CREATE: without overwriting). 0; -1;
// 1 (WCode 480); 1065; 153.
int32_t Dir_ColWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb,
                     uint32_t flags);
// Deletes the records of positions 1 to the column count, going on after a
// failure, and empties the column area. 0; 1 (WCode 480); 1066.
int32_t Dir_ColDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb);

// Reads the key record into `part` (of part->size bytes), or into the
// block's key part (of the definition's key part size). 0; -1; 1 (WCode
// 480); 150 (no key record); 156; 1064.
int32_t Dir_KeyRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                    MDS_FEEDBACK* fb);
// Writes `part`, or the block's key part. 0; -1; 1 (WCode 480); 1065; 153.
int32_t Dir_KeyWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                     MDS_FEEDBACK* fb, uint32_t flags);
// Deletes the key record; once it is gone, detaches the key from the
// definition (and, when the caller names `part`, from every column) and
// frees a key part that is a block of its own. 0; -1; 1 (WCode 480); 1066.
int32_t Dir_KeyDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                      MDS_FEEDBACK* fb);

// Reads the index records into consecutive parts from `first` (or the
// block's index area), each into the slot of its number, in place of the
// parts read before; the parts must fit the definition's index area size.
// A slot that holds a part of its own keeps it, and a record of its number
// answers 156. 0; -1; 1 (WCode 480); 150 (fewer records than the index
// count); 156; 1067; 1068.
int32_t Dir_IdxRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* first,
                    MDS_FEEDBACK* fb);
// Writes `part` (under the number in its key) or every occupied slot. 0;
// -1; 1 (WCode 480); 1065; 153.
int32_t Dir_IdxWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* part,
                     MDS_FEEDBACK* fb, uint32_t flags);
// Deletes the record of `part` (by the number in its key), or the records
// of all 16 index numbers; once a record is gone, its slot is cleared and
// counted off, a named part is withdrawn from the columns (a column keeps
// MDS_COLOPT_INDEXED while it stays in another index), and a part that is a
// block of its own is freed. The first failure ends it. 0; -1; 1 (WCode
// 480); 1066.
int32_t Dir_IdxDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* part,
                      MDS_FEEDBACK* fb);
