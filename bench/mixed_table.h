// The table of the store's headline benchmarks, described once for every
// side that runs them: the store (a create input for its table request),
// bare Berkeley DB (the definition table creation builds, for the store's
// row encoder, and one key row per key for the store's key images) and
// SQLite (the same columns and indexes as SQL).
//
// Ten columns of mixed types in the store's own catalogue, the primary key
// on ID, and 0, 1 or 4 indexes:
//
//    1 ID      INTEGER                 primary key
//    2 NAME    VARCHAR(40)             index 1 (not unique, 64 names)
//    3 AMOUNT  PACKED DECIMAL(12,2)
//    4 DAY     DATE                    index 3 (not unique)
//    5 QTY     SMALLINT
//    6 TOTAL   BIGINT                  index 4 (unique)
//    7 PRICE   IEEE DOUBLE
//    8 CODE    CHAR(12)                index 2 (unique)
//    9 CITY    VARCHAR(20), nullable   null in every 4th row
//   10 NOTE    VARCHAR(120), nullable  null in every 3rd row
//
// Row n (n from 1) is a pure function of n: the same values on every side
// and in every run, made without allocating.
//
//   kyo::bench::MixedTable table(4);
//   std::vector<uint8_t> image(table.rowLength());
//   table.Fill(image.data(), 1);              // the row image of row 1
//   kyo::bench::RowValues v = table.Values(1); // the same row for SQL binding
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mds/admin/inp_tatt.h"
#include "mds/directory/definition_block.h"
#include "mds/testing/key_row.h"

namespace kyo::bench {

inline constexpr int kMixedColumns = 10;
// The index counts the benchmarks run with.
inline constexpr int kMaxMixedIndexes = 4;
// The data source of the table: the store's own catalogue.
inline constexpr uint8_t kMixedDataSource = 0x01;

// One column as each side declares it.
struct MixedColumn {
  const char* name;
  const char* nativeType;  // the store catalogue's type name
  int32_t length;          // declared length of character columns, else 0
  int16_t precision;
  int16_t scale;
  bool nullable;
  const char* sqlType;     // the column's type in SQLite's CREATE TABLE
};
extern const MixedColumn kMixedColumnList[kMixedColumns];

// One index: its column (position from 1) and whether it is unique.
struct MixedIndex {
  const char* name;
  int16_t column;
  bool unique;
};
// The first `indexes` entries are the table's indexes.
extern const MixedIndex kMixedIndexList[kMaxMixedIndexes];

// Row n's values in the types SQL binds them with. Texts point into the
// block itself or into constant tables.
struct RowValues {
  int64_t id;
  std::string_view name;
  int64_t amountCents;      // AMOUNT x 100
  char day[11];             // YYYY-MM-DD
  int16_t year, month, dayOfMonth;
  int64_t qty;
  int64_t total;
  double price;
  char code[13];            // 12 characters, blank-free
  bool cityNull;
  std::string_view city;
  bool noteNull;
  std::string_view note;
};

// The values an update by key writes into row n: AMOUNT, QTY and NOTE
// change, no indexed column does.
struct RowChange {
  int64_t amountCents;
  int64_t qty;
  std::string_view note;
};

struct FreeCreateInput {
  void operator()(MDS_INP_TATT* input) const;
};
using CreateInputPtr = std::unique_ptr<MDS_INP_TATT, FreeCreateInput>;
struct FreeDefinitionBlock {
  void operator()(DIR_TBLDEF* def) const;
};

class MixedTable {
 public:
  // The table with the first `indexes` indexes of kMixedIndexList. Aborts
  // with a message when the store refuses the table (a broken benchmark).
  explicit MixedTable(int indexes);
  ~MixedTable();
  MixedTable(const MixedTable&) = delete;
  MixedTable& operator=(const MixedTable&) = delete;

  int indexes() const { return indexes_; }

  // The create input the store's table request takes for this table,
  // with the schema and table names given (the caller frees it).
  CreateInputPtr NewCreateInput(std::string_view schema, std::string_view table) const;

  // The definition table creation builds (table number 77): the row
  // encoder's input, and the page sizes of the table set's files.
  const DIR_TBLDEF& def() const { return *def_; }
  uint16_t rowLength() const { return def_->fields.extRowLen; }
  // Column i's (from 0) offset in the row image.
  int columnOffset(int i) const { return input_->colSet[i].offRel; }
  // Page sizes of the data file, the primary-key file and index i's file.
  uint32_t rowPageSize() const { return def_->fields.pageSize; }
  uint32_t keyPageSize() const;
  uint32_t indexPageSize(int i) const;

  // Row n into a row image of rowLength() bytes (all of it written).
  void Fill(uint8_t* image, uint64_t n) const;
  // The update's new values written over the row image of row n.
  void Change(uint8_t* image, uint64_t n) const;
  // The change of an update at the cursor, which every pass makes anew:
  // QTY and PRICE of the row image as SqlBump changes them.
  void Bump(uint8_t* image) const;
  static RowValues Values(uint64_t n);
  static RowChange ChangeOf(uint64_t n);

  // The key image of the primary key (key 0) or index i (key i + 1) of
  // the row image `image`, built by the store's key image builder over the
  // same layout elements the store binds; the span stays valid until the
  // next call for the same key.
  std::span<const uint8_t> KeyImage(int key, const uint8_t* image);

  // SQL for SQLite: the table, and each index.
  static std::string SqlCreateTable(std::string_view table);
  static std::string SqlCreateIndex(std::string_view table, int i);
  // INSERT with one parameter per column in column order.
  static std::string SqlInsert(std::string_view table);
  // UPDATE of the rows with IDs ?1 to ?2: QTY = (QTY + 1) % 16384,
  // PRICE = PRICE + 1.
  static std::string SqlBump(std::string_view table);

 private:
  int indexes_;
  CreateInputPtr input_;  // with the layout table creation wrote back
  std::unique_ptr<DIR_TBLDEF, FreeDefinitionBlock> def_;
  std::vector<std::unique_ptr<mds::testing::KeyRow>> keys_;  // primary key, then indexes
  std::vector<int> keyColumns_;                              // column (from 0) of each key
};

}  // namespace kyo::bench
