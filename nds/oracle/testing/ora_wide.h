// Test helper of the Oracle back end's row moves: two external tables
// with Oracle type names, their rows in one form every side can be
// compared in, and the physical tables in a stand-in database.
//
// Table S.ORAWIDE (data source Oracle), every column but ID nullable:
//   ID NUMBER(10) key, AMT NUMBER(12,2), BD BINARY_DOUBLE, DT DATE,
//   TS TIMESTAMP, VC VARCHAR2(4000), NV NVARCHAR2(2000), CH CHAR(10),
//   RW RAW(2000), CL CLOB, NC NCLOB, BL BLOB, BIG NUMBER(38).
// Table S.ORALONG: ID NUMBER(10) key, LR LONG RAW (streamed in pieces).
//
// A row is a list of column values in table order, NULL as nullopt, each
// in its comparable form: numbers as plain decimal text ("-0.05", "0"),
// BINARY_DOUBLE as "%.17g", DATE as "YYYY-MM-DD hh:mm:ss", TIMESTAMP as
// "YYYY-MM-DD hh:mm:ss.fffffffff", character data as UTF-8, binary data
// as its bytes. The database's side is read through SQLite's C API on the
// file, sharing no code with the client; the store's side (ora_store.h)
// through its own query and value conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nds::oracle::testing {

using OraRow = std::vector<std::optional<std::string>>;

enum class OraTable { kWide, kLong };

// The column list in table order, for the verb texts.
const char* OraColumns(OraTable table);
int OraColumnCount(OraTable table);

// Rows of the wide table: one NULL in every nullable column; VARCHAR2 and
// NVARCHAR2 at their maximum lengths; NUMBER(12,2) 0, -0.05 and
// +-9,999,999,999.99; NUMBER(38) with every digit it holds;
// LOBs of 0, 32,704, 32,705 and 1 MiB bytes; then
// short rows up to `count`. Rows of the long table: LONG RAW of the same
// sizes and NULL, then short rows.
std::vector<OraRow> OraRows(OraTable table, int32_t count);

// What differs between two row lists ("" when equal).
std::string DescribeDifference(const std::vector<OraRow>& expected,
                               const std::vector<OraRow>& actual);

// The table "alice.<name>" in the client's own DDL, for a caller to run
// through the client; `check`, when given, is one more table constraint.
std::string OraCreateTable(OraTable table, const std::string& name,
                           const std::string& check = "");
// Writes and reads the physical table with SQLite's C API. "" or what failed.
std::string OraWrite(const std::string& path, OraTable table, const std::string& name,
                     const std::vector<OraRow>& rows);
std::vector<OraRow> OraRead(const std::string& path, OraTable table, const std::string& name,
                            std::string* error);

}  // namespace nds::oracle::testing
