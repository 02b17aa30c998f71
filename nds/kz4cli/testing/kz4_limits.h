// Test helper of the KZ4 back end's row moves at the types' limits: the
// types of the back end's type map, each column declared in the client's
// own DDL and as the store declares it, in tables the store's rows can
// hold (each long varying type in a table of its own: together they pass
// a row's size; the LONG types as long as a row beside an INTEGER key
// holds them), and their rows as the client's literals: one of NULLs, one
// at every type's greatest value, one at its least or emptiest.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "nds/testing/literal_table.h"

namespace nds::kz4cli::testing {

// In the store "K.<name>", in the database as written.
std::vector<nds::testing::LiteralTable> Kz4LimitTables();

}  // namespace nds::kz4cli::testing
