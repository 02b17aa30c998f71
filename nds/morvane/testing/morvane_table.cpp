#include "nds/morvane/testing/morvane_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "mds/convert/img_cvt.h"
#include "mds/testing/table_input.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "spi/feedback_testing.h"

namespace nds::morvane::testing {
namespace {

using nds::testing::Failed;
using nds::testing::IsNull;
using nds::testing::Pattern;
using nds::testing::Show;
using nds::testing::TrimBlanks;

constexpr char kContainer[] = "MTAB";
constexpr uint8_t kDsMorvane = 0x16;  // category 1, type 6
// Indexes the store's result columns in `ReadAll` and `ValueText`. The order has to match the
// column order of `Sketch`, ID first.
enum Column { kId, kI8, kVc, kLv, kCh, kBo, kTx, kBy, kCl, kBl, kDe, kMo, kDa, kDt, kIv, kColumns };
constexpr int32_t kCharLength = 255;
constexpr int32_t kLvarcharLength = 31700;

mds::testing::TableSketch Sketch() {
  using mds::testing::ColumnSketch;
  // Every column after ID carries 0x1. DECIMAL and MONEY take precision 16 with scales 4 and 2.
  mds::testing::TableSketch sketch =
      mds::testing::Table("M", "MTAB",
                          {ColumnSketch{"ID", "SERIAL"}, ColumnSketch{"I8", "INT8", 0, 0x1},
                           ColumnSketch{"VC", "VARCHAR", 255, 0x1},
                           ColumnSketch{"LV", "LVARCHAR", kLvarcharLength, 0x1},
                           ColumnSketch{"CH", "CHAR", kCharLength, 0x1},
                           ColumnSketch{"BO", "BOOLEAN", 0, 0x1}, ColumnSketch{"TX", "TEXT", 0, 0x1},
                           ColumnSketch{"BY", "BYTE", 0, 0x1}, ColumnSketch{"CL", "CLOB", 0, 0x1},
                           ColumnSketch{"BL", "BLOB", 0, 0x1},
                           ColumnSketch{"DE", "DECIMAL", 0, 0x1, 16, 4},
                           ColumnSketch{"MO", "MONEY", 0, 0x1, 16, 2},
                           ColumnSketch{"DA", "DATE", 0, 0x1},
                           // YEAR TO FRACTION(3): start 0, end 0x0C, 3 fraction digits
                           ColumnSketch{"DT", "DATETIME YEAR TO FRACTION", 0, 0x1, 0x0C, 3},
                           // DAY(3) TO SECOND: leading precision 3, start DAY, end SECOND
                           ColumnSketch{"IV", "INTERVAL DAY TO SECOND", 0, 0x1, 0x4A, 0x30}});
  sketch.ds = kDsMorvane;
  sketch.key = mds::testing::KeySketch{"PK_MTAB", {1}};
  return sketch;
}

}  // namespace

std::string DescribeDifference(const std::vector<MRow>& expected, const std::vector<MRow>& actual) {
  // Reports, for each differing row, only the columns that differ. BOOLEAN gets no values in the
  // message.
  return nds::testing::DescribeRows(expected, actual, [](std::ostream& out, const MRow& e,
                                                          const MRow& a) {
    out << "row " << e.id << " (found " << a.id << "):";
    if (e.i8 != a.i8) {
      out << " I8 " << (e.i8 ? std::to_string(*e.i8) : "NULL") << " vs "
          << (a.i8 ? std::to_string(*a.i8) : "NULL");
    }
    if (e.vc != a.vc) out << " VC " << Show(e.vc) << " vs " << Show(a.vc);
    if (e.lv != a.lv) out << " LV " << Show(e.lv) << " vs " << Show(a.lv);
    if (e.ch != a.ch) out << " CH " << Show(e.ch) << " vs " << Show(a.ch);
    if (e.bo != a.bo) out << " BO differs";
    if (e.tx != a.tx) out << " TX " << Show(e.tx) << " vs " << Show(a.tx);
    if (e.by != a.by) out << " BY " << Show(e.by) << " vs " << Show(a.by);
    if (e.cl != a.cl) out << " CL " << Show(e.cl) << " vs " << Show(a.cl);
    if (e.bl != a.bl) out << " BL " << Show(e.bl) << " vs " << Show(a.bl);
    if (e.de != a.de) out << " DE " << Show(e.de) << " vs " << Show(a.de);
    if (e.mo != a.mo) out << " MO " << Show(e.mo) << " vs " << Show(a.mo);
    if (e.da != a.da) out << " DA " << Show(e.da) << " vs " << Show(a.da);
    if (e.dt != a.dt) out << " DT " << Show(e.dt) << " vs " << Show(a.dt);
    if (e.iv != a.iv) out << " IV " << Show(e.iv) << " vs " << Show(a.iv);
  });
}

// The five fixed rows are returned even when `count` is below 6. Row 1 is NULL in every column but
// ID, and rows 2 to 5 hold the extremes and the LOB sizes around 32704 and 1 MiB.
std::vector<MRow> MRows(int32_t count) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr int64_t kInt8Max = INT64_MAX;
  // DECIMAL, MONEY, DATE, DATETIME and INTERVAL: the largest values, the
  // smallest, zero (and the day before 1900), the smallest steps.
  std::vector<MRow> rows = {
      {1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
      {2, kInt8Max, Pattern(255, 1, true), Pattern(kLvarcharLength, 2, true), Pattern(kCharLength, 3, true),
       true, "", "", "", "", "999999999999.9999", "99999999999999.99", "9999-12-31",
       "9999-12-31 23:59:59.999", "999 23:59:59"},
      {3, -kInt8Max, "", "", "", false, Pattern(32704, 4, true), Pattern(32704, 5, false),
       Pattern(32704, 6, true), Pattern(32704, 7, false), "-999999999999.9999",
       "-99999999999999.99", "0001-01-01", "0001-01-01 00:00:00.000", "-999 23:59:59"},
      {4, 0, "four", "vier", "quatre", true, Pattern(32705, 8, true), Pattern(32705, 9, false),
       Pattern(32705, 10, true), Pattern(32705, 11, false), "0", "0", "1899-12-31",
       "1899-12-31 23:59:59.001", "0 00:00:00"},
      {5, -5, "five", "f", "c", false, Pattern(kMiB, 12, true), Pattern(kMiB, 13, false),
       Pattern(kMiB, 14, true), Pattern(kMiB, 15, false), "-0.0001", "0.01", "2024-02-29",
       "2024-02-29 13:45:10.123", "-5 10:11:12"},
  };
  // Generated rows keep every value distinct per ID. For ID 6, I8 is 6000018, the DATE has month 7
  // and day 7, the time part is 06:06:00.006, DE is "6.25" and MO is "-6.5".
  for (int32_t id = 6; id <= count; ++id) {
    const std::string n = std::to_string(id);
    char date[16], stamp[32];
    std::snprintf(date, sizeof date, "2000-%02d-%02d", 1 + id % 12, 1 + id % 28);
    std::snprintf(stamp, sizeof stamp, "2026-12-15 %02d:%02d:%02d.%03d", id % 24, id % 60,
                  (id / 60) % 60, id % 1000);
    // BYTE and BLOB of up to 250 bytes: a long run of rows stays small.
    const auto bytes = static_cast<std::size_t>(id % 251);
    rows.push_back({id, id * 1000003LL, "row " + n, "lv " + n, "ch " + n, id % 2 == 0, "t" + n,
                    Pattern(bytes, 16, false), "c" + n, Pattern(bytes, 17, false), n + ".25",
                    "-" + n + ".5", date, stamp, std::to_string(id % 1000) + " 01:02:03"});
  }
  return rows;
}

// Returns an empty string on success, or the first error message. After an error the remaining
// rows are skipped and the transaction is rolled back.
std::string MakeStandinTable(const std::string& file, const std::string& name,
                             const std::vector<MRow>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return "open " + file;
  std::string error;
  const std::string create =
      "CREATE TABLE " + name +
      " (ID SERIAL PRIMARY KEY, I8 INT8, VC VARCHAR(255), LV LVARCHAR(31700), CH CHAR(255),"
      " BO BOOLEAN, TX TEXT, BY BYTE, CL CLOB, BL BLOB,"
      // Text affinity keeps every digit: a numeric one would round a
      // 16-digit DECIMAL to a double.
      " DE TEXT, MO TEXT, DA TEXT, DT TEXT, IV TEXT)";
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  }
  sqlite3_stmt* st = nullptr;
  const std::string insert = "INSERT INTO " + name + " VALUES (" + kMMarkers + ")";
  if (error.empty() && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  }
  // Wrapping all inserts in one transaction means the table is either filled completely or left
  // empty.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const MRow& r : rows) {
    if (!error.empty()) break;
    sqlite3_reset(st);
    // After clearing, a parameter that is not bound below stays NULL, which is how an empty
    // optional is stored as NULL.
    sqlite3_clear_bindings(st);
    sqlite3_bind_int(st, 1, r.id);
    if (r.i8) sqlite3_bind_int64(st, 2, *r.i8);
    int column = 3;
    for (const auto* text : {&r.vc, &r.lv, &r.ch}) {
      if (*text) sqlite3_bind_text(st, column, (*text)->data(), static_cast<int>((*text)->size()), SQLITE_TRANSIENT);
      ++column;
    }
    if (r.bo) sqlite3_bind_int(st, 6, *r.bo ? 1 : 0);
    column = 7;
    for (const auto* lob : {&r.tx, &r.by, &r.cl, &r.bl}) {
      if (*lob) {
        // TX (7) and CL (9) are bound as text, BY (8) and BL (10) as blobs. The counter then
        // continues at 11 for DE through IV.
        if (column == 7 || column == 9) {
          sqlite3_bind_text(st, column, (*lob)->data(), static_cast<int>((*lob)->size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_blob(st, column, (*lob)->data(), static_cast<int>((*lob)->size()), SQLITE_TRANSIENT);
        }
      }
      ++column;
    }
    for (const auto* text : {&r.de, &r.mo, &r.da, &r.dt, &r.iv}) {
      if (*text) sqlite3_bind_text(st, column, (*text)->data(), static_cast<int>((*text)->size()), SQLITE_TRANSIENT);
      ++column;
    }
    if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db);
  }
  sqlite3_exec(db, error.empty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return error;
}

std::vector<MRow> ReadStandinTable(const std::string& file, const std::string& name,
                                   std::string* error) {
  std::vector<MRow> rows;
  // Column positions 0 to 14 below follow the order of `kMColumns`. ORDER BY ID gives the same
  // order as `MRows`.
  const std::string select = "SELECT " + std::string(kMColumns) + " FROM " + name + " ORDER BY ID";
  nds::testing::ReadSqliteRows(file, select, error, [&](sqlite3_stmt* st) {
    auto bytes = [&](int c) { return nds::testing::SqliteBytes(st, c); };
    MRow r;
    r.id = sqlite3_column_int(st, 0);
    if (sqlite3_column_type(st, 1) != SQLITE_NULL) r.i8 = sqlite3_column_int64(st, 1);
    r.vc = bytes(2);
    r.lv = bytes(3);
    r.ch = bytes(4);
    // CH passes through `TrimBlanks` here as it does in `ReadAll`, so CHAR values from both reads
    // come out in the same form.
    if (r.ch) r.ch = TrimBlanks(*r.ch);
    if (sqlite3_column_type(st, 5) != SQLITE_NULL) r.bo = sqlite3_column_int(st, 5) != 0;
    r.tx = bytes(6);
    r.by = bytes(7);
    r.cl = bytes(8);
    r.bl = bytes(9);
    r.de = bytes(10);
    r.mo = bytes(11);
    r.da = bytes(12);
    r.dt = bytes(13);
    r.iv = bytes(14);
    rows.push_back(std::move(r));
  });
  return rows;
}

// Returns the text length, or 0 when the column is not a decimal or time column or the conversion
// fails. The caller reads 0 as failure.
std::size_t ValueText(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, int column,
                      std::span<char, kMValueText> out, MDS_FEEDBACK* fb) {
  MDS_HOST_DECIMAL decimal{};
  MDS_HOST_TIMESTAMP stamp{};
  MDS_HOST_INTERVAL interval{};
  void* value = nullptr;
  uint16_t length = 0;
  uint8_t adt = 0;
  switch (column) {
    case kDe:
    case kMo:
      value = &decimal;
      length = sizeof decimal;
      adt = MDS_ADT_HOST_DECIMAL;
      break;
    case kDa:
    case kDt:
      value = &stamp;
      length = sizeof stamp;
      adt = column == kDa ? MDS_ADT_HOST_DATE : MDS_ADT_HOST_TIMESTAMP;
      break;
    case kIv:
      value = &interval;
      length = sizeof interval;
      adt = MDS_ADT_HOST_DT_INTERVAL;
      break;
    default:
      return 0;
  }
  if (nds::testing::ToHostImage(hdl, table, col, adt, value, length, fb) != 0) return 0;
  int n = 0;
  switch (column) {
    case kDe:
    case kMo: {
      // Sign, big-endian magnitude, scale: 16 digits fit 64 bits. The
      // digits right of the point without their trailing zeros.
      uint64_t magnitude = 0;
      // The magnitude is built from big-endian bytes. For example, a magnitude of 1 with scale 4
      // gives digits "1" and count 1. The fraction positions are then -3, -2, -1 and 0, which
      // gives "0001". The integer part is empty, so "0" is printed, and sign 0 adds "-", giving
      // "-0.0001". Trailing zeros are dropped, so 125000 with scale 4 prints "12.5".
      for (int i = 0; i < decimal.magLen; ++i) magnitude = magnitude * 256 + decimal.magnitude[i];
      char digits[24];
      const int count = std::snprintf(digits, sizeof digits, "%llu",
                                      static_cast<unsigned long long>(magnitude));
      const int scale = std::clamp<int>(decimal.scale, 0, 20);
      char fraction[24];
      for (int i = 0; i < scale; ++i) {
        const int from = count - scale + i;
        fraction[i] = from >= 0 ? digits[from] : '0';
      }
      int kept = scale;
      while (kept > 0 && fraction[kept - 1] == '0') --kept;
      n = std::snprintf(out.data(), out.size(), "%s%.*s%s%s%.*s",
                        magnitude != 0 && decimal.sign == 0 ? "-" : "",
                        std::max(count - scale, 0), digits, count > scale ? "" : "0",
                        kept > 0 ? "." : "", kept, fraction);
      break;
    }
    case kDa:
      n = std::snprintf(out.data(), out.size(), "%04d-%02d-%02d", stamp.year, stamp.month,
                        stamp.day);
      break;
    case kDt: {
      int32_t nanos = 0;
      // The fraction bytes hold nanoseconds, and dividing by 1000000 leaves milliseconds. For
      // example, 123000000 prints ".123".
      std::memcpy(&nanos, stamp.fraction, sizeof nanos);
      n = std::snprintf(out.data(), out.size(), "%04d-%02d-%02d %02d:%02d:%02d.%03d", stamp.year,
                        stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                        nanos / 1000000);
      break;
    }
    default:
      // Sign 0 prints a leading "-", as in "-5 10:11:12".
      n = std::snprintf(out.data(), out.size(), "%s%d %02d:%02d:%02d",
                        interval.sign == 0 ? "-" : "", interval.days, interval.hours,
                        interval.minutes, interval.seconds);
      break;
  }
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string MorvaneStore::Create(const std::string& location) {
  // Creates one container holding just the table of `Sketch`.
  return StoreTables::Create(location, {kContainer, {Sketch()}});
}

std::vector<MRow> MorvaneStore::ReadAll(std::string* error) {
  std::vector<MRow> rows;
  ReadEach(0, error, [&](MDS_STBL_QUERY& q) {
    const MDS_RRS_COL* cols = q.head.columns;
    MRow row;
    std::memcpy(&row.id, cols[kId].value, sizeof row.id);
    row.i8 = nds::testing::FixedValue<int64_t>(cols[kI8]);
    row.vc = nds::testing::VaryingValue(cols[kVc]);
    row.lv = nds::testing::VaryingValue(cols[kLv]);
    if (!IsNull(cols[kCh])) {
      // Besides blank trimming, trailing NUL bytes are dropped from the CHAR image.
      row.ch = TrimBlanks(
          std::string(reinterpret_cast<const char*>(cols[kCh].value), cols[kCh].valLen));
      while (!row.ch->empty() && row.ch->back() == '\0') row.ch->pop_back();
    }
    if (!IsNull(cols[kBo])) row.bo = cols[kBo].value[0] != 0;
    row.tx = nds::testing::LobValue(cols[kTx], error);
    row.by = nds::testing::LobValue(cols[kBy], error);
    row.cl = nds::testing::LobValue(cols[kCl], error);
    row.bl = nds::testing::LobValue(cols[kBl], error);
    for (auto [column, value] : {std::pair{kDe, &row.de}, std::pair{kMo, &row.mo},
                                 std::pair{kDa, &row.da}, std::pair{kDt, &row.dt},
                                 std::pair{kIv, &row.iv}}) {
      MDS_RRS_COL& col = q.head.columns[column];
      if (IsNull(col)) continue;
      char text[kMValueText];
      MDS_FEEDBACK cvtFb = spi::testing::NewFeedback();
      const std::size_t n = ValueText(instance(), q.head.table, &col, column, text, &cvtFb);
      // A failed conversion records the error but still stores the value as an empty string, so
      // the row differs visibly from the expected one.
      if (n == 0) *error = Failed("Mds_ImgCvt", cvtFb.RCode, cvtFb);
      *value = std::string(text, n);
    }
    rows.push_back(std::move(row));
  });
  // Sorted by ID so the result lines up with `MRows` and `ReadStandinTable`.
  std::sort(rows.begin(), rows.end(), [](const MRow& a, const MRow& b) { return a.id < b.id; });
  return rows;
}

}  // namespace nds::morvane::testing
