// Test helper of the Morvane end-to-end runs: one external table declared
// to the store with Morvane type names, its rows in a form every side can
// be compared in, the stand-in's physical table, and the store that
// holds it.
//
// The table M.MTAB (data source Morvane):
//   ID SERIAL (primary key), I8 INT8, VC VARCHAR(255), LV LVARCHAR(31700),
//   CH CHAR(255), BO BOOLEAN, TX TEXT, BY BYTE, CL CLOB, BL BLOB,
//   DE DECIMAL(16,4), MO MONEY(16,2), DA DATE,
//   DT DATETIME YEAR TO FRACTION(3), IV INTERVAL DAY(3) TO SECOND,
// every column but ID nullable. VARCHAR is at its maximum; LVARCHAR and
// CHAR stop below theirs (32,739 and 32,767), which no store row holds
// beside the other columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nds/testing/store_tables.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

namespace nds::morvane::testing {

// A row as every side reads it; NULL is nullopt. CH is compared without
// its trailing blanks (a CHAR is blank-padded to its length). DE and MO
// are plain decimal text without trailing zeros ("-12.5", "0"), DA is
// "YYYY-MM-DD", DT "YYYY-MM-DD hh:mm:ss.fff" and IV "[-]D hh:mm:ss": the
// stand-in's file holds them so, the store's row forms are decoded to it
// by the store's own value conversion.
struct MRow {
  int32_t id = 0;
  std::optional<int64_t> i8;
  std::optional<std::string> vc, lv, ch;
  std::optional<bool> bo;
  std::optional<std::string> tx, by, cl, bl;
  std::optional<std::string> de, mo, da, dt, iv;
  bool operator==(const MRow&) const = default;
};

std::string DescribeDifference(const std::vector<MRow>& expected, const std::vector<MRow>& actual);

// One row of NULLs; INT8 at both extremes and 0; VARCHAR, LVARCHAR and
// CHAR at their declared lengths and empty; BOOLEAN both ways; TEXT, BYTE, CLOB and
// BLOB of 0, 32,704, 32,705 and 1 MiB; DECIMAL, MONEY, DATE, DATETIME and
// INTERVAL at both ends of their ranges, zero and the smallest step; then
// short rows up to `count`.
std::vector<MRow> MRows(int32_t count);

inline constexpr const char* kMColumns =
    "ID, I8, VC, LV, CH, BO, TX, BY, CL, BL, DE, MO, DA, DT, IV";
// One parameter marker for each of kMColumns.
inline constexpr const char* kMMarkers = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";

// The text form (see MRow) of a DE, MO, DA, DT or IV column (10 to 14) of
// a store row, decoded by the instance's own value conversion into `out`
// without allocating: its length, or 0 with `fb` saying why.
inline constexpr std::size_t kMValueText = 64;
std::size_t ValueText(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, int column,
                      std::span<char, kMValueText> out, MDS_FEEDBACK* fb);

// The stand-in's physical table, its rows written and read with SQLite's
// own API: "" or what failed.
std::string MakeStandinTable(const std::string& file, const std::string& name,
                             const std::vector<MRow>& rows);
std::vector<MRow> ReadStandinTable(const std::string& file, const std::string& name,
                                   std::string* error);

// The store: an instance with one container, the table and its table set,
// one session and one statement of the table.
class MorvaneStore : public nds::testing::StoreTables {
 public:
  std::string Create(const std::string& location);
  // Every row by ID, read by a query of the store's own.
  std::vector<MRow> ReadAll(std::string* error);
};

}  // namespace nds::morvane::testing
