// Whether a row move may write through a driver statement: an update or
// delete text the store generated without a key condition or a selection
// changes every row of its table, once for each row moved.
#pragma once

#include "spi/row_table.h"

namespace nds {

// True when the row table's generated target text updates or deletes
// (update-then-insert included) with no WHERE clause of its own.
bool TargetChangesEveryRow(const MDS_RRS_TBL& table);

// The item a mover refuses such a target with (code 12).
inline constexpr const char* kEveryRowTargetItem = " EdsTar NO WHERE";

}  // namespace nds
