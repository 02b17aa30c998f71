// Tables a client makes with its own DDL keep what its server keeps: exact
// numbers with every declared digit, compared and sorted by value; and
// every value written into a table, bound or written into the command,
// keeps to the limits its column declares.
#include <gtest/gtest.h>

#include <string>

#include "nds/standin/core/decimal_number.h"
#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

class ExactValuesTest : public StatementTest {
 protected:
  // Runs `text` with one text value bound to each of its markers.
  Outcome RunWith(std::string_view text, std::initializer_list<std::string_view> values) {
    Statement& s = NewStatement();
    if (Prepare(s, text) == Outcome::kFailure) return Outcome::kFailure;
    std::size_t position = 0;
    for (std::string_view v : values) s.BindAt(++position, Text(v), records_);
    return Execute(s);
  }
  std::string Ids(std::string_view query) {
    Statement& s = NewStatement();
    EXPECT_EQ(Prepare(s, query), Outcome::kSuccess) << query;
    EXPECT_EQ(Execute(s), Outcome::kSuccess) << query;
    return FetchAll(s);
  }
  std::string Stored(std::string_view query) const { return scratch_.ReadOne("db1.sqlite", query); }
};

constexpr char kLongDecimal[] = "123456789012345678901.1234567891";
constexpr char kLargestMoney[] = "-922337203685477.5808";
constexpr char kThirtyEightNines[] = "99999999999999999999999999999999999999";

TEST_F(ExactValuesTest, ExactNumbersKeepEveryDigitAndCompareByValue) {
  ASSERT_EQ(Direct("create table dec (id integer primary key, d decimal(31,10), m money, "
                   "n number(38), k decimal(31,0) unique)"),
            Outcome::kSuccess);
  const char* insert = "insert into dec (id, d, m, n, k) values (?, ?, ?, ?, ?)";
  ASSERT_EQ(RunWith(insert, {"1", kLongDecimal, kLargestMoney, kThirtyEightNines, "1"}),
            Outcome::kSuccess);
  ASSERT_EQ(RunWith(insert, {"2", "-0.0000000001", "+0012.50", "-1", "10"}), Outcome::kSuccess);
  ASSERT_EQ(RunWith(insert, {"3", "9", "0", "0", "9"}), Outcome::kSuccess);

  // Every digit, to an independent reader and through the client.
  EXPECT_EQ(Stored("select d from dec where id = 1"), kLongDecimal);
  EXPECT_EQ(Stored("select m from dec where id = 1"), kLargestMoney);
  EXPECT_EQ(Stored("select n from dec where id = 1"), kThirtyEightNines);
  EXPECT_EQ(Stored("select m from dec where id = 2"), "12.5");  // the number, not its spelling
  Statement& read = NewStatement();
  ASSERT_EQ(Prepare(read, "select d from dec where id = 1"), Outcome::kSuccess);
  ASSERT_EQ(Execute(read), Outcome::kSuccess);
  EXPECT_EQ(read.Describe(0).declared_type, "decimal(31,10)");  // the client's, as written
  bool row = false;
  ASSERT_EQ(read.Fetch(row, records_), Outcome::kSuccess);
  char digits[64];
  FetchResult got;
  ASSERT_EQ(read.GetColumn(0, {TargetType::kDecimalText, std::as_writable_bytes(std::span(digits))},
                           got, records_),
            Outcome::kSuccess);
  EXPECT_STREQ(digits, kLongDecimal);

  // Sorted and compared by value, not as text; a key equal in value is a
  // duplicate.
  EXPECT_EQ(Ids("select id from dec order by d"), "2,3,1");
  EXPECT_EQ(Ids("select id from dec order by k"), "1,3,2");
  EXPECT_EQ(Ids("select id from dec where d > 10"), "1");
  EXPECT_EQ(Ids("select id from dec where m = 12.50"), "2");
  EXPECT_EQ(Ids("select id from dec where d = '9.000'"), "3");
  EXPECT_EQ(RunWith("insert into dec (id, k) values (4, ?)", {"1.0"}), Outcome::kFailure);
  EXPECT_NE(FirstNative(), 0);
  // A value without a column list goes into the column in its place.
  ASSERT_EQ(RunWith("insert into dec values (5, ?, null, null, null)", {"+0007.50"}),
            Outcome::kSuccess);
  EXPECT_EQ(Stored("select d from dec where id = 5"), "7.5");
  // A whole number of up to 18 digits stays a SQLite integer.
  ASSERT_EQ(Direct("create table whole (n number(18))"), Outcome::kSuccess);
  ASSERT_EQ(Direct("insert into whole values (999999999999999999)"), Outcome::kSuccess);
  EXPECT_EQ(Stored("select typeof(n) || ' ' || n from whole"), "integer 999999999999999999");
}

TEST(DecimalNumberTest, TextsCompareByValueAndOtherTextsAfterNumbers) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.50", "1.5", 0},
      {"-0", "0.000", 0},
      {"1.5e+20", "150000000000000000000", 0},
      {"10", "9", 1},
      {"-10", "-9", -1},
      {"0.05", "0.5", -1},
      {"-1", "0", -1},
      {"+007", "7", 0},
      {"1e-3", "0.001", 0},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999998", 1},
      {"abc", "99", 1},
      {"abc", "abd", -1},
      {"1.2.3", "1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareDecimalTexts(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareDecimalTexts(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

// A command's literals, expressions and selected rows meet the limits a
// bound value meets, in a statement alone as in a transaction, and
// nothing of a refused statement stays.
TEST_F(ExactValuesTest, ValuesWrittenByACommandKeepToTheDeclaredLimits) {
  ASSERT_EQ(Direct("create table lim (id integer primary key, v varchar(5), c char(3), "
                   "n number(5,2), b varbinary(2))"),
            Outcome::kSuccess);
  const struct {
    const char* command;
    int32_t native;
  } cases[] = {
      {"insert into lim (id, v) values (1, 'abcde')", 0},
      {"insert into lim (id, v) values (1, 'abcdefgh')", kValueTooLong},
      {"insert into lim (id, c) values (1, 'abcdef')", kValueTooLong},
      {"insert into lim (id, n) values (1, 999.994)", 0},
      {"insert into lim (id, n) values (1, 12345.678)", kNumericOverflow},
      {"insert into lim (id, n) values (1, 'abc')", kConversion},
      {"insert into lim (id, b) values (1, x'010203')", kValueTooLong},
      {"insert into lim (id, v) select 1, 'abc' || 'def'", kValueTooLong},
      {"insert into lim (id) values (1); update lim set n = -1000 where id = 1", kNumericOverflow},
  };
  for (const bool in_transaction : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.command) + (in_transaction ? " in a transaction" : ""));
      ASSERT_EQ(Direct("delete from lim"), Outcome::kSuccess);
      if (in_transaction) ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
      Statement& s = NewStatement();
      ASSERT_EQ(Prepare(s, c.command), Outcome::kSuccess);
      Outcome outcome = Execute(s);
      for (bool more = true; outcome != Outcome::kFailure && more;) {
        outcome = s.MoreResults(more, records_);
      }
      EXPECT_EQ(outcome, c.native != 0 ? Outcome::kFailure : Outcome::kSuccess);
      EXPECT_EQ(FirstNative(), c.native);
      if (in_transaction) ASSERT_EQ(Direct("commit work"), Outcome::kSuccess);
      const bool two_parts = std::string_view(c.command).find(';') != std::string_view::npos;
      EXPECT_EQ(Stored("select count(*) from lim where coalesce(v, c, n, b) is not null"),
                c.native != 0 ? "0" : "1");
      if (two_parts) EXPECT_EQ(Stored("select count(*) from lim"), "1");
    }
  }
  // An update checks what it changes: a value written past its limit by
  // another writer stays readable and leaves the row's other columns
  // writable.
  scratch_.MakeDatabase("db1.sqlite", "insert into lim (id, v) values (7, 'written long')");
  EXPECT_EQ(Direct("update lim set n = 1.5 where id = 7"), Outcome::kSuccess);
  EXPECT_EQ(Direct("update lim set v = 'still too long' where id = 7"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kValueTooLong);
  EXPECT_EQ(Stored("select v || ' ' || n from lim where id = 7"), "written long 1.5");
}

// A value its column keeps in another form than the one written (a date
// in its one text, hex text as bytes, a number rounded to its scale) lands
// in that form, from a literal, a SELECT, an UPDATE or a bound value; a
// value the column refuses fails its statement, and so does a rounded
// value that duplicates a key, and nothing of such a statement stays.
TEST_F(ExactValuesTest, WrittenValuesLandInTheFormsTheirColumnsKeep) {
  ASSERT_EQ(Direct("create table f (id integer primary key, d date, n number(5,2) unique, "
                   "s smallint, r raw(4))"),
            Outcome::kSuccess);
  const std::string row = "select typeof(d) || ':' || d || '|' || n || '|' || s || '|' || "
                          "typeof(r) || ':' || hex(r) from f where id = ";
  ASSERT_EQ(Direct("insert into f values (1, '12/31/1999', 1.234, 7.9, '0a0b')"),
            Outcome::kSuccess);
  EXPECT_EQ(Stored(row + "1"), "text:1999-12-31|1.23|7|blob:0A0B");
  ASSERT_EQ(Direct("insert into f select 2, '1/2/2000', n + 1.006, s, 'abc' from f"),
            Outcome::kSuccess);
  EXPECT_EQ(Stored(row + "2"), "text:2000-01-02|2.24|7|blob:0ABC");
  ASSERT_EQ(Direct("update f set n = 9.999, r = '' where id = 2"), Outcome::kSuccess);
  EXPECT_EQ(Stored(row + "2"), "text:2000-01-02|10|7|blob:");
  ASSERT_EQ(RunWith("insert into f (id, d, n) values (3, ?, ?)", {"02/29/2000", "-0.005"}),
            Outcome::kSuccess);
  EXPECT_EQ(Stored("select d || '|' || n from f where id = 3"), "2000-02-29|-0.01");

  const struct {
    const char* command;
    int32_t native;
  } refused[] = {
      {"insert into f (id, d) values (4, '02/30/2000')", kValueOutOfRange},
      {"insert into f (id, d) values (4, 'yesterday')", kBadValueText},
      {"insert into f (id, s) values (4, 32768)", kValueOutOfRange},
      {"insert into f (id, r) values (4, 'not hex')", kBadValueText},
      {"insert into f (id, n) values (4, 1.2349)", kDuplicate},
      {"update f set n = 1.225 where id = 3", kDuplicate},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Direct(c.command), Outcome::kFailure);
    EXPECT_EQ(FirstNative(), c.native);
  }
  EXPECT_EQ(Stored("select count(*) || '|' || group_concat(n, ',') from f"), "3|1.23,10,-0.01");
}

}  // namespace
}  // namespace nds::standin::testing
