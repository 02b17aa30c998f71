#include "nds/kz4cli/testing/kz4_table.h"

#include <sql.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string_view>

#include "mds/testing/table_input.h"
#include "nds/kz4cli/testing/kz4_limits.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"

namespace nds::kz4cli::testing {
namespace {

using nds::testing::IsNull;
using nds::testing::Pattern;
using nds::testing::Show;
using nds::testing::TrimBlanks;

constexpr char kContainer[] = "KTAB";
enum Column { kId, kSi, kBi, kDb, kDe, kDa, kTi, kTs, kCh, kFb, kVc, kVg, kCl, kDc, kBl, kColumns };
constexpr int32_t kVargraphicLength = 200;
constexpr int32_t kVarcharLength = 31800;

mds::testing::TableSketch Sketch(uint8_t ds) {
  using mds::testing::ColumnSketch;
  mds::testing::TableSketch sketch = mds::testing::Table(
      "K", "KTAB",
      {ColumnSketch{"ID", "INTEGER"}, ColumnSketch{"SI", "SMALLINT", 0, 0x1},
       ColumnSketch{"BI", "BIGINT", 0, 0x1}, ColumnSketch{"DB", "DOUBLE", 0, 0x1},
       ColumnSketch{"DE", "DECIMAL", 0, 0x1, 31, 10}, ColumnSketch{"DA", "DATE", 0, 0x1},
       ColumnSketch{"TI", "TIME", 0, 0x1}, ColumnSketch{"TS", "TIMESTAMP", 0, 0x1},
       ColumnSketch{"CH", "CHAR", 10, 0x1}, ColumnSketch{"FB", "CHAR FOR BIT DATA", 8, 0x1},
       ColumnSketch{"VC", "VARCHAR", kVarcharLength, 0x1},
       ColumnSketch{"VG", "VARGRAPHIC", kVargraphicLength, 0x1}, ColumnSketch{"CL", "CLOB", 0, 0x1},
       ColumnSketch{"DC", "DBCLOB", 0, 0x1},
       ColumnSketch{"BL", "BLOB", 0, 0x1}});
  sketch.ds = ds;
  sketch.key = mds::testing::KeySketch{"PK_KTAB", {1}};
  return sketch;
}

template <typename T>
std::string ShowNumber(const std::optional<T>& v) {
  if (!v) return "NULL";
  std::ostringstream out;
  out.precision(17);
  out << *v;
  return out.str();
}

// `n` kana, every one a double-byte character.
std::u16string Kana(int32_t n) {
  std::u16string s;
  for (int32_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'\u3041' + i % 86));
  return s;
}

// A decimal text ("-0.05", "+0000000012.50", "12.5", "7") in its plain
// form ("-0.05", "12.5", "7"); nullopt when it is none.
std::optional<std::string> Plain(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view places = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && places.empty()) return std::nullopt;
  for (std::string_view part : {whole, places}) {
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!places.empty() && places.back() == '0') places.remove_suffix(1);
  std::string plain = whole.empty() ? "0" : std::string(whole);
  if (!places.empty()) plain += "." + std::string(places);
  return negative && plain != "0" ? "-" + plain : plain;
}

// The store's DATE, TIME and TIMESTAMP values as ISO texts.
std::string DateOf(const uint8_t* value) {
  SQL_DATE_STRUCT d;
  std::memcpy(&d, value, sizeof d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, unsigned{d.month}, unsigned{d.day});
  return text;
}
std::string TimeOf(const uint8_t* value) {
  SQL_TIME_STRUCT t;
  std::memcpy(&t, value, sizeof t);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second});
  return text;
}
std::string TimestampOf(const uint8_t* value) {
  SQL_TIMESTAMP_STRUCT t;
  std::memcpy(&t, value, sizeof t);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%06u", t.year,
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second}, unsigned{t.fraction / 1000});
  return text;
}

}  // namespace

std::string DescribeDifference(const std::vector<KRow>& expected, const std::vector<KRow>& actual) {
  return nds::testing::DescribeRows(expected, actual, [](std::ostream& out, const KRow& e,
                                                          const KRow& a) {
    out << "row " << e.id << " (found " << a.id << "):";
    if (e.si != a.si) out << " SI " << ShowNumber(e.si) << " vs " << ShowNumber(a.si);
    if (e.bi != a.bi) out << " BI " << ShowNumber(e.bi) << " vs " << ShowNumber(a.bi);
    if (e.db != a.db) out << " DB " << ShowNumber(e.db) << " vs " << ShowNumber(a.db);
    if (e.de != a.de) out << " DE " << Show(e.de) << " vs " << Show(a.de);
    if (e.da != a.da) out << " DA " << Show(e.da) << " vs " << Show(a.da);
    if (e.ti != a.ti) out << " TI " << Show(e.ti) << " vs " << Show(a.ti);
    if (e.ts != a.ts) out << " TS " << Show(e.ts) << " vs " << Show(a.ts);
    if (e.ch != a.ch) out << " CH " << Show(e.ch) << " vs " << Show(a.ch);
    if (e.fb != a.fb) out << " FB " << Show(e.fb) << " vs " << Show(a.fb);
    if (e.vc != a.vc) out << " VC " << Show(e.vc) << " vs " << Show(a.vc);
    if (e.vg != a.vg) {
      out << " VG " << (e.vg ? std::to_string(e.vg->size()) : "NULL") << " vs "
          << (a.vg ? std::to_string(a.vg->size()) : "NULL") << " units";
    }
    if (e.cl != a.cl) out << " CL " << Show(e.cl) << " vs " << Show(a.cl);
    if (e.dc != a.dc) {
      out << " DC " << (e.dc ? std::to_string(e.dc->size()) : "NULL") << " vs "
          << (a.dc ? std::to_string(a.dc->size()) : "NULL") << " units";
    }
    if (e.bl != a.bl) out << " BL " << Show(e.bl) << " vs " << Show(a.bl);
  });
}

std::vector<KRow> KRows(int32_t count) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string bits("\x00\xff\x01\x80 a\x00z", 8);
  std::vector<KRow> rows = {
      {1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
      {2, INT16_MAX, INT64_MAX, 1.7976931348623157e308, "999999999999999999999.9999999999",
       "9999-12-31", "23:59:59",
       "9999-12-31 23:59:59.999999", "abcdefghij", bits, Pattern(kVarcharLength, 1, true), Kana(kVargraphicLength), "",
       u"", ""},
      {3, INT16_MIN, INT64_MIN, -2.2250738585072014e-308, "-123456789012345678901.1234567891",
       "0001-01-01",
       "00:00:00", "0001-01-01 00:00:00.000000", "", std::string(8, '\0'), "", u"",
       Pattern(32704, 2, true), Kana(16352), Pattern(32704, 3, false)},
      {4, 0, 0, 0.0, "0", "2024-02-29", "12:00:00", "2024-02-29 12:00:00.500000", "four",
       "12345678", "four", u"\u65e5\u672c\u8a9e", Pattern(32705, 4, true), Kana(16353),
       Pattern(32705, 5, false)},
      {5, -5, -5, -0.5, "-0.05", "1999-12-31", "09:05:07", "2000-01-01 00:00:00.000001", "five",
       "abcdefgh", "five", u"five", Pattern(kMiB, 6, true), Kana(kMiB / 2),
       Pattern(kMiB, 7, false)},
  };
  for (int32_t id = 6; id <= count; ++id) {
    const std::string n = std::to_string(id);
    rows.push_back({id, static_cast<int16_t>(id), id * 1000003LL, id + 0.25, n + ".25",
                    "2026-12-" + std::string(id < 10 ? "0" : "") + n, "10:11:12",
                    "2026-12-15 10:11:12.000000", "ch " + n, "bits " + n + std::string(3 - n.size(), '.'),
                    "row " + n, std::nullopt, "c" + n, u"d" + std::u16string(n.begin(), n.end()), Pattern(static_cast<std::size_t>(id), 8, false)});
  }
  return rows;
}

std::string StandinTableDdl(const std::string& name) {
  return "CREATE TABLE " + name +
         " (ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, BI BIGINT, DB DOUBLE,"
         " DE DECIMAL(31,10), DA DATE, TI TIME, TS TIMESTAMP, CH CHAR(10),"
         " FB CHAR(8) FOR BIT DATA, VC VARCHAR(31800), VG VARGRAPHIC(200), CL CLOB(2M),"
         " DC DBCLOB(1M), BL BLOB(2M))";
}

std::string FillStandinTable(const std::string& file, const std::string& name,
                             const std::vector<KRow>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return "open " + file;
  sqlite3_busy_timeout(db, 5000);
  std::string error;
  sqlite3_stmt* st = nullptr;
  const std::string insert = "INSERT INTO " + name + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  if (error.empty() && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  }
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const KRow& r : rows) {
    if (!error.empty()) break;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    sqlite3_bind_int(st, 1, r.id);
    if (r.si) sqlite3_bind_int(st, 2, *r.si);
    if (r.bi) sqlite3_bind_int64(st, 3, *r.bi);
    if (r.db) sqlite3_bind_double(st, 4, *r.db);
    auto text = [&](int c, const std::optional<std::string>& v) {
      if (v) sqlite3_bind_text(st, c, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    };
    auto blob = [&](int c, const std::optional<std::string>& v) {
      if (v) sqlite3_bind_blob(st, c, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    };
    text(5, r.de);
    text(6, r.da);
    text(7, r.ti);
    text(8, r.ts);
    text(9, r.ch);
    blob(10, r.fb);
    text(11, r.vc);
    auto text16 = [&](int c, const std::optional<std::u16string>& v) {
      if (v) {
        sqlite3_bind_text16(st, c, v->data(), static_cast<int>(v->size() * 2), SQLITE_TRANSIENT);
      }
    };
    text16(12, r.vg);
    text(13, r.cl);
    text16(14, r.dc);
    blob(15, r.bl);
    if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db);
  }
  sqlite3_exec(db, error.empty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return error;
}

std::vector<KRow> ReadStandinTable(const std::string& file, const std::string& name,
                                   std::string* error) {
  std::vector<KRow> rows;
  const std::string select = "SELECT " + std::string(kKColumns) + " FROM " + name + " ORDER BY ID";
  nds::testing::ReadSqliteRows(file, select, error, [&](sqlite3_stmt* st) {
    auto bytes = [&](int c) { return nds::testing::SqliteBytes(st, c); };
    auto present = [&](int c) { return sqlite3_column_type(st, c) != SQLITE_NULL; };
    KRow r;
    r.id = sqlite3_column_int(st, 0);
    if (present(1)) r.si = static_cast<int16_t>(sqlite3_column_int(st, 1));
    if (present(2)) r.bi = sqlite3_column_int64(st, 2);
    if (present(3)) r.db = sqlite3_column_double(st, 3);
    if (present(4)) {
      r.de = Plain(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
      if (!r.de) *error = "DE of row " + std::to_string(r.id) + " is no decimal";
    }
    r.da = bytes(5);
    r.ti = bytes(6);
    r.ts = bytes(7);
    r.ch = bytes(8);
    if (r.ch) r.ch = TrimBlanks(*r.ch);
    r.fb = bytes(9);
    r.vc = bytes(10);
    auto units = [&](int c) -> std::optional<std::u16string> {
      if (!present(c)) return std::nullopt;
      const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
      return std::u16string(data, static_cast<std::size_t>(sqlite3_column_bytes16(st, c)) / 2);
    };
    r.vg = units(11);
    r.cl = bytes(12);
    r.dc = units(13);
    r.bl = bytes(14);
    rows.push_back(std::move(r));
  });
  return rows;
}

std::string Kz4Store::Create(const std::string& location, uint8_t edition) {
  const auto ds = static_cast<uint8_t>(0x10 | edition);
  std::vector<mds::testing::TableSketch> tables = {Sketch(ds)};
  for (const nds::testing::LiteralTable& table : Kz4LimitTables()) {
    tables.push_back(nds::testing::LiteralTableSketch(ds, "K", table.name, table.columns));
  }
  return StoreTables::Create(location, {kContainer, std::move(tables)});
}

std::vector<KRow> Kz4Store::ReadAll(std::string* error) {
  std::vector<KRow> rows;
  ReadEach(0, error, [&](MDS_STBL_QUERY& q) {
    const MDS_RRS_COL* cols = q.head.columns;
    KRow row;
    std::memcpy(&row.id, cols[kId].value, sizeof row.id);
    row.si = nds::testing::FixedValue<int16_t>(cols[kSi]);
    row.bi = nds::testing::FixedValue<int64_t>(cols[kBi]);
    row.db = nds::testing::FixedValue<double>(cols[kDb]);
    auto text = [&](int c) {
      return std::string(reinterpret_cast<const char*>(cols[c].value), cols[c].valLen);
    };
    if (!IsNull(cols[kDe])) {
      row.de = Plain(text(kDe));
      if (!row.de) *error = "DE of row " + std::to_string(row.id) + " is no decimal: " + text(kDe);
    }
    if (!IsNull(cols[kDa])) row.da = DateOf(cols[kDa].value);
    if (!IsNull(cols[kTi])) row.ti = TimeOf(cols[kTi].value);
    if (!IsNull(cols[kTs])) row.ts = TimestampOf(cols[kTs].value);
    if (!IsNull(cols[kCh])) {
      // Padded with blanks across code pages, else left as the fetch wrote
      // it into the zeroed row.
      std::string ch = text(kCh);
      while (!ch.empty() && ch.back() == '\0') ch.pop_back();
      row.ch = TrimBlanks(std::move(ch));
    }
    if (!IsNull(cols[kFb])) row.fb = text(kFb);
    row.vc = nds::testing::VaryingValue(cols[kVc]);
    if (!IsNull(cols[kVg])) {
      uint16_t n = 0;  // bytes
      std::memcpy(&n, cols[kVg].value, 2);
      row.vg = std::u16string(n / 2, u'\0');
      std::memcpy(row.vg->data(), cols[kVg].value + 2, n / 2 * 2);
    }
    row.cl = nds::testing::LobValue(cols[kCl], error);
    if (const auto bytes = nds::testing::LobValue(cols[kDc], error)) {
      row.dc = std::u16string(bytes->size() / 2, u'\0');
      std::memcpy(row.dc->data(), bytes->data(), bytes->size() / 2 * 2);
    }
    row.bl = nds::testing::LobValue(cols[kBl], error);
    rows.push_back(std::move(row));
  });
  std::sort(rows.begin(), rows.end(), [](const KRow& a, const KRow& b) { return a.id < b.id; });
  return rows;
}

}  // namespace nds::kz4cli::testing
