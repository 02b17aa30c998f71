// Test helper: table-create inputs as the store's Java bridge fills them,
// from a short description of the table (data source, names, columns by
// native type name, primary key, indexes).
//
//   TableSpec spec = Table("S", "ORDERS", {{"ID", "INTEGER"}, {"NOTE", "VARCHAR", 80}});
//   spec.key = KeySpec{"PK", {1}};
//   OwnedCreateInput input = MakeCreateInput(spec);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mds/admin/create_input.h"
#include "spi/feedback_testing.h"

namespace mds::testing {

struct ColumnSpec {
  std::string name;
  std::string type;       // native type name of the data source's catalogue
  int32_t length = 0;
  uint32_t options = 0;   // 0x1 nullable, ...
  int16_t precision = 0;
  int16_t scale = 0;
  std::string charset = {};
  std::string collation = {};
};

struct KeySpec {
  std::string name;
  std::vector<int16_t> columns;  // sequence numbers in key order
  uint32_t options = 0;
};

struct IndexSpec {
  std::string name;
  std::vector<int16_t> columns;
  uint32_t options = 0;          // 0x1 unique
};

struct TableSpec {
  uint8_t ds = 0x01;             // the managed store's own catalogue
  std::string schema = "S";
  std::string table = "T";
  uint8_t version = 1;
  std::vector<ColumnSpec> columns;
  std::optional<KeySpec> key;
  std::vector<IndexSpec> indexes;
  uint32_t options = 0;
  uint32_t pageSize = 0;
};

inline TableSpec Table(std::string schema, std::string table, std::vector<ColumnSpec> columns) {
  TableSpec spec;
  spec.schema = std::move(schema);
  spec.table = std::move(table);
  spec.columns = std::move(columns);
  return spec;
}

struct FreeCreateInput {
  void operator()(MDS_INP_TATT* input) const { std::free(input); }
};
using OwnedCreateInput = std::unique_ptr<MDS_INP_TATT, FreeCreateInput>;

namespace detail {
template <std::size_t N>
inline uint8_t PutName(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
  return static_cast<uint8_t>(text.size());
}
}  // namespace detail

inline void FillTableRef(MDS_EXT_TBLREF* ref, uint8_t ds, const std::string& schema,
                         const std::string& table, uint8_t version) {
  *ref = MDS_EXT_TBLREF{};
  ref->dsCode = ds;
  ref->version = version;
  ref->schemaLen = detail::PutName(ref->schema, schema);
  ref->tableLen = detail::PutName(ref->table, table);
}

inline MDS_EXT_TBLREF TableRef(const TableSpec& spec) {
  MDS_EXT_TBLREF ref;
  FillTableRef(&ref, spec.ds, spec.schema, spec.table, spec.version);
  return ref;
}

// The block AdmNewTatt would hand out for `spec`, filled in.
inline OwnedCreateInput MakeCreateInput(const TableSpec& spec) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_INP_TATT* raw = nullptr;
  EXPECT_EQ(mds::admin::NewCreateInput(static_cast<int32_t>(spec.columns.size()),
                                       static_cast<int32_t>(spec.indexes.size()),
                                       spec.key.has_value(), &raw, &fb),
            0)
      << fb.MdsTxt;
  OwnedCreateInput input(raw);
  input->options = spec.options;
  input->pageSize = spec.pageSize;
  FillTableRef(&input->tblRef, spec.ds, spec.schema, spec.table, spec.version);
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    const ColumnSpec& c = spec.columns[i];
    MDS_INP_TCOL& col = input->colSet[i];
    col.lenValue = c.length;
    col.options = c.options;
    col.decP = c.precision;
    col.decS = c.scale;
    col.nameLen = detail::PutName(col.name, c.name);
    std::memset(col.dataType, ' ', sizeof col.dataType);
    std::memcpy(col.dataType, c.type.data(), std::min(c.type.size(), sizeof col.dataType));
    col.charSetLen = detail::PutName(col.charSet, c.charset);
    col.collSetLen = detail::PutName(col.collSet, c.collation);
  }
  if (spec.key) {
    MDS_INP_TKEY& key = *input->tblKey;
    key.options = spec.key->options;
    key.nameLen = detail::PutName(key.name, spec.key->name);
    key.cntKey = static_cast<uint8_t>(spec.key->columns.size());
    // A count past the list's room is the caller's to give; the list holds what fits.
    std::copy_n(spec.key->columns.begin(), std::min(spec.key->columns.size(), std::size(key.keySeq)),
                key.keySeq);
  }
  for (std::size_t i = 0; i < spec.indexes.size(); ++i) {
    const IndexSpec& x = spec.indexes[i];
    MDS_INP_TIDX& index = input->tblIdx[i];
    index.options = x.options;
    index.nameLen = detail::PutName(index.name, x.name);
    index.cntKey = static_cast<uint8_t>(x.columns.size());
    std::copy_n(x.columns.begin(), std::min(x.columns.size(), std::size(index.keySeq)),
                index.keySeq);
  }
  return input;
}

// The largest table: 1,024 columns of the managed store's types, a primary
// key of 64 columns and 16 indexes of 16 columns, every name 128 bytes.
inline TableSpec LargestTable(std::string schema, std::string table) {
  TableSpec spec;
  spec.schema = std::move(schema);
  spec.table = std::move(table);
  static const char* const kTypes[] = {"INTEGER", "SMALLINT", "CHAR", "BIGINT"};
  for (int c = 1; c <= 1024; ++c) {
    std::string name = std::to_string(c);
    name.insert(0, 128 - name.size(), 'c');
    const char* type = kTypes[c % 4];
    spec.columns.push_back({name, type, std::strcmp(type, "CHAR") == 0 ? 8 : 0,
                            c > 64 && c % 9 == 0 ? 0x1u : 0u});
  }
  KeySpec key{std::string(128, 'k'), {}};
  for (int16_t c = 1; c <= 64; ++c) key.columns.push_back(c);
  spec.key = key;
  for (int n = 1; n <= 16; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 128 - name.size(), 'x');
    IndexSpec index{name, {}};
    for (int16_t k = 0; k < 16; ++k) index.columns.push_back(static_cast<int16_t>(65 + 16 * (n - 1) + k));
    spec.indexes.push_back(index);
  }
  return spec;
}

}  // namespace mds::testing
