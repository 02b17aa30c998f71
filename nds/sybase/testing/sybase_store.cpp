#include "nds/sybase/testing/sybase_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "mds/convert/dec_image.h"
#include "mds/convert/dtm_day.h"
#include "mds/testing/table_input.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/testing/row_values.h"
#include "spi/feedback_testing.h"

namespace nds::sybase::testing {
namespace {

using nds::testing::IsNull;

constexpr char kContainer[] = "SYB";
constexpr uint8_t kDsSybase = 0x14;  // category 1, type 4
enum Column { kId, kVc, kUv, kCh, kAmt, kMny, kBt, kDt, kSdt, kNum, kSmn, kTm, kTx, kIm };

mds::testing::TableSketch Sketch(TableShape shape = TableShape()) {
  using mds::testing::ColumnSketch;
  const uint32_t idOptions = shape.identityKey ? MDS_COLOPT_IDENTITY : 0;
  mds::testing::TableSketch sketch =
      mds::testing::Table("dbo", "T",
                          {ColumnSketch{"ID", "INT", 0, idOptions},
                           ColumnSketch{"VC", "VARCHAR", 255, 0x1},
                           ColumnSketch{"UV", "UNIVARCHAR", 100, 0x1},
                           ColumnSketch{"CH", "CHAR", 10, 0x1},
                           ColumnSketch{"AMT", "NUMERIC", 0, 0x1, 12, 2},
                           ColumnSketch{"MNY", "MONEY", 0, 0x1},
                           ColumnSketch{"BT", "BIT"},
                           ColumnSketch{"DT", "DATETIME", 0, 0x1},
                           ColumnSketch{"SDT", "SMALLDATETIME", 0, 0x1},
                           ColumnSketch{"NUM", "NUMERIC", 0, 0x1, 31, 10},
                           ColumnSketch{"SMN", "SMALLMONEY", 0, 0x1},
                           ColumnSketch{"TM", "TIME", 0, 0x1},
                           ColumnSketch{"TX", "TEXT", 0, 0x1},
                           ColumnSketch{"IM", "IMAGE", 0, 0x1}});
  if (!shape.lobs) sketch.columns.resize(kTx);
  sketch.ds = kDsSybase;
  sketch.key = mds::testing::KeySketch{"PK_T", {1}, 0x2};
  return sketch;
}

// A LOB's length and a checksum of its bytes.
std::string Digest(const std::string& bytes) {
  uint64_t sum = 1469598103934665603ull;
  for (unsigned char b : bytes) sum = (sum ^ b) * 1099511628211ull;
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016" PRIx64, bytes.size(), sum);
  return text;
}

// A time of day in 1/300 seconds as "hh:mm:ss.mmm".
std::string TimeOfTicks(int64_t ticks, bool small) {
  const int64_t seconds = ticks / 300;
  const int64_t millis = (ticks % 300 * 10 + 1) / 3;
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                small ? 0 : static_cast<int>(millis));
  return text;
}

std::string Ticks(int64_t day, int64_t ticks, bool small) {
  const auto date = mds::convert::DateOfDay(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d ", static_cast<int>(date.year), date.month,
                date.day);
  return text + TimeOfTicks(ticks, small);
}

// A money image's count of ten-thousandths as decimal text.
std::string MoneyText(int64_t count) {
  const uint64_t magnitude =
      count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%04" PRIu64, count < 0 ? "-" : "",
                magnitude / 10000, magnitude % 10000);
  return text;
}

// A number's text as SQLite prints it: no trailing fraction zeros.
std::string Trimmed(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  const std::size_t digits = text.front() == '-' ? 1 : 0;
  if (digits < text.size() && text[digits] == '.') text.insert(digits, 1, '0');
  if (text == "-0" || text.empty()) text = "0";
  return text;
}

}  // namespace

std::string SybaseStore::Create(const std::string& location, TableShape shape) {
  return StoreTables::Create(location, {kContainer, {Sketch(shape)}});
}

std::vector<std::string> SybaseStore::Rows(std::string* error) {
  std::vector<std::pair<int32_t, std::string>> rows;
  ReadEach(0, error, [&](MDS_STBL_QUERY& q) {
    const MDS_RRS_COL* cols = q.head.columns;
    auto i32 = [&](int c) {
      int32_t v;
      std::memcpy(&v, cols[c].value, 4);
      return v;
    };
    std::string row = std::to_string(i32(kId));
    auto add = [&](int c, auto text) {
      row += '|';
      row += IsNull(cols[c]) ? std::string("NULL") : text();
    };
    add(kVc, [&] { return *nds::testing::VaryingValue(cols[kVc]); });
    add(kUv, [&] {
      uint16_t n;
      std::memcpy(&n, cols[kUv].value, 2);
      return nds::testing::Utf8OfUtf16Le(cols[kUv].value + 2, n);
    });
    add(kCh, [&] { return std::string(reinterpret_cast<const char*>(cols[kCh].value), 10); });
    auto decimal = [&](int c) {
      char text[64];
      MDS_FEEDBACK dfb = spi::testing::NewFeedback();
      if (mds::convert::ImageToDecText(text, sizeof text, cols[c].value,
                                       MDS_DECTXT_MINUS | MDS_DECTXT_POINT, &dfb) != 0) {
        return std::string("bad decimal");
      }
      return Trimmed(text);
    };
    add(kAmt, [&] { return decimal(kAmt); });
    add(kMny, [&] {
      int32_t high;
      uint32_t low;
      std::memcpy(&high, cols[kMny].value, 4);
      std::memcpy(&low, cols[kMny].value + 4, 4);
      return Trimmed(MoneyText(static_cast<int64_t>(
          static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low)));
    });
    row += '|' + std::to_string(cols[kBt].value[0]);
    add(kDt, [&] { return Ticks(i32(kDt), [&] {
      int32_t t;
      std::memcpy(&t, cols[kDt].value + 4, 4);
      return t;
    }(), false); });
    add(kSdt, [&] {
      uint16_t day, minutes;
      std::memcpy(&day, cols[kSdt].value, 2);
      std::memcpy(&minutes, cols[kSdt].value + 2, 2);
      return Ticks(day, int64_t{minutes} * 60 * 300, true);
    });
    add(kNum, [&] { return decimal(kNum); });
    add(kSmn, [&] { return Trimmed(MoneyText(i32(kSmn))); });
    add(kTm, [&] { return TimeOfTicks(i32(kTm), false); });
    for (int c : {kTx, kIm}) {
      if (c >= q.head.table->vcolCnt) {
        row += "|NULL";
        continue;
      }
      add(c, [&] { return Digest(*nds::testing::LobValue(cols[c], error)); });
    }
    rows.emplace_back(i32(kId), std::move(row));
  });
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& [id, row] : rows) out.push_back(std::move(row));
  return out;
}

namespace {

void DigestFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const std::string digest = Digest(std::string(
      bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text(context, digest.c_str(), -1, SQLITE_TRANSIENT);
}

// A number as the file holds it (exact text, or a SQLite number of a
// table made without the client) in the rows' form: Trimmed.
void PlainFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::string plain =
      Trimmed(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  sqlite3_result_text(context, plain.c_str(), -1, SQLITE_TRANSIENT);
}

}  // namespace

namespace {

using nds::testing::Pattern;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

std::string TwinTable() {
  return "create table \"dbo.T\" (ID int primary key, VC varchar(255), UV univarchar(100),"
         " CH char(10),"
         " AMT numeric(12,2), MNY money, BT bit not null, DT datetime, SDT smalldatetime,"
         " NUM numeric(31,10), SMN smallmoney, TM time, TX text, IM image);";
}

std::string TwinRows(int rows) {
  std::string sql =
      "insert into \"dbo.T\" values (1, null, null, null, null, null, 0, null, null, null, null,"
      " null, null, null);";
  const std::size_t sizes[] = {0, 32704, 32705, std::size_t{1} << 20};
  for (int id = 2; id <= rows; ++id) {
    const std::size_t lob = id - 2 < 4 ? sizes[id - 2] : static_cast<std::size_t>(id);
    const std::string vc =
        id == 2 ? std::string(255, 'v') : id == 3 ? std::string() : "row " + std::to_string(id);
    const std::string amount =
        id == 2 ? "9999999999.99" : id == 3 ? "-0.05" : std::to_string(id) + ".25";
    // UNIVARCHAR at its maximum (100 characters, some of two and three
    // UTF-8 bytes), empty, and short.
    const std::string uv = id == 2   ? std::string(98, 'u') + "\xC3\xA9\xE4\xB8\xAD"
                           : id == 3 ? std::string()
                                     : "n\xC3\xA9" + std::to_string(id);
    // The exact numbers and the time at both ends of their ranges, then
    // ordinary values; every digit of NUMERIC(31,10) counts.
    const std::string money = id == 2 ? "922337203685477.5807" : id == 3 ? "-922337203685477.5808"
                                                                         : "1234.5678";
    const std::string number = id == 2   ? "999999999999999999999.9999999999"
                               : id == 3 ? "-123456789012345678901.1234567891"
                                         : std::to_string(id) + ".0000000001";
    const std::string small_money = id == 2 ? "214748.3647" : id == 3 ? "-214748.3648" : "0.25";
    const std::string time = id == 2 ? "23:59:59.997" : id == 3 ? "00:00:00.000" : "12:34:56.000";
    sql += "insert into \"dbo.T\" values (" + std::to_string(id) + ", '" + vc + "', '" + uv +
           "', '" + (id == 2 ? "abcdefghij" : "ab        ") + "', " + amount + ", " + money + ", " +
           std::to_string(id % 2) +
           ", '2024-06-30 13:45:10.003', '2024-06-30 13:45:00.000', " + number + ", " +
           small_money + ", '" + time + "', '" + Pattern(lob, id, true) + "', x'" +
           Hex(Pattern(lob, id, false)) + "');";
  }
  return sql;
}

std::string TwinDirectory() {
  std::string directory = nds::standin::testing::StandinScratch::StandardDirectory();
  const std::string unlogged = "db2 db2.sqlite none";
  directory.replace(directory.find(unlogged), unlogged.size(), "db2 db2.sqlite logged");
  return directory;
}

std::vector<std::string> ThroughTheStore(std::vector<std::string> rows) {
  const std::string empty = "|" + Digest("");
  for (std::string& row : rows) {
    for (std::size_t at; (at = row.find(empty)) != std::string::npos;) {
      row.replace(at, empty.size(), "|NULL");
    }
  }
  return rows;
}

std::vector<std::string> FileRows(const std::string& path, const std::string& table,
                                  std::string* error) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error = "open " + path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_create_function(db, "digest", 1, SQLITE_UTF8, nullptr, &DigestFunction, nullptr,
                          nullptr);
  sqlite3_create_function(db, "plain", 1, SQLITE_UTF8, nullptr, &PlainFunction, nullptr, nullptr);
  const std::string sql =
      "select ID || '|' || ifnull(VC, 'NULL') || '|' || ifnull(UV, 'NULL') || '|' || "
      "ifnull(CH, 'NULL') || '|' || "
      "ifnull(plain(AMT), 'NULL') || '|' || ifnull(plain(MNY), 'NULL') || '|' || BT || '|' || "
      "ifnull(DT, 'NULL') || '|' || ifnull(SDT, 'NULL') || '|' || "
      "ifnull(plain(NUM), 'NULL') || '|' || ifnull(plain(SMN), 'NULL') || '|' || "
      "ifnull(TM, 'NULL') || '|' || "
      "ifnull(digest(TX), 'NULL') || '|' || ifnull(digest(IM), 'NULL') from \"" + table +
      "\" order by ID";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

}  // namespace nds::sybase::testing
