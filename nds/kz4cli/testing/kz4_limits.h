// Test helper of the KZ4 back end's row moves at the types' limits: the
// types of the back end's type map, each column declared in the client's
// own DDL and as the store declares it, in tables the store's rows can
// hold (the longest VARCHAR and VARGRAPHIC each in a table of its own:
// together they pass a row's size), and their rows as the client's
// literals: one of NULLs, one at every type's greatest value, one at its
// least or emptiest.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "nds/testing/literal_table.h"

namespace nds::kz4cli::testing {

struct Kz4LimitTable {
  const char* name;  // in the store "K.<name>", in the database as written
  std::span<const nds::testing::LiteralColumn> columns;
  std::vector<nds::testing::LiteralRow> rows;
};

std::vector<Kz4LimitTable> Kz4LimitTables();

}  // namespace nds::kz4cli::testing
