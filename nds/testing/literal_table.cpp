#include "nds/testing/literal_table.h"

#include <algorithm>
#include <sstream>

namespace nds::testing {

std::string ColumnList(std::span<const LiteralColumn> columns) {
  std::string list;
  for (const LiteralColumn& c : columns) {
    if (!list.empty()) list += ", ";
    list += c.name;
  }
  return list;
}

std::string LiteralTableDdl(const std::string& name, std::span<const LiteralColumn> columns) {
  std::string sql = "CREATE TABLE " + name + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i == 0 ? "" : ", ") + std::string(columns[i].name) + " " + columns[i].ddl;
  }
  return sql + ")";
}

std::string LiteralInsert(const std::string& name, std::span<const LiteralColumn> columns,
                          const LiteralRow& row) {
  std::string values;
  for (const std::string& literal : row) values += (values.empty() ? "" : ", ") + literal;
  return "INSERT INTO " + name + " (" + ColumnList(columns) + ") VALUES (" + values + ")";
}

std::string MarkedInsert(const std::string& name, std::span<const LiteralColumn> columns,
                         const std::function<std::string(std::size_t)>& marker) {
  std::string values;
  for (std::size_t i = 1; i <= columns.size(); ++i) {
    values += (i == 1 ? "" : ", ") + marker(i);
  }
  return "INSERT INTO " + name + " (" + ColumnList(columns) + ") VALUES (" + values + ")";
}

mds::testing::TableSketch LiteralTableSketch(uint8_t ds, const std::string& schema,
                                             const std::string& table,
                                             std::span<const LiteralColumn> columns,
                                             uint32_t keyOptions) {
  std::vector<mds::testing::ColumnSketch> sketches;
  for (const LiteralColumn& c : columns) {
    sketches.push_back({c.name, c.store_type, c.length, sketches.empty() ? 0u : 0x1u, c.precision,
                        c.scale});
  }
  mds::testing::TableSketch sketch = mds::testing::Table(schema, table, std::move(sketches));
  sketch.ds = ds;
  sketch.key = mds::testing::KeySketch{"PK_" + table, {1}, keyOptions};
  return sketch;
}

Cells ReadCells(const std::string& file, const std::string& name,
                std::span<const LiteralColumn> columns, std::string* error) {
  return SqliteCells(file,
                     "SELECT " + ColumnList(columns) + " FROM \"" + name + "\" ORDER BY " +
                         std::string(columns.front().name),
                     error);
}

std::string DescribeCellDifference(std::span<const LiteralColumn> columns, const Cells& expected,
                                   const Cells& actual) {
  std::ostringstream out;
  if (expected.size() != actual.size()) {
    out << expected.size() << " rows expected, " << actual.size() << " found; ";
  }
  for (std::size_t r = 0; r < std::min(expected.size(), actual.size()); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (expected[r][c] == actual[r][c]) continue;
      out << "row " << r + 1 << " " << columns[c].name << ": " << expected[r][c].substr(0, 100)
          << " vs " << actual[r][c].substr(0, 100) << "; ";
    }
  }
  return out.str();
}

}  // namespace nds::testing
