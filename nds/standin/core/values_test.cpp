// Values through the core: every bound type lands in the file as an
// independent reader sees it; text converts from and to a named character
// set; a fetch writes no byte past the caller's buffer and reports a cut
// with the value's full length; a value its target cannot take is the
// client's conversion error.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

class ValuesTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    ASSERT_EQ(Direct("create table v (id integer primary key, c)"), Outcome::kSuccess);
  }
  // Inserts `value` as row `id`.
  void Insert(int64_t id, const Value& value) {
    Statement& s = NewStatement();
    ASSERT_EQ(Prepare(s, "insert into v values (?, ?)"), Outcome::kSuccess);
    ASSERT_EQ(s.BindAt(1, Integer(id), records_), Outcome::kSuccess);
    ASSERT_EQ(s.BindAt(2, value, records_), Outcome::kSuccess);
    ASSERT_EQ(Execute(s), Outcome::kSuccess);
  }
  // Row `id`'s value as `target` asks; the statement stays on the row.
  Outcome Read(int64_t id, const FetchTarget& target, FetchResult& result) {
    Statement& s = NewStatement();
    EXPECT_EQ(Prepare(s, "select c from v where id = ?"), Outcome::kSuccess);
    s.BindAt(1, Integer(id), records_);
    EXPECT_EQ(Execute(s), Outcome::kSuccess);
    bool row = false;
    EXPECT_EQ(s.Fetch(row, records_), Outcome::kSuccess);
    EXPECT_TRUE(row);
    records_.Clear();
    return s.GetColumn(0, target, result, records_);
  }
  std::string Independent(int64_t id) {
    return scratch_.ReadOne("db1.sqlite",
                            "select typeof(c) || ':' || quote(c) from v where id = " +
                                std::to_string(id));
  }
};

TEST_F(ValuesTest, EveryBoundTypeIsWhatAnIndependentReaderSees) {
  static constexpr char kBytes[] = {'\x00', '\x01', '\xFE'};
  const struct {
    Value value;
    const char* seen;
  } cases[] = {
      {{.type = ValueType::kNull}, "null:NULL"},
      {Integer(-9223372036854775807LL - 1), "integer:-9223372036854775808"},
      {{.type = ValueType::kReal, .real = 2.5}, "real:2.5"},
      {Text("caf\xC3\xA9"), "text:'caf\xC3\xA9'"},
      {Text(""), "text:''"},
      {{.type = ValueType::kBinary, .bytes = kBytes}, "blob:X'0001FE'"},
      {{.type = ValueType::kBinary}, "blob:X''"},
      {{.type = ValueType::kEmptyLob}, "blob:X''"},
      {{.type = ValueType::kRowId, .integer = 42}, "integer:42"},
  };
  int64_t id = 1;
  for (const auto& c : cases) {
    Insert(id, c.value);
    EXPECT_EQ(Independent(id), c.seen) << id;
    ++id;
  }
}

TEST_F(ValuesTest, TextRoundTripsThroughNamedCharacterSets) {
  const struct {
    const char* charset;
    std::string_view client;
    const char* stored;
  } cases[] = {
      {"ISO-8859-1", "caf\xE9 \xFC", "text:'caf\xC3\xA9 \xC3\xBC'"},
      {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", "text:'\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E'"},
  };
  int64_t id = 1;
  for (const auto& c : cases) {
    Insert(id, Text(c.client, c.charset));
    EXPECT_EQ(Independent(id), c.stored) << c.charset;
    char buffer[32];
    FetchResult got;
    ASSERT_EQ(Read(id, {TargetType::kText, std::as_writable_bytes(std::span(buffer)), c.charset},
                   got),
              Outcome::kSuccess)
        << c.charset;
    EXPECT_EQ(std::string_view(buffer), c.client) << c.charset;
    EXPECT_EQ(got.full_length, static_cast<int64_t>(c.client.size()));
    ++id;
  }
}

TEST_F(ValuesTest, BadBytesAndUnknownCharsetsAreRefused) {
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into v values (1, ?)"), Outcome::kSuccess);
  EXPECT_EQ(s.BindAt(1, Text("\x81", "Shift_JIS"), records_), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
  records_.Clear();
  EXPECT_EQ(s.BindAt(1, Text("x", "no-such-set"), records_), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kUnknownCharset);
  // A character with no place in the client's set, on the way out.
  Insert(2, Text("\xE6\x97\xA5"));
  char buffer[8];
  FetchResult got;
  EXPECT_EQ(Read(2, {TargetType::kText, std::as_writable_bytes(std::span(buffer)), "ISO-8859-1"},
                 got),
            Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
}

// Every copy into the caller's buffer stops at the length it passed; the
// byte behind the buffer stays as it was.
TEST_F(ValuesTest, CutValuesStayInTheBufferAndReportTheirFullLength) {
  static constexpr char kBinary[] = "0123456789";
  Insert(1, Text("hello world"));
  Insert(2, Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // three characters
  Insert(3, {.type = ValueType::kBinary, .bytes = {kBinary, 10}});
  Insert(4, Integer(1234567));
  const struct {
    int64_t id;
    TargetType type;
    std::size_t length;
    const char* charset;
    std::string_view written;
    int64_t full;
  } cases[] = {
      {1, TargetType::kText, 6, "", std::string_view("hello\0", 6), 11},
      {1, TargetType::kTextUnterminated, 6, "", "hello ", 11},
      {1, TargetType::kPaddedText, 4, "", "hell", 11},
      {1, TargetType::kText, 0, "", "", 11},
      {2, TargetType::kText, 6, "", std::string_view("\xE6\x97\xA5\0", 4), 9},
      {2, TargetType::kText, 4, "Shift_JIS", std::string_view("\x93\xFA\0", 3), 6},
      {3, TargetType::kBinary, 4, "", "0123", 10},
      {4, TargetType::kDecimalText, 4, "", std::string_view("123\0", 4), 7},
  };
  for (const auto& c : cases) {
    std::array<char, 16> buffer;
    buffer.fill('#');
    FetchResult got;
    const Outcome outcome =
        Read(c.id, {c.type, std::as_writable_bytes(std::span(buffer.data(), c.length)), c.charset},
             got);
    EXPECT_EQ(outcome, Outcome::kSuccessWithInfo) << c.id << " " << c.length;
    EXPECT_TRUE(got.truncated);
    EXPECT_EQ(got.full_length, c.full) << c.id;
    EXPECT_EQ(FirstNative(), kTruncated);
    EXPECT_EQ(std::string_view(buffer.data(), c.written.size()), c.written) << c.id;
    EXPECT_EQ(buffer[c.written.size()], '#') << "canary after case " << c.id << " " << c.length;
  }
}

// Blanks of the buffer's charset: two bytes each in UTF-16, and a byte
// too few for one more is zero.
TEST_F(ValuesTest, PaddedTextFillsTheBufferWithBlanks) {
  Insert(1, Text("ab"));
  Insert(2, Text("\xEF\xBD\xB1"));  // a half-width katakana
  const struct {
    int64_t id;
    const char* charset;
    std::size_t size;
    std::string_view padded;
  } cases[] = {
      {1, "", 6, "ab    "},
      {2, "UTF-16BE", 8, std::string_view("\xFF\x71\x00\x20\x00\x20\x00\x20", 8)},
      {2, "UTF-16LE", 7, std::string_view("\x71\xFF\x20\x00\x20\x00\x00", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    char buffer[8];
    FetchResult got;
    ASSERT_EQ(Read(c.id, {TargetType::kPaddedText,
                          std::as_writable_bytes(std::span(buffer, c.size)), c.charset},
                   got),
              Outcome::kSuccess);
    EXPECT_EQ(std::string_view(buffer, c.size), c.padded);
  }
}

TEST_F(ValuesTest, NumbersConvertOrGetTheConversionError) {
  Insert(1, Text("abc"));
  Insert(2, Integer(70000));
  Insert(3, Text(" 12 "));
  Insert(4, {.type = ValueType::kReal, .real = 2.75});
  Insert(5, {.type = ValueType::kNull});
  int16_t small = 0;
  int32_t medium = 0;
  double real = 0;
  FetchResult got;
  const auto small_target = FetchTarget{TargetType::kInt16, std::as_writable_bytes(std::span(&small, 1))};
  const auto medium_target = FetchTarget{TargetType::kInt32, std::as_writable_bytes(std::span(&medium, 1))};
  EXPECT_EQ(Read(1, medium_target, got), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
  EXPECT_EQ(Read(2, small_target, got), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
  EXPECT_EQ(Read(2, medium_target, got), Outcome::kSuccess);
  EXPECT_EQ(medium, 70000);
  EXPECT_EQ(Read(3, medium_target, got), Outcome::kSuccess);
  EXPECT_EQ(medium, 12);
  EXPECT_EQ(Read(4, medium_target, got), Outcome::kSuccessWithInfo);
  EXPECT_EQ(medium, 2);
  EXPECT_EQ(Read(4, {TargetType::kDouble, std::as_writable_bytes(std::span(&real, 1))}, got),
            Outcome::kSuccess);
  EXPECT_EQ(real, 2.75);
  medium = 5;
  EXPECT_EQ(Read(5, medium_target, got), Outcome::kSuccess);
  EXPECT_TRUE(got.is_null);
  EXPECT_EQ(medium, 5);
  // A buffer shorter than its type is refused, not written.
  char one = '#';
  EXPECT_EQ(Read(2, {TargetType::kInt32, std::as_writable_bytes(std::span(&one, 1))}, got),
            Outcome::kFailure);
  EXPECT_EQ(one, '#');
}

TEST_F(ValuesTest, IsoTextReadsAsDateRecords) {
  Insert(1, Text("2024-02-29 13:45:01.5"));
  Insert(2, Text("2024-02-29"));
  Insert(3, Text("29.02.2024"));
  TimestampRecord stamp{};
  DateRecord date{};
  FetchResult got;
  ASSERT_EQ(Read(1, {TargetType::kTimestamp, std::as_writable_bytes(std::span(&stamp, 1))}, got),
            Outcome::kSuccess);
  EXPECT_EQ(stamp.year, 2024);
  EXPECT_EQ(stamp.month, 2);
  EXPECT_EQ(stamp.day, 29);
  EXPECT_EQ(stamp.hour, 13);
  EXPECT_EQ(stamp.second, 1);
  EXPECT_EQ(stamp.fraction, 500000000u);
  EXPECT_EQ(Read(1, {TargetType::kDate, std::as_writable_bytes(std::span(&date, 1))}, got),
            Outcome::kSuccessWithInfo);
  EXPECT_EQ(Read(2, {TargetType::kDate, std::as_writable_bytes(std::span(&date, 1))}, got),
            Outcome::kSuccess);
  EXPECT_EQ(date.day, 29);
  EXPECT_EQ(Read(3, {TargetType::kDate, std::as_writable_bytes(std::span(&date, 1))}, got),
            Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
  // A time alone (a TIME column's text) is a timestamp of 1900-01-01; it
  // is no date.
  Insert(4, Text("12:34:56.25"));
  ASSERT_EQ(Read(4, {TargetType::kTimestamp, std::as_writable_bytes(std::span(&stamp, 1))}, got),
            Outcome::kSuccess);
  EXPECT_EQ(stamp.year, 1900);
  EXPECT_EQ(stamp.month, 1);
  EXPECT_EQ(stamp.day, 1);
  EXPECT_EQ(stamp.hour, 12);
  EXPECT_EQ(stamp.minute, 34);
  EXPECT_EQ(stamp.second, 56);
  EXPECT_EQ(stamp.fraction, 250000000u);
  EXPECT_EQ(Read(4, {TargetType::kDate, std::as_writable_bytes(std::span(&date, 1))}, got),
            Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kConversion);
  // A time to the minute, as a SMALLDATETIME literal gives it, has no
  // seconds; an hour alone is no time.
  Insert(5, Text("2079-06-06 23:59"));
  Insert(6, Text("2079-06-06 23"));
  ASSERT_EQ(Read(5, {TargetType::kTimestamp, std::as_writable_bytes(std::span(&stamp, 1))}, got),
            Outcome::kSuccess);
  EXPECT_EQ(stamp.day, 6);
  EXPECT_EQ(stamp.hour, 23);
  EXPECT_EQ(stamp.minute, 59);
  EXPECT_EQ(stamp.second, 0);
  EXPECT_EQ(stamp.fraction, 0u);
  EXPECT_EQ(Read(6, {TargetType::kTimestamp, std::as_writable_bytes(std::span(&stamp, 1))}, got),
            Outcome::kFailure);
}

TEST_F(ValuesTest, ColumnsAreDescribedFromTheTablesDeclaration) {
  ASSERT_EQ(Direct("create table d (n varchar(20) not null, m decimal(10,2))"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "select n, m as renamed, 1 + 1 as e from d"), Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  ASSERT_EQ(s.column_count(), 3);
  const ColumnInfo n = s.Describe(0);
  EXPECT_EQ(n.name, "n");
  EXPECT_EQ(n.declared_type, "varchar(20)");
  EXPECT_EQ(n.table, "d");
  EXPECT_TRUE(n.not_null);
  EXPECT_FALSE(s.Describe(1).not_null);
  EXPECT_EQ(s.Describe(1).declared_type, "decimal(10,2)");
  EXPECT_EQ(s.Describe(2).declared_type, "");
  // The table's column behind a renamed one; none behind an expression.
  EXPECT_EQ(s.Describe(1).name, "renamed");
  EXPECT_EQ(s.Describe(1).origin, "m");
  EXPECT_EQ(s.Describe(2).origin, "");
}

}  // namespace
}  // namespace nds::standin::testing

namespace nds::standin::testing {
namespace {

TEST_F(ValuesTest, BoundValuesKeepToTheColumnsDeclaredLimits) {
  ASSERT_EQ(Direct("create table lim (id integer primary key, n varchar(3), b varbinary(2), "
                   "d decimal(5,2))"),
            Outcome::kSuccess);
  static constexpr char kThree[] = {'\x01', '\x02', '\x03'};
  const Value kLongBinary{.type = ValueType::kBinary, .bytes = kThree};
  const struct {
    const char* text;
    Value value;
    bool cut;
    int32_t native;
    const char* stored;  // n, hex(b) or d of row 1, as an independent reader sees it
  } cases[] = {
      {"insert into lim (id, n) values (1, ?)", Text("abc"), false, 0, "abc"},
      {"insert into lim (id, n) values (1, ?)", Text("abcd"), false, kValueTooLong, "<none>"},
      {"insert into lim (id, n) values (1, ?)", Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), false,
       0, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"insert into lim (id, n) values (1, ?)", Text("abcd"), true, 0, "abc"},
      {"insert into lim (id, n) values (1, ?)", Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "x"),
       true, 0, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"insert into lim (id, b) values (1, ?)", kLongBinary, false, kValueTooLong, "<none>"},
      {"insert into lim (id, b) values (1, ?)", kLongBinary, true, 0, "0102"},
      {"insert into lim (id, d) values (1, ?)", {.type = ValueType::kReal, .real = 999.99}, false,
       0, "999.99"},
      {"insert into lim (id, d) values (1, ?)", {.type = ValueType::kReal, .real = 1000}, false,
       kNumericOverflow, "<none>"},
      {"insert into lim (id, d) values (1, ?)", Integer(-1000), true, kNumericOverflow, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Direct("delete from lim"), Outcome::kSuccess);
    connection_->set_cut_long_values(c.cut);
    Statement& s = NewStatement();
    ASSERT_EQ(Prepare(s, c.text), Outcome::kSuccess);
    ASSERT_EQ(s.BindAt(1, c.value, records_), Outcome::kSuccess);
    EXPECT_EQ(Execute(s), c.native ? Outcome::kFailure : Outcome::kSuccess);
    EXPECT_EQ(FirstNative(), c.native);
    const std::string column = std::string(c.text).find("(id, b)") != std::string::npos ? "hex(b)"
                               : std::string(c.text).find("(id, d)") != std::string::npos ? "d"
                                                                                         : "n";
    EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select " + column + " from lim where id = 1"),
              c.stored);
  }
  // An UPDATE's SET is checked too, over a value another writer stored
  // past the limit.
  connection_->set_cut_long_values(false);
  scratch_.MakeDatabase("db1.sqlite", "insert into lim (id, n) values (2, 'abcdef')");
  Statement& update = NewStatement();
  ASSERT_EQ(Prepare(update, "update lim set n = ? where id = 2"), Outcome::kSuccess);
  update.BindAt(1, Text("wxyz"), records_);
  EXPECT_EQ(Execute(update), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kValueTooLong);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select n from lim where id = 2"), "abcdef");
}

}  // namespace
}  // namespace nds::standin::testing
