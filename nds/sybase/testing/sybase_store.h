// Test helper of the Sybase end-to-end runs: the store holding one
// external table declared with Sybase type names (data source Sybase),
// with one session and one statement of it, and its rows read back by a
// query of their own.
//
// The table dbo.T:
//   ID INT (primary key), VC VARCHAR(255), UV UNIVARCHAR(100), CH CHAR(10),
//   AMT NUMERIC(12,2), MNY MONEY, BT BIT, DT DATETIME, SDT SMALLDATETIME,
//   NUM NUMERIC(31,10), SMN SMALLMONEY, TM TIME, TX TEXT, IM IMAGE,
// every column but ID and BT nullable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nds/testing/store_tables.h"

namespace nds::sybase::testing {

inline constexpr const char* kStoreColumns =
    "ID, VC, UV, CH, AMT, MNY, BT, DT, SDT, NUM, SMN, TM, TX, IM";

// Variants of the table: ID an identity column the server numbers; the
// table without its two LOB columns.
struct TableShape {
  bool identityKey = false;
  bool lobs = true;
};

class SybaseStore : public nds::testing::StoreTables {
 public:
  // Makes the instance and opens it: "" or what failed.
  std::string Create(const std::string& location, TableShape shape = TableShape());
  // Every row by ID, each "ID|VC|UV|CH|AMT|MNY|BT|DT|SDT|NUM|SMN|TM|TX|IM"
  // with NULL as "NULL", numbers as plain decimal text without trailing
  // zeros and dates and times as text (the images read independently of
  // the back end), LOBs as their length and a checksum (NULL in a table
  // without them); `*error` on a failure.
  std::vector<std::string> Rows(std::string* error);
};

// The stand-in twin of the table, made through the client: its CREATE
// TABLE in the client's type names, and the INSERTs of rows 1 to `rows`:
// one with every nullable column NULL; VARCHAR at its maximum and empty;
// CHAR full and short (blank-padded, as the server keeps it); NUMERIC(31,10),
// MONEY, SMALLMONEY and TIME at both ends of their ranges; TEXT and IMAGE
// of 0, 32,704, 32,705 and 1 MiB; then short rows.
std::string TwinTable();
std::string TwinRows(int rows);
// The stand-ins' standard directory with both databases of srv1 logged,
// so a move's unit of work rolls back on either.
std::string TwinDirectory();
// What rows read back as once they passed the store: a nullable TEXT or
// IMAGE of no bytes is NULL there.
std::vector<std::string> ThroughTheStore(std::vector<std::string> rows);

// The same row form read from a stand-in database file with sqlite3, an
// exact number as its plain text without trailing zeros.
std::vector<std::string> FileRows(const std::string& path, const std::string& table,
                                  std::string* error);

}  // namespace nds::sybase::testing
