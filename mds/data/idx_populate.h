// Mds_IdxPopulate: fills the new primary-key or index file of one table set
// from the rows the table set already holds.
//
// Called by the primary-key and index create requests once their commit
// has made the part file and the definition (the key or index committed as
// being filled: nobody else uses it), while the request is still admitted:
// no session of this process can open meanwhile, and the create's table
// lock, held in write mode by a locker of its own for the whole fill, keeps
// every session of every other process out. The fill reads through a short
// internal session of its own: it ties the table (by the fill's locker,
// with the part being filled among its files), reads every row with a
// cursor over the row data file, builds the new key's image of each and
// puts it with the row's key as data, a batch of rows to a transaction.
// The step that makes the key or index whole runs in the transaction of
// the last batch, so a crash leaves it either whole or still being filled
// (which the next open withdraws).
#pragma once

#include <cstdint>
#include <functional>

#include "mds/admin/tbl_ref.h"
#include "mds/session/option_string.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

struct DIR_CTSDEF;
struct MDS_CTL_HDL;

extern "C" {

// `row` is the table set's row entry (with its container and definition),
// `part` the new key's DIR_TBLKEY or index's DIR_TBLIDX (its key tells
// which); batches of kFillBatchRows, the session's own table lock. 0 (also for a table set without rows); 451 (primary key) or 452
// (unique index) with "idxid=%hd" (-1 for the primary key, else the
// index's slot from 0) for a second row with one key value; 1065 "FILE
// put" for another put failure, also a lock conflict that outlasts the
// retries (with WCode 480 kept); 1067 (the cursor does not open); 1068
// for a read that meets a lock conflict (WCode 480 kept); 10 for a missing argument or a part the tie does not see; the
// codes of the session open, the tie, the row record, the reads and the
// key images.
int32_t Mds_IdxPopulate(MDS_CTL_HDL* hdl, const DIR_CTSDEF* row, const void* part,
                        MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::data {

// What a fill needs of its table set, copied out of the directory's row
// entry: the session a fill opens may read a directory that another
// process changed and free that entry, and the next table set's too.
struct FillTarget {
  char sessionOptions[MDS_SES_OPTIONS_MAX + 1];
  uint16_t sessionOptionsLength;
  MDS_EXT_TBLREF table;
  uint8_t dsVersion;
};
// 0, or 10 for a row without its container or definition.
int32_t FillTargetOf(const DIR_CTSDEF& row, FillTarget* target, MDS_FEEDBACK* fb);

// Rows to a transaction of the fill.
constexpr uint32_t kFillBatchRows = 1000;

struct FillOptions {
  uint32_t locker = 0;           // the fill's table lock's locker, 0 for none
  uint32_t batchRows = kFillBatchRows;
  // Runs in the transaction of the last batch (with nothing else left to
  // put), before its commit: 0 or the failure, which aborts the batch.
  std::function<int32_t(SPC_TXN* txn, MDS_FEEDBACK* fb)> lastStep;
};

// Mds_IdxPopulate with `options`. A failure aborts the batch it met; the
// batches committed before it stay.
int32_t PopulatePart(MDS_CTL_HDL* hdl, const FillTarget& target, const void* part,
                     const FillOptions& options, MDS_FEEDBACK* fb);

// A seam for tests: called after each row's entry is put, with the count
// of rows put so far. Null (the default) calls nothing. Process-wide; set
// it only while no fill runs.
using PopulationRowHook = void (*)(void* arg, uint64_t rows);
void SetPopulationRowHook(PopulationRowHook hook, void* arg);

}  // namespace mds::data
