// Test helper of the SQL Server back end's end-to-end runs: one external
// table declared to the store with SQL Server type names, its rows in a
// form every side can be compared in, and the store that holds it.
//
// The table S.WIDE (data source SQL Server):
//   ID INTEGER (primary key), VC VARCHAR(8000), NV NVARCHAR(4000),
//   AMT DECIMAL(12,2), DT DATETIME, SDT SMALLDATETIME, TX TEXT, IM IMAGE,
// every column but ID nullable. The physical tables on SQLite and
// PostgreSQL use the nearest native types: the dates travel as the bytes
// the back end exchanges (BLOB, bytea); the decimal is a numeric on
// PostgreSQL and a BLOB on SQLite, seeded with the row image's bytes (what
// the back end writes into it comes back as a number: the driver profile
// sends decimals as SQL_C_NUMERIC, which SQLite's driver stores as one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mds/admin/tbl_ref.h"
#include "mds/testing/table_input.h"
#include "nds/testing/store_tables.h"


namespace nds::testing {

// A row as every side reads it. NULL is nullopt; NV is UTF-8; AMT is in
// hundredths; DT and SDT are the bytes the back end sends (the row
// image's, reversed).
struct WideRow {
  int32_t id = 0;
  std::optional<std::string> vc, nv;
  std::optional<int64_t> amt;
  std::optional<std::string> dt, sdt, tx, im;
  bool operator==(const WideRow&) const = default;
};

// What differs between two row lists, by ID and column ("" when equal).
std::string DescribeDifference(const std::vector<WideRow>& expected,
                               const std::vector<WideRow>& actual);

// The rows of the runs: one NULL in every nullable column; VARCHAR and
// NVARCHAR at their maximum lengths and empty; decimals 0, -0.05 and
// +-9,999,999,999.99; TEXT and IMAGE of 0, 32,704, 32,705 and 1 MiB bytes;
// then short rows up to `count`.
std::vector<WideRow> WideRows(int32_t count);

// The row image's DECIMAL(12,2) (precision, scale, sign 1 positive,
// 16-byte little-endian magnitude, as SQL_NUMERIC_STRUCT) and back.
std::string DecimalImage(int64_t hundredths);
int64_t HundredthsOfImage(const uint8_t* value);

// The data source of the store's tables: SQL Server (category 1, type 5).
inline constexpr uint8_t kSqlServerSource = 0x15;

// The column list in table order, for the texts.
inline constexpr const char* kWideColumns = "ID, VC, NV, AMT, DT, SDT, TX, IM";

// SQL of the physical tables.
std::string SqliteWideTable(const std::string& name);
std::string PostgresWideTable(const std::string& name);

// The store: an instance at a location with one container, the table and
// its table set, one session and one statement of the table.
class WideStore : public StoreTables {
 public:
  // Makes the instance and opens it, the wide table and `more` declared in
  // it: "" or what failed.
  std::string Create(const std::string& location,
                     const std::vector<mds::testing::TableSketch>& more = {});

  static MDS_EXT_TBLREF TableReference();
  // Every row, by ID, read by a query of its own; on a failure `*error`
  // says what. With `calendars`, each row's DT and SDT as the store's
  // value conversion (Mds_ImgCvt) decodes them, "YYYY-MM-DD hh:mm:ss" with
  // " / " between (NULL as "NULL").
  std::vector<WideRow> ReadAll(std::string* error, std::vector<std::string>* calendars = nullptr);
};

}  // namespace nds::testing
