#include "nds/oracle/testing/ora_wide.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "nds/oracle/testing/ora_columns.h"
#include "nds/testing/row_values.h"

namespace nds::oracle::testing {
using nds::testing::Pattern;
using nds::testing::Show;

const char* OraColumns(OraTable table) {
  return table == OraTable::kWide ? "ID, AMT, BD, DT, TS, VC, NV, CH, RW, CL, NC, BL, BIG"
                                   : "ID, LR";
}

int OraColumnCount(OraTable table) { return static_cast<int>(ColumnsOf(table).size()); }

std::vector<OraRow> OraRows(OraTable table, int32_t count) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::vector<OraRow> rows;
  if (table == OraTable::kLong) {
    const std::optional<std::string> kSizes[] = {std::nullopt, std::string(), Pattern(32704, 1, false),
                                                 Pattern(32705, 2, false), Pattern(kMiB, 3, false)};
    for (int32_t id = 1; id <= count; ++id) {
      rows.push_back({std::to_string(id), id <= 5 ? kSizes[id - 1]
                                                   : Pattern(static_cast<std::size_t>(id), 4, false)});
    }
    return rows;
  }
  std::string nvMax;
  for (int i = 0; i < 2000; ++i) nvMax += i % 3 == 0 ? "\xC3\xA9" : "n";  // e-acute
  const std::string dt = "2024-06-30 13:45:10";
  const std::string ts = "2024-06-30 13:45:10.123456789";
  const std::string raw = Pattern(2000, 11, false);
  // Oracle has no empty string: an empty text is a NULL.
  rows.push_back({"1", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
  rows.push_back({"2", "0", Double(0.5), dt, ts, Pattern(4000, 1, true), nvMax, "abcdefghij",
                  raw, "", "", "", std::string(38, '9')});
  rows.push_back({"3", "-0.05", Double(-1e300), dt, ts, "x", "y", "k         ", Pattern(1, 2, false),
                  Pattern(32704, 3, true), Pattern(32705, 4, true), Pattern(32705, 5, false),
                  "-12345678901234567890123456789012345678"});
  rows.push_back({"4", "9999999999.99", Double(3.141592653589793), dt, ts, "four", "vier",
                  "four      ", Pattern(7, 3, false), Pattern(32705, 5, true), Pattern(kMiB, 6, true),
                  Pattern(32704, 6, false), "0"});
  rows.push_back({"5", "-9999999999.99", Double(-2.5e-300), dt, ts, "five", "f\xC3\xBCnf",
                  "five      ", Pattern(5, 4, false), Pattern(kMiB, 7, true), Pattern(32704, 8, true),
                  Pattern(kMiB, 8, false), "1"});
  for (int32_t id = 6; id <= count; ++id) {
    const std::string n = std::to_string(id);
    rows.push_back({n, PlainDecimal(std::to_string(id * 101) + ".25"), Double(id * 0.125), dt, ts,
                    "row " + n, "n" + n, "c" + n + std::string(9 - n.size(), ' '),
                    Pattern(static_cast<std::size_t>(id % 200 + 1), 9, false), "t" + n, "nc" + n,
                    Pattern(static_cast<std::size_t>(id) * 3, 10, false), n});
  }
  return rows;
}

std::string DescribeDifference(const std::vector<OraRow>& expected,
                               const std::vector<OraRow>& actual) {
  return nds::testing::DescribeRows(expected, actual, [](std::ostream& out, const OraRow& e,
                                                          const OraRow& a) {
    out << "row " << Show(e[0]) << " (found " << Show(a[0]) << "):";
    for (std::size_t c = 1; c < std::min(e.size(), a.size()); ++c) {
      if (e[c] != a[c]) out << " column " << c + 1 << " " << Show(e[c]) << " vs " << Show(a[c]);
    }
  });
}

std::string OraCreateTable(OraTable table, const std::string& name, const std::string& check) {
  std::string sql = "CREATE TABLE \"alice." + name + "\" (";
  bool first = true;
  for (const Column& c : ColumnsOf(table)) {
    if (!first) sql += ", ";
    first = false;
    sql += std::string(c.name) + " " + c.ddl;
  }
  if (!check.empty()) sql += ", " + check;
  return sql + ");";
}

namespace {

// One connection for one call, so that no lock outlives it.
struct Database {
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) error = sqlite3_errmsg(db);
    sqlite3_busy_timeout(db, 5000);
  }
  ~Database() { sqlite3_close(db); }
  sqlite3* db = nullptr;
  std::string error;
};

}  // namespace

std::string OraWrite(const std::string& path, OraTable table, const std::string& name,
                     const std::vector<OraRow>& rows) {
  Database d(path);
  if (!d.error.empty()) return d.error;
  const std::span<const Column> columns = ColumnsOf(table);
  std::string sql = "INSERT INTO \"alice." + name + "\" VALUES (";
  for (std::size_t c = 0; c < columns.size(); ++c) sql += c == 0 ? "?" : ", ?";
  sql += ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(d.db);
  }
  sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
  std::string error;
  for (const OraRow& row : rows) {
    sqlite3_reset(stmt);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int at = static_cast<int>(c + 1);
      const std::optional<std::string>& v = row[c];
      if (!v) {
        sqlite3_bind_null(stmt, at);
        continue;
      }
      switch (columns[c].kind) {
        case Kind::kDouble:
          sqlite3_bind_double(stmt, at, std::stod(*v));
          break;
        case Kind::kBytes:
          sqlite3_bind_blob(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          break;
        case Kind::kLob:
          // A BLOB's and a LONG RAW's bytes; a CLOB's characters.
          if (std::strcmp(columns[c].type, "CLOB") == 0) {
            sqlite3_bind_text(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          } else {
            sqlite3_bind_blob(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          }
          break;
        default:
          sqlite3_bind_text(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      error = sqlite3_errmsg(d.db);
      break;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(d.db, error.empty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

std::vector<OraRow> OraRead(const std::string& path, OraTable table, const std::string& name,
                            std::string* error) {
  std::vector<OraRow> rows;
  Database d(path);
  if (!d.error.empty()) {
    *error = d.error;
    return rows;
  }
  const std::span<const Column> columns = ColumnsOf(table);
  const std::string sql =
      "SELECT " + std::string(OraColumns(table)) + " FROM \"alice." + name + "\" ORDER BY ID";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(d.db);
    return rows;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    OraRow row;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int at = static_cast<int>(c);
      if (sqlite3_column_type(stmt, at) == SQLITE_NULL) {
        row.emplace_back();
        continue;
      }
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, at));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, at));
      switch (columns[c].kind) {
        case Kind::kNumber:
          row.emplace_back(PlainDecimal(reinterpret_cast<const char*>(sqlite3_column_text(stmt, at))));
          break;
        case Kind::kDouble:
          row.emplace_back(Double(sqlite3_column_double(stmt, at)));
          break;
        default:
          row.emplace_back(std::string(reinterpret_cast<const char*>(bytes), n));
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(d.db);
  sqlite3_finalize(stmt);
  return rows;
}

}  // namespace nds::oracle::testing
