// The row table's work areas that the string accessors of the row table
// and of its parameter rows share: the multi-byte text buffer and the
// UTF-16 buffer (bridge blocks, freed with the row table).
//
// They are never smaller than the room every row table has, and they grow
// to hold a parameter row's longest element whole when the parameter row
// is built, so that every zeroing and capacity an accessor uses stays
// inside them. The caller holds the row table (its busy word).
#pragma once

#include "jmr/parameter_row_shape.h"
#include "jmr/shared/bridge_blocks.h"

namespace jmr {

// Makes both areas at least `room`; a larger one is kept. False when a
// block could not be had: the areas are as they were.
bool EnsureWorkAreas(JMR_RTBL_DSC* rowTable, WorkAreaRoom room);

}  // namespace jmr
