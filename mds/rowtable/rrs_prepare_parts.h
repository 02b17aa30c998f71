// What a prepare hangs on a row table, and how it comes off again: the
// prepare definition with its two dynamic buffers, the generated verb
// texts, the parameter definitions, and the pointers that the caller aims
// into them (selection texts, identity value texts, aliases).
//
// Used by the prepare-definition acquire (a half's buffer replaced), the
// prepare (texts the generator replaced) and the release; the table ties
// use FreePrepareParts when they free a statement's or query's node.
// Callers hold the row table alone (the administration frame, or the
// caller's own rule of one thread per row table).
#pragma once

#include <array>
#include <cstdint>

#include "spi/row_table.h"

namespace mds::rowtable {

// The text slots whose texts the row table owns (the generated texts and
// the two spare slots), in slot order; the selection slots are not among
// them, they point into the dynamic buffers.
std::array<MDS_RRS_TEXT*, 11> OwnedTexts(MDS_RRS_TBL& table);

// Every pointer of `table` and of its prepare definition that points into
// [begin, begin + length) is cleared: selection texts and identity value
// texts emptied, aliases pointed back at the names (and the column's alias
// option cleared).
void ClearPointersInto(MDS_RRS_TBL& table, const void* begin, std::size_t length);

// Frees the parameter definitions, the owned texts, the dynamic buffers
// and the prepare definition, and leaves the table unprepared: prepare
// state, operators, selection and text slots, left-out counts and cursor
// places cleared, aliases back on the names.
void FreePrepareParts(MDS_RRS_TBL& table);

}  // namespace mds::rowtable
