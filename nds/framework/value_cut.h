// The warning of a fetch that delivered its row with a value cut to fit
// its column. The code stays warning 3 for every kind of value; the item
// names the column, its place and its kind, so that the caller of a move
// learns what was cut from the move's own answer.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "spi/row_table.h"

namespace nds {

// WCode 3 and the item "COL=<n> <name> <kind> cut" into `fb` (the name
// left out when the column has none); answers 1.
int32_t WarnValueCut(NDS_FEEDBACK* fb, const MDS_RRS_COL& col);

}  // namespace nds
