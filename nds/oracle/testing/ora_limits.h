// Test helper of the Oracle back end's row moves at the types' limits:
// the table S.ORALIMITS (data source Oracle), one column for every type of
// the back end's type map but LONG RAW (a table holds one LONG or LONG
// RAW; the wide run's second table moves LONG RAW), each declared in the
// client's own DDL, and its rows as the client's literals: one of NULLs,
// one at every type's greatest value, one at its least or emptiest, one
// of the smallest magnitudes.
#pragma once

#include <span>
#include <vector>

#include "nds/testing/literal_table.h"

namespace nds::oracle::testing {

std::span<const nds::testing::LiteralColumn> OraLimitColumns();
std::vector<nds::testing::LiteralRow> OraLimitRows();

}  // namespace nds::oracle::testing
