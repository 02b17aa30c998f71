// Test helper: table-create inputs as the store's Java bridge fills them,
// from a short description of the table (data source, names, columns by
// native type name, primary key, indexes).
//
//   TableSketch sketch = Table("S", "ORDERS", {{"ID", "INTEGER"}, {"NOTE", "VARCHAR", 80}});
//   sketch.key = KeySketch{"PK", {1}};
//   OwnedCreateInput input = MakeCreateInput(sketch);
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

struct ColumnSketch {
  std::string name;
  std::string type;       // native type name of the data source's catalogue
  int32_t length = 0;
  uint32_t options = 0;   // 0x1 nullable, ...
  int16_t precision = 0;
  int16_t scale = 0;
  std::string charset = {};
  std::string collation = {};
};

struct KeySketch {
  std::string name;
  std::vector<int16_t> columns;  // sequence numbers in key order
  uint32_t options = 0;
};

struct IndexSketch {
  std::string name;
  std::vector<int16_t> columns;
  uint32_t options = 0;          // 0x1 unique
};

struct TableSketch {
  uint8_t ds = 0x01;             // the managed store's own catalogue
  std::string schema = "S";
  std::string table = "T";
  uint8_t version = 1;
  std::vector<ColumnSketch> columns;
  std::optional<KeySketch> key;
  std::vector<IndexSketch> indexes;
  uint32_t options = 0;
  uint32_t pageSize = 0;
};

inline TableSketch Table(std::string schema, std::string table, std::vector<ColumnSketch> columns) {
  TableSketch sketch;
  sketch.schema = std::move(schema);
  sketch.table = std::move(table);
  sketch.columns = std::move(columns);
  return sketch;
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

inline MDS_EXT_TBLREF TableRef(const TableSketch& sketch) {
  MDS_EXT_TBLREF ref;
  FillTableRef(&ref, sketch.ds, sketch.schema, sketch.table, sketch.version);
  return ref;
}

// The block AdmNewTatt would hand out for `sketch`, filled in.
inline OwnedCreateInput MakeCreateInput(const TableSketch& sketch) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_INP_TATT* raw = nullptr;
  EXPECT_EQ(mds::admin::NewCreateInput(static_cast<int32_t>(sketch.columns.size()),
                                       static_cast<int32_t>(sketch.indexes.size()),
                                       sketch.key.has_value(), &raw, &fb),
            0)
      << fb.MdsTxt;
  OwnedCreateInput input(raw);
  input->options = sketch.options;
  input->pageSize = sketch.pageSize;
  FillTableRef(&input->tblRef, sketch.ds, sketch.schema, sketch.table, sketch.version);
  for (std::size_t i = 0; i < sketch.columns.size(); ++i) {
    const ColumnSketch& c = sketch.columns[i];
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
  if (sketch.key) {
    MDS_INP_TKEY& key = *input->tblKey;
    key.options = sketch.key->options;
    key.nameLen = detail::PutName(key.name, sketch.key->name);
    key.cntKey = static_cast<uint8_t>(sketch.key->columns.size());
    // A count past the list's room is the caller's to give; the list holds what fits.
    std::copy_n(sketch.key->columns.begin(), std::min(sketch.key->columns.size(), std::size(key.keySeq)),
                key.keySeq);
  }
  for (std::size_t i = 0; i < sketch.indexes.size(); ++i) {
    const IndexSketch& x = sketch.indexes[i];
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
inline TableSketch LargestTable(std::string schema, std::string table) {
  TableSketch sketch;
  sketch.schema = std::move(schema);
  sketch.table = std::move(table);
  static const char* const kTypes[] = {"INTEGER", "SMALLINT", "CHAR", "BIGINT"};
  for (int c = 1; c <= 1024; ++c) {
    std::string name = std::to_string(c);
    name.insert(0, 128 - name.size(), 'c');
    const char* type = kTypes[c % 4];
    sketch.columns.push_back({name, type, std::strcmp(type, "CHAR") == 0 ? 8 : 0,
                            c > 64 && c % 9 == 0 ? 0x1u : 0u});
  }
  KeySketch key{std::string(128, 'k'), {}};
  for (int16_t c = 1; c <= 64; ++c) key.columns.push_back(c);
  sketch.key = key;
  for (int n = 1; n <= 16; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 128 - name.size(), 'x');
    IndexSketch index{name, {}};
    for (int16_t k = 0; k < 16; ++k) index.columns.push_back(static_cast<int16_t>(65 + 16 * (n - 1) + k));
    sketch.indexes.push_back(index);
  }
  return sketch;
}

}  // namespace mds::testing
