// The column records of a stored table definition as a primary key or an
// index sees them: found by sequence number, read and marked in place.
//
// The key and index checks and the key layout run against these when a key
// or index is added to a table that exists (the primary-key and index
// requests), and against the create input's columns (key_columns.h) while
// the table is created. The finder reads the definition block only; the
// caller holds it for the request.
#pragma once

#include <cstdint>

#include "mds/admin/key_columns.h"
#include "mds/directory/definition_block.h"

namespace mds::admin {

// The column record of `def` whose sequence number is `seqNo`, or null;
// `*position` (when given) receives its place in the definition from 0.
DIR_TBLCOL* FindStoredColumn(const DIR_TBLDEF& def, int32_t seqNo, uint16_t* position = nullptr);

// A finder over `def`'s column records, which must outlive it. The value
// length is the stored one, already doubled for two-byte data; a check
// marks the record's options, key position and index bitmap.
MDS_KEY_COLUMNS StoredKeyColumns(DIR_TBLDEF* def);

// The columns a key or index is checked and laid out against: the create
// input's while the table is created, else `def`'s records.
inline MDS_KEY_COLUMNS KeyColumnsFor(DIR_TBLDEF* def, MDS_INPUT_COLUMNS* input,
                                     bool createInput) {
  return createInput ? InputKeyColumns(input) : StoredKeyColumns(def);
}

}  // namespace mds::admin
