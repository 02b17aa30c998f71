// Mds_IdxPopulate: fills the new primary-key or index file of one table set
// from the rows the table set already holds.
//
// Called by the primary-key and index create requests once their commit
// has made the part file and the definition, while the request is still
// admitted: no session can open meanwhile, and the create was refused
// while one was open, so no other writer reaches the table set until the
// fill ends. The fill reads through a short internal session of its own:
// it ties the table (its table set opened, the new part among its files),
// reads every row with a cursor over the row data file, builds the new
// key's image of each and puts it with the row's key as data. Each put
// stands alone (no unit of work), so a request whose fill fails withdraws
// the key or index itself (adm_key.h).
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct DIR_CTSDEF;
struct MDS_CTL_HDL;

extern "C" {

// `row` is the table set's row entry (with its container and definition),
// `part` the new key's DIR_TBLKEY or index's DIR_TBLIDX (its key tells
// which). 0 (also for a table set without rows); 451 (primary key) or 452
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

// A seam for tests: called after each row's entry is put, with the count
// of rows put so far. Null (the default) calls nothing. Process-wide; set
// it only while no fill runs.
using PopulationRowHook = void (*)(void* arg, uint64_t rows);
void SetPopulationRowHook(PopulationRowHook hook, void* arg);

}  // namespace mds::data
