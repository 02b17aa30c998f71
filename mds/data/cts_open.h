// Opening a table set for the table ties: the open-part reservation, the
// files and sequences opened (emptied first when the tie asks for it), and
// the directory they open in (mds/directory/table_set_directory.h).
//
// Every function here runs under the instance mutex, which the caller
// holds: the open mark, the use counts and the instance's open-part count
// are shared by all sessions.
#pragma once

#include <cstdint>

#include "mds/directory/cts_entry.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

struct SES_DSC;

namespace mds::data {

// The parts a table set counts against the instance's open-part limit:
// its row data file and each part file.
inline uint32_t PartsOf(const DIR_CTSDEF& row) { return row.parts.count + 1; }

inline bool IsOpen(const DIR_CTSDEF& row) {
  return (row.options & mds::directory::kTableSetRunTimeMark) != 0;
}

// Reserves the table set's parts (308 when the instance would reach
// MDS_MAX_OPEN_PARTS, nothing reserved), then opens the row data file and
// each part file (with `empty`, the files and sequences are removed and
// made anew first) and marks the table set open. A failure closes what
// was opened and gives the reservation back, so the count is as before.
int32_t OpenTableSet(SES_DSC* ses, DIR_CTSDEF* row, bool empty, MDS_FEEDBACK* fb);

// Closes the files and sequences of `row` and clears its open mark; the
// first failure, every close being tried.
int32_t CloseTableSetFiles(CTL_DSC* ctl, DIR_CTSDEF* row, MDS_FEEDBACK* fb);

// Gives back the parts of `row` (never below 0).
void ReleaseParts(CTL_DSC* ctl, const DIR_CTSDEF& row);

}  // namespace mds::data
