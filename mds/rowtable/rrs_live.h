// Row tables: the blocks that describe one row of a table and carry it as a
// row image between the store, its Java bridge and the drivers. This folder
// builds them (generated for a table and a character set, or tied to a
// statement or query), prepares them as halves of a channel and releases
// them.
//
// This unit keeps the row tables that are alive, so that an operation given
// a row table that was released (a stale pointer) refuses it without
// reading the freed block. A generated table is noted when it is made and
// forgotten when it is released; a tied one by the node that holds it.
//
// Threads: one process-wide mutex guards the list; every function may be
// called from any thread.
#pragma once

#include <cstdint>

#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

namespace mds::rowtable {

// One live row table.
struct LiveNote {
  const void* table;
  const CTL_DSC* owner;
  LiveNote* next;
  bool held;  // in its holder's block, not the note's own
};

// Notes `table` as a live row table of `ctl` in a note from the service
// layer's C heap (a test can make it fail like any other allocation): 0,
// or 800 ("MDS_RRS_TBL ") when the heap has no room for the note.
int32_t NoteLive(const MDS_RRS_TBL* table, const CTL_DSC* ctl, MDS_FEEDBACK* fb);

// The same in `note`, which the caller keeps until ForgetLive (a node
// that holds its tied table and the note in one block).
void NoteLiveAt(LiveNote* note, const MDS_RRS_TBL* table, const CTL_DSC* ctl);

// Whether `table` is a live row table of `ctl`. Reads nothing behind the
// pointer.
bool IsLive(const void* table, const CTL_DSC* ctl);

// Forgets `table`; nothing when it was not noted.
void ForgetLive(const MDS_RRS_TBL* table);

// The live row tables of `ctl`, for the instance's end.
std::size_t LiveCount(const CTL_DSC* ctl);

}  // namespace mds::rowtable
