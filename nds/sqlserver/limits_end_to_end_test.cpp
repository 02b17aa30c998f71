// libkyoc1503.so loaded as a bridge loads it, under the generic driver
// profile, moving one store column of each integer, real, BIT and date
// type (and SYSNAME at its full length) between the real store and
// SQLite's and PostgreSQL's drivers, from sources of the column's kind
// and of others (a numeric, a text, a timestamp): the values at both ends
// of the type's range cross copy, return and transfer unchanged; a value
// past either end, a text that is no number and a date of another length
// fail the copy and the transfer with 1021 naming the column, and neither
// the store nor the target keeps a row of the move. Each side is read by
// a reader of its own: the store's query, SQLite's C API, libpq.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "mds/testing/table_input.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlserver_end_to_end.h"
#include "nds/testing/wide_table.h"

namespace nds::testing {
namespace {

// How a value is written in SQL (kBinary: hex digits in a binary
// literal; any other as it stands) and read back as text.
enum class Kind { kInteger, kReal, kDouble, kBinary, kText };

struct Value {
  std::string sql;    // its literal (hex digits for kBinary)
  std::string image;  // the store's bytes of it
  std::string shown;  // what a database holds, read as text
};

struct Beyond {
  std::string sql;
  const char* reason;  // of the 1021 item
  // What a move from PostgreSQL answers where its driver refuses the
  // value itself, in a diagnostic that names no column (0: it does not).
  int32_t pgRefusal = 0;
};

struct TypeCase {
  const char* type;    // the store column's, SQL Server's name
  uint8_t adt;
  Kind kind;
  const char* pgType;  // of the tables on PostgreSQL; SQLite's take any value
  std::vector<Value> limits;  // none where the source holds no value of the type
  std::vector<Beyond> beyond;
};

template <typename T>
std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string Hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}
// A date as sent: the store's bytes in the server's order.
Value Date(const std::string& sentHex) {
  std::string image = Hex(sentHex);
  std::reverse(image.begin(), image.end());
  return {sentHex, image, sentHex};
}
// The hex digits of a DATETIME (days since 1900-01-01, 1/300 s since
// midnight) or a SMALLDATETIME (days, minutes) as sent.
std::string SentHex(const std::string& image) {
  std::string hex;
  for (auto at = image.rbegin(); at != image.rend(); ++at) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(*at));
    hex += digits;
  }
  return hex;
}
std::string Datetime(int32_t days, uint32_t ticks) { return SentHex(Bytes(days) + Bytes(ticks)); }
std::string SmallDatetime(uint16_t days, uint16_t minutes) {
  return SentHex(Bytes(days) + Bytes(minutes));
}

// Each database writes a float in its own digits: the value's shortest
// exact text compares them.
template <typename Float>
std::string Shortest(Float value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
Value Real(const char* sql, float value) { return {sql, Bytes(value), Shortest(value)}; }
Value Double(const char* sql, double value) { return {sql, Bytes(value), Shortest(value)}; }
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kSysname = [] {
  std::string s = "s";
  while (s.size() < 128) s += static_cast<char>('a' + s.size() % 26);
  return s;
}();
std::string Utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

const TypeCase kTypes[] = {
    {"TINYINT", 1, Kind::kInteger, "NUMERIC(30,0)",
     {{"0", Bytes<uint8_t>(0), "0"}, {"255", Bytes<uint8_t>(255), "255"}},
     {{"-1", "OVERFLOW"}, {"256", "OVERFLOW"}}},
    {"SMALLINT", 2, Kind::kInteger, "NUMERIC(30,0)",
     {{"-32768", Bytes<int16_t>(-32768), "-32768"}, {"32767", Bytes<int16_t>(32767), "32767"}},
     {{"-32769", "OVERFLOW"}, {"32768", "OVERFLOW"}}},
    {"USMALLINT", 2, Kind::kInteger, "NUMERIC(30,0)",
     {{"0", Bytes<uint16_t>(0), "0"}, {"65535", Bytes<uint16_t>(65535), "65535"}},
     {{"-1", "OVERFLOW"}, {"65536", "OVERFLOW"}}},
    {"INTEGER", 3, Kind::kInteger, "NUMERIC(30,0)",
     {{"-2147483648", Bytes<int32_t>(INT32_MIN), "-2147483648"},
      {"2147483647", Bytes<int32_t>(INT32_MAX), "2147483647"}},
     {{"-2147483649", "OVERFLOW"}, {"2147483648", "OVERFLOW"}}},
    {"UINTEGER", 3, Kind::kInteger, "NUMERIC(30,0)",
     {{"0", Bytes<uint32_t>(0), "0"}, {"4294967295", Bytes<uint32_t>(UINT32_MAX), "4294967295"}},
     {{"-1", "OVERFLOW"}, {"4294967296", "OVERFLOW"}}},
    {"BIGINT", 4, Kind::kInteger, "NUMERIC(30,0)",
     {{"-9223372036854775808", Bytes<int64_t>(INT64_MIN), "-9223372036854775808"},
      {"9223372036854775807", Bytes<int64_t>(INT64_MAX), "9223372036854775807"}},
     {{"'-9223372036854775809'", "OVERFLOW"}, {"'9223372036854775808'", "OVERFLOW"}}},
    // Past a signed 64-bit value SQLite keeps a number exactly only as text.
    {"UBIGINT", 4, Kind::kInteger, "NUMERIC(30,0)",
     {{"0", Bytes<uint64_t>(0), "0"},
      {"'9223372036854775808'", Bytes<uint64_t>(uint64_t{1} << 63), "9223372036854775808"},
      {"'18446744073709551615'", Bytes<uint64_t>(UINT64_MAX), "18446744073709551615"}},
     {{"-1", "OVERFLOW"}, {"'18446744073709551616'", "OVERFLOW"}}},
    // A text: the number it spells, or none.
    {"INTEGER", 3, Kind::kInteger, "TEXT",
     {{"'-2147483648'", Bytes<int32_t>(INT32_MIN), "-2147483648"},
      {"'2147483647'", Bytes<int32_t>(INT32_MAX), "2147483647"}},
     {{"'abc'", "NOT_NUMERIC"},
      // Longer than any number's text: the start shows 0 and 1.
      {"'" + std::string(400, '0') + "1'", "OVERFLOW"},
      {"'1." + std::string(400, '0') + "e+50'", "OVERFLOW"}}},
    {"REAL", 11, Kind::kReal, "DOUBLE PRECISION",
     {Real("-3.4028234663852886e38", -FLT_MAX), Real("1.1754943508222875e-38", FLT_MIN),
      Real("3.4028234663852886e38", FLT_MAX)},
     {{"-1e300", "OVERFLOW"}, {"1e300", "OVERFLOW"}}},
    {"REAL", 11, Kind::kReal, "REAL",
     {Real("-3.4028235e38", -FLT_MAX), Real("1e-45", std::numeric_limits<float>::denorm_min()),
      Real("1e-40", 1e-40f), Real("1.17549435e-38", FLT_MIN), Real("0.1", 0.1f),
      Real("3.4028235e38", FLT_MAX), Real("'-Infinity'", -std::numeric_limits<float>::infinity())},
     {}},
    // The texts of the values, which SQLite keeps as they are; SQLite's
    // driver writes a stored REAL in 15 digits, which the last value has.
    {"FLOAT", 12, Kind::kDouble, "DOUBLE PRECISION",
     {Double("'-1.7976931348623157e308'", -DBL_MAX),
      Double("'-5e-324'", -std::numeric_limits<double>::denorm_min()),
      Double("'2.2250738585072014e-308'", DBL_MIN), Double("'0.1'", 0.1),
      Double("'1.7976931348623157e308'", DBL_MAX), Double("'Infinity'", kInf),
      Double("'-Infinity'", -kInf), Double("1.79769313486231e308", 1.79769313486231e308)},
     {}},
    // PostgreSQL writes the largest double as a numeric in 309 digits.
    {"FLOAT", 12, Kind::kDouble, "NUMERIC",
     {Double("'-1.7976931348623157e308'", -DBL_MAX), Double("'0.1'", 0.1),
      Double("'1.7976931348623157e308'", DBL_MAX)},
     {{"'-1e309'", "OVERFLOW"}, {"'1e309'", "OVERFLOW"}}},
    {"BIT", 51, Kind::kInteger, "SMALLINT",
     {{"0", Bytes<uint8_t>(0), "0"}, {"1", Bytes<uint8_t>(1), "1"}},
     {{"-1", "OVERFLOW"}, {"2", "OVERFLOW"}}},
    // 1753-01-01 00:00 and 9999-12-31 23:59:59.997 (days since 1900,
    // 1/300 s); 1900-01-01 00:00 and 2079-06-06 23:59 (days, minutes),
    // whose days take every value of their 16 bits.
    {"DATETIME", 62, Kind::kBinary, "BYTEA",
     {Date(Datetime(-53690, 0)), Date(Datetime(2958463, 25919999))},
     {{"0102030405", "LENGTH"},
      {"010203040506070809", "LENGTH"},
      {Datetime(-53691, 25919999), "DATE_RANGE"},
      {Datetime(2958464, 0), "DATE_RANGE"},
      {Datetime(0, 25920000), "DATE_RANGE"}}},
    {"SMALLDATETIME", 63, Kind::kBinary, "BYTEA",
     {Date(SmallDatetime(0, 0)), Date(SmallDatetime(65535, 1439))},
     {{"010203", "LENGTH"},
      {"0102030405", "LENGTH"},
      {SmallDatetime(65535, 1440), "DATE_RANGE"},
      {SmallDatetime(0, 0xFFFF), "DATE_RANGE"}}},
    // A timestamp never reaches a date column in the date's 8 or 4 bytes:
    // SQLite's driver hands its text over, refused for its length or (of
    // 8 letters) past the range; PostgreSQL's hands none over as binary.
    {"DATETIME", 62, Kind::kText, "TIMESTAMP",
     {},
     {{"'1700-01-01 00:00:00'", "LENGTH", NDS_RET_EDS_STMEXEC},
      {"'10000-01-01 00:00:00'", "LENGTH", NDS_RET_EDS_STMEXEC},
      {"'infinity'", "DATE_RANGE", NDS_RET_EDS_STMEXEC}}},
    {"SMALLDATETIME", 63, Kind::kText, "TIMESTAMP",
     {},
     {{"'1899-12-31 00:00:00'", "LENGTH", NDS_RET_EDS_STMEXEC},
      {"'2079-06-07 00:00:00'", "LENGTH", NDS_RET_EDS_STMEXEC}}},
    {"SYSNAME", 142, Kind::kText, "TEXT", {{"'" + kSysname + "'", Utf16(kSysname), kSysname}}, {}},
};

// The store table of kTypes[at].
mds::testing::TableSketch Sketch(std::size_t at) {
  const std::string number = std::to_string(at);
  mds::testing::TableSketch sketch =
      mds::testing::Table("S", "T" + number, {{"ID", "INTEGER"}, {"V", kTypes[at].type}});
  sketch.ds = kSqlServerSource;
  sketch.key = mds::testing::KeySketch{"PK" + number, {1}};
  return sketch;
}

// 1021 for row 2's value, the store column (the second) named.
std::string Item(const TypeCase& t, const char* reason) {
  return "COL=2 Adt=" + std::to_string(t.adt) + " " + reason;
}

class ValueLimits : public ::testing::TestWithParam<Side>, protected SqlServerEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AttachBoth());
    StoreLayout layout{"LIMITS", {}};
    for (std::size_t at = 0; at < std::size(kTypes); ++at) layout.tables.push_back(Sketch(at));
    ASSERT_EQ(store_.Create(location_.path(), std::move(layout)), "");
    const std::string suffix = "_" + std::to_string(getpid());
    source_ = "lim_src" + suffix;
    target_ = "lim_tar" + suffix;
  }
  void TearDown() override {
    for (Db db : {Db::kSqlite, Db::kPostgres}) {
      for (const std::string& table : {source_, target_}) Exec(db, "DROP TABLE IF EXISTS " + table);
    }
    DetachBoth();
    EXPECT_EQ(store_.Close(), "");
  }

  Db This() const { return GetParam().db; }
  Db Other() const { return This() == Db::kSqlite ? Db::kPostgres : Db::kSqlite; }

  // The table `name` on `db` made again for `t`'s values, holding `values`
  // with IDs from 1.
  void Make(Db db, const std::string& name, const TypeCase& t,
            const std::vector<std::string>& values) {
    ASSERT_EQ(Exec(db, "DROP TABLE IF EXISTS " + name), "");
    const std::string column = db == Db::kSqlite ? "V" : std::string("V ") + t.pgType;
    ASSERT_EQ(Exec(db, "CREATE TABLE " + name + " (ID INTEGER, " + column + ")"), "");
    int id = 0;
    for (const std::string& sql : values) {
      std::string literal = sql;
      if (t.kind == Kind::kBinary) {
        literal = db == Db::kSqlite ? "X'" + sql + "'" : "decode('" + sql + "', 'hex')";
      }
      ASSERT_EQ(Exec(db, "INSERT INTO " + name + " VALUES (" + std::to_string(++id) + ", " +
                             literal + ")"),
                "");
    }
  }
  // The values `name` on `db` holds, by ID, as text.
  std::vector<std::string> Held(Db db, const std::string& name, const TypeCase& t) {
    std::string value = "V";
    if (t.kind == Kind::kBinary) value = db == Db::kSqlite ? "lower(hex(V))" : "encode(V, 'hex')";
    std::vector<std::string> rows =
        TextRows(db, "SELECT " + value + " FROM " + name + " ORDER BY ID");
    for (std::string& row : rows) {
      if (t.kind == Kind::kReal) row = Shortest(std::strtof(row.c_str(), nullptr));
      if (t.kind == Kind::kDouble) row = Shortest(std::strtod(row.c_str(), nullptr));
    }
    return rows;
  }
  // The store's values of `t`'s table, by ID.
  std::vector<std::string> Stored(std::size_t table) {
    std::vector<std::pair<int32_t, std::string>> rows;
    std::string error;
    store_.ReadEach(table, &error, [&](MDS_STBL_QUERY& q) {
      const MDS_RRS_COL& v = q.head.columns[1];
      const std::optional<int32_t> id = FixedValue<int32_t>(q.head.columns[0]);
      rows.emplace_back(id.value_or(0),
                        (v.options & MDS_COLOPT_VARYING) != 0
                            ? VaryingValue(v).value_or("NULL")
                            : std::string(reinterpret_cast<const char*>(v.value), v.valLen));
    });
    EXPECT_EQ(error, "");
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> values;
    for (auto& [id, value] : rows) values.push_back(std::move(value));
    return values;
  }

  int32_t Copy(std::size_t table) {
    return CopyStep(Con(This()), store_, table, "SELECT ID, V FROM " + source_ + " ORDER BY ID",
                    100, 100, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, 0);
  }
  int32_t Return(std::size_t table) {
    return ReturnStep(Con(This()), store_, table,
                      "INSERT INTO " + target_ + " (ID, V) VALUES (?, ?)", 100, NDS_MOVE_COMMIT_N);
  }
  // From this side's source into the other side's target.
  int32_t Transfer(std::size_t table) {
    return TransferStep(Con(This()), "SELECT ID, V FROM " + source_ + " ORDER BY ID",
                        Con(Other()), "INSERT INTO " + target_ + " (ID, V) VALUES (?, ?)",
                        store_.statementTable(table), 100, 100,
                        NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR, 0);
  }
  std::string Failure() const {
    return std::string(fb_.NdsTxt) + " / " + tarFb_.NdsTxt + " / " + fb_.IntTxt + " / " +
           mfb_.MdsTxt;
  }

  mds::testing::ScratchLocation location_;
  StoreTables store_;
  std::string source_, target_;
};

TEST_P(ValueLimits, ValuesAtTheEndsOfTheirRangeCrossEveryMoveUnchanged) {
  for (const TypeCase& t : kTypes) {
    if (t.limits.empty()) continue;
    SCOPED_TRACE(std::string(t.type) + " from " + t.pgType);
    const std::size_t table = static_cast<std::size_t>(&t - kTypes);
    std::vector<std::string> sql, images, shown;
    for (const Value& v : t.limits) {
      sql.push_back(v.sql);
      images.push_back(v.image);
      shown.push_back(v.shown);
    }
    ASSERT_NO_FATAL_FAILURE(Make(This(), source_, t, sql));
    ASSERT_EQ(Copy(table), 0) << Failure();
    EXPECT_EQ(Stored(table), images);

    ASSERT_NO_FATAL_FAILURE(Make(This(), target_, t, {}));
    ASSERT_EQ(Return(table), 0) << Failure();
    EXPECT_EQ(Held(This(), target_, t), shown) << "returned";

    ASSERT_NO_FATAL_FAILURE(Make(Other(), target_, t, {}));
    ASSERT_EQ(Transfer(table), 0) << Failure();
    EXPECT_EQ(Held(Other(), target_, t), shown) << "transferred";
  }
}

// Between two good rows (where the source can hold one): the move fails
// at the row, and neither the store nor the other side keeps a row of it.
TEST_P(ValueLimits, AValuePastEitherEndFailsTheMoveAndNothingOfItStays) {
  for (const TypeCase& t : kTypes) {
    const std::size_t table = static_cast<std::size_t>(&t - kTypes);
    for (const Beyond& b : t.beyond) {
      SCOPED_TRACE(std::string(t.type) + " from " + t.pgType + " " + b.sql.substr(0, 40));
      std::vector<std::string> rows{b.sql};
      if (!t.limits.empty()) rows = {t.limits.front().sql, b.sql, t.limits.front().sql};
      ASSERT_NO_FATAL_FAILURE(Make(This(), source_, t, rows));
      const bool driverRefuses = This() == Db::kPostgres && b.pgRefusal != 0;
      const int32_t answer = driverRefuses ? b.pgRefusal : NDS_RET_EDS_DTYPE;
      const std::string item = driverRefuses ? "" : Item(t, b.reason);
      EXPECT_EQ(Copy(table), answer) << Failure();
      EXPECT_NE(std::string(fb_.NdsTxt).find(item), std::string::npos) << Failure();

      ASSERT_NO_FATAL_FAILURE(Make(Other(), target_, t, {}));
      EXPECT_EQ(Transfer(table), answer) << Failure();
      EXPECT_NE(std::string(fb_.NdsTxt).find(item), std::string::npos) << Failure();
      EXPECT_EQ(Held(Other(), target_, t), std::vector<std::string>{});
    }
    // Once per table: a session holds few queries.
    EXPECT_EQ(Stored(table), std::vector<std::string>{}) << t.type << " from " << t.pgType;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ValueLimits, ::testing::ValuesIn(kSides), SideName);

}  // namespace
}  // namespace nds::testing
