// Test helper of the Oracle back end's row moves at the types' limits:
// tables (data source Oracle, in the store "S.<name>") that hold one
// column for every type of the back end's type map, each declared in the
// client's own DDL (LONG RAW in a table of its own: a table holds one LONG
// or LONG RAW), and their rows as the client's literals: one of NULLs, one
// at every type's greatest value, one at its least or emptiest, one of the
// smallest magnitudes.
#pragma once

#include <span>
#include <vector>

#include "nds/testing/literal_table.h"

namespace nds::oracle::testing {

std::vector<nds::testing::LiteralTable> OraLimitTables();

}  // namespace nds::oracle::testing
