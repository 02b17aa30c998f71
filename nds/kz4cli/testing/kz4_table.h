// Test helper of the KZ4 end-to-end runs: one external table declared to
// the store with KZ4 type names, its rows in a form every side compares
// in, the stand-in's physical table, and the store that holds it.
//
// The table K.KTAB (data source KZ4, edition 1 or 2):
//   ID INTEGER (primary key), SI SMALLINT, BI BIGINT, DB DOUBLE,
//   DE DECIMAL(31,10), DA DATE, TI TIME, TS TIMESTAMP, CH CHAR(10),
//   FB CHAR(8) FOR BIT DATA, VC VARCHAR(31800), VG VARGRAPHIC(200), CL CLOB,
//   DC DBCLOB, BL BLOB,
// every column but ID nullable. VARCHAR and VARGRAPHIC stop below their
// maximums (32,672 and 16,336), which no store row holds together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nds/testing/store_tables.h"

namespace nds::kz4cli::testing {

// A row as every side reads it; NULL is nullopt. A DECIMAL is compared as
// its plain text ("-12.5", "0": no sign but '-', no leading or trailing
// zero beyond need), a calendar value by its ISO text, a CHAR without its
// trailing blanks.
struct KRow {
  int32_t id = 0;
  std::optional<int16_t> si;
  std::optional<int64_t> bi;
  std::optional<double> db;
  std::optional<std::string> de;
  std::optional<std::string> da, ti, ts, ch, fb;
  std::optional<std::string> vc;
  std::optional<std::u16string> vg;
  std::optional<std::string> cl;
  std::optional<std::u16string> dc;
  std::optional<std::string> bl;
  bool operator==(const KRow&) const = default;
};

std::string DescribeDifference(const std::vector<KRow>& expected, const std::vector<KRow>& actual);

// One row of NULLs; the integers at their extremes and 0; DECIMAL(31,10)
// at 0, -0.05 and both extremes, every digit set; the calendar types at
// their limits;
// VARCHAR at its length and empty; CLOB, DBCLOB and BLOB of 0, 32,704,
// 32,705 (32,706 for DBCLOB) and 1 MiB; then
// short rows up to `count`.
std::vector<KRow> KRows(int32_t count);

inline constexpr const char* kKColumns = "ID, SI, BI, DB, DE, DA, TI, TS, CH, FB, VC, VG, CL, DC, BL";

// The stand-in's table `name` in the client's own DDL, for a caller to run
// through the client.
std::string StandinTableDdl(const std::string& name);
// Writes `rows` into the stand-in's table with SQLite's own API: "" or
// what failed.
std::string FillStandinTable(const std::string& file, const std::string& name,
                             const std::vector<KRow>& rows);
std::vector<KRow> ReadStandinTable(const std::string& file, const std::string& name,
                                   std::string* error);

// The store: an instance with one container, the table and its table set
// for edition `edition` (1 or 2), one session and one statement of it;
// after it, in their order, the limits tables (kz4_limits.h).
class Kz4Store : public nds::testing::StoreTables {
 public:
  std::string Create(const std::string& location, uint8_t edition);
  // Every row by ID, read by a query of the store's own.
  std::vector<KRow> ReadAll(std::string* error);
};

}  // namespace nds::kz4cli::testing
