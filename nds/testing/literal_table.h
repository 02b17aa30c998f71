// Test helper of the back ends' end-to-end runs at the types' limits: a
// table described once (each column in the client's own DDL and as the
// store declares it), its rows written as the client's own literals, and
// its cells as the database file holds them (sqlite_file.h), read with
// SQLite's own API, so that a move is compared cell by cell and never
// through a back end's reading.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "mds/testing/table_input.h"
#include "nds/testing/sqlite_file.h"

namespace nds::testing {

struct LiteralColumn {
  const char* name;
  const char* ddl;         // the client's type and constraints
  const char* store_type;  // the data source's catalogue name
  int32_t length = 0;
  int16_t precision = 0;
  int16_t scale = 0;
};

// A row: one literal a column, "NULL" for none.
using LiteralRow = std::vector<std::string>;

// A table of a back end's limits run: its columns and its rows.
struct LiteralTable {
  const char* name;  // in the store "<schema>.<name>"; in the database as a run names it
  std::span<const LiteralColumn> columns;
  std::vector<LiteralRow> rows;
};

// "CREATE TABLE <name> (...)" and "INSERT INTO <name> (...) VALUES (...)".
std::string LiteralTableDdl(const std::string& name, std::span<const LiteralColumn> columns);
std::string LiteralInsert(const std::string& name, std::span<const LiteralColumn> columns,
                          const LiteralRow& row);
// The INSERT of a move into `name`, the value of column i (from 1) the
// client's marker `marker(i)`.
std::string MarkedInsert(const std::string& name, std::span<const LiteralColumn> columns,
                         const std::function<std::string(std::size_t)>& marker);
// The column names, joined by ", ".
std::string ColumnList(std::span<const LiteralColumn> columns);

// The store's table: its first column the key (with `keyOptions`), every
// other nullable.
mds::testing::TableSketch LiteralTableSketch(uint8_t ds, const std::string& schema,
                                             const std::string& table,
                                             std::span<const LiteralColumn> columns,
                                             uint32_t keyOptions = 0);

// Every cell of the table `name` (as SQLite names it) in `file`, rows in
// the order of the first column (SqliteCells).
Cells ReadCells(const std::string& file, const std::string& name,
                std::span<const LiteralColumn> columns, std::string* error);
// What differs between two tables' cells ("" when nothing does), each
// cell shown in its first 100 characters.
std::string DescribeCellDifference(std::span<const LiteralColumn> columns, const Cells& expected,
                                   const Cells& actual);

}  // namespace nds::testing
