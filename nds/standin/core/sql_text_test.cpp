#include "nds/standin/core/sql_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nds::standin {
namespace {

TextRules Rules(DoubleQuoteRule rule = DoubleQuoteRule::kIdentifier) {
  static const std::set<std::string, std::less<>> kTables = {"alice.orders", "morvane.systables",
                                                                   "unowned"};
  TextRules rules;
  rules.double_quote = rule;
  rules.user = "alice";
  rules.default_owner = "morvane";
  rules.table_exists = [](std::string_view name) { return kTables.contains(name); };
  static constexpr std::string_view kDecimalFloats[] = {"FLOAT"};
  rules.decimal_floats.names = kDecimalFloats;
  return rules;
}

struct RewriteCase {
  const char* name;
  const char* text;
  DoubleQuoteRule rule;
  const char* sql;
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

// Where the client writes binary data as 0x..., it is SQLite's X'...'
// (an odd digit count with a leading zero, "0x" alone the empty value);
// elsewhere the text stays as written.
TEST(SqlText, HexLiteralsAreBinaryWhereTheClientHasThem) {
  TextRules rules = Rules();
  rules.hex_binary_literals = true;
  TextProblem problem;
  const char* text = "insert into t values (0x2020202020202020, 0xABC, 0x, 0x1E+5, 12)";
  auto statements = ReadStatementText(text, rules, problem);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql,
            "insert into t values (X'2020202020202020', X'0ABC', X'', X'1E'+5, 12)");
  statements = ReadStatementText(text, Rules(), problem);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, text);
}

TEST_P(RewriteTest, GivesSqliteText) {
  const RewriteCase& c = GetParam();
  TextProblem problem;
  const auto statements = ReadStatementText(c.text, Rules(c.rule), problem);
  ASSERT_TRUE(problem.what.empty()) << problem.what;
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, c.sql);
}

constexpr auto kId = DoubleQuoteRule::kIdentifier;
constexpr auto kStr = DoubleQuoteRule::kString;

INSTANTIATE_TEST_SUITE_P(
    Texts, RewriteTest,
    ::testing::Values(
        RewriteCase{"OwnerQuoted", R"(select "A" from "S"."T" where "A" = 1)", kId,
                    R"(select "A" from "S.T" where "A" = 1)"},
        RewriteCase{"OwnerPlain", "insert into S.T values (1)", kId,
                    R"(insert into "S.T" values (1))"},
        RewriteCase{"OwnerBlanksRoundDot", "select tabid from morvane . systables", kId,
                    R"(select tabid from "morvane.systables")"},
        RewriteCase{"ThreePartColumn", R"(select "S"."T"."C" from "S"."T")", kId,
                    R"(select "S.T"."C" from "S.T")"},
        RewriteCase{"AliasColumnKept", "select t.a, u.b from S.T t, S.U u where t.a = u.b", kId,
                    R"(select t.a, u.b from "S.T" t, "S.U" u where t.a = u.b)"},
        RewriteCase{"UpdateAndDelete", R"(update "S"."T" set "A" = 1)", kId,
                    R"(update "S.T" set "A" = 1)"},
        RewriteCase{"UnqualifiedUserTable", "select * from orders", kId,
                    R"(select * from "alice.orders")"},
        RewriteCase{"UnqualifiedOwnerTable", "select * from systables", kId,
                    R"(select * from "morvane.systables")"},
        RewriteCase{"UnqualifiedPlainTable", "select * from plain", kId, "select * from plain"},
        // A table made without an owner is the user's and the default owner's.
        RewriteCase{"UserNamesUnownedTable", "select * from alice.unowned", kId,
                    R"(select * from "unowned")"},
        RewriteCase{"OwnerNamesUnownedTable", R"(update "morvane"."unowned" set a = 1)", kId,
                    R"(update "unowned" set a = 1)"},
        RewriteCase{"OtherOwnerKeepsItsName", "select * from bob.unowned", kId,
                    R"(select * from "bob.unowned")"},
        RewriteCase{"CreateOwnedBesideUnowned", "create table alice.unowned (a int)", kId,
                    R"(create table "alice.unowned" (a int))"},
        RewriteCase{"CreateKeepsName", "create table orders (a int)", kId,
                    "create table orders (a int)"},
        RewriteCase{"CreateQualified", R"(create table if not exists "S"."T" (a int))", kId,
                    R"(create table if not exists "S.T" (a int))"},
        RewriteCase{"IndexOnQualified", R"(create index "S"."I" on "S"."T" (a))", kId,
                    R"(create index "S.I" on "S.T" (a))"},
        RewriteCase{"DoubleQuoteAsName", R"(select "it""s" from t)", kId,
                    R"(select "it""s" from t)"},
        RewriteCase{"DoubleQuoteAsString", R"(select * from t where a = "it's")", kStr,
                    R"(select * from t where a = 'it''s')"},
        RewriteCase{"StringKeepsMarkersAndDots", "select 'a ? :x S.T' from t", kId,
                    "select 'a ? :x S.T' from t"},
        RewriteCase{"CommentsKept", "select 1 -- ? here\n/* :x */ from t", kId,
                    "select 1 -- ? here\n/* :x */ from t"},
        RewriteCase{"MixedMarkers", "select ?, :x, @y, :x from t where a = ?", kId,
                    "select ?1, ?2, ?3, ?4 from t where a = ?5"},
        RewriteCase{"IdentityIsNoMarker", "select @@identity", kId, "select last_insert_rowid()"},
        RewriteCase{"CurrentOfPlain", "update t set a = ? where current of c1", kId,
                    "update t set a = ?1 WHERE rowid = ?2"},
        RewriteCase{"CurrentOfDelimited", R"(delete from "S"."T" WHERE CURRENT OF "Cur")", kId,
                    R"(delete from "S.T" WHERE rowid = ?1)"},
        RewriteCase{"ForUpdateDropped", "select a from t where a > 1 for update of a, b", kId,
                    "select a from t where a > 1 "},
        RewriteCase{"ReturningInto", "insert into t values (?) returning rowid into :rid", kId,
                    "insert into t values (?1) returning rowid "},
        // Column types: exact numbers past 64-bit integers as text compared
        // by value, types SQLite's grammar refuses as one quoted name.
        RewriteCase{"ColumnTypes",
                    "create table t (id integer primary key, d decimal (31, 10) not null, "
                    "n number(10), m money, v varchar(5) default 'x', "
                    "c char(10) for bit data, ts timestamp(6) with time zone, "
                    "iv interval year(9) to month, dt datetime year to fraction(5), f float, "
                    "s varchar2(10 char), l clob(1M), \"d p\" double precision, "
                    "primary key (id), check (n > 0))",
                    kId,
                    "create table t (id integer primary key, "
                    "d 'decimal(31,10) AS DECIMAL TEXT' COLLATE kyo_decimal not null, "
                    "n number(10), m 'money AS DECIMAL TEXT' COLLATE kyo_decimal, "
                    "v varchar(5) default 'x', "
                    "c 'char(10) for bit data', ts 'timestamp(6) with time zone', "
                    "iv 'interval year(9) to month', dt 'datetime year to fraction(5) AS TEXT', "
                    "f 'float AS DECIMAL FLOAT TEXT' COLLATE kyo_decimal, "
                    "s 'varchar2(10 char)', l 'clob(1M)', \"d p\" 'double precision', "
                    "primary key (id), check (n > 0))"},
        RewriteCase{"ColumnTypeAdded", "alter table S.T add column x numeric(20) default 0", kId,
                    R"(alter table "S.T" add column x 'numeric(20) AS DECIMAL TEXT')"
                    " COLLATE kyo_decimal default 0"},
        RewriteCase{"LongDecimalLiterals",
                    "insert into t values (123456789012345678901.1234567890, 1.5, "
                    "9223372036854775807, 12345678901234567890, 0.0000001234567890123456, "
                    "- 922337203685477.5808, a -922337203685477.5808)",
                    kId,
                    "insert into t values ('123456789012345678901.1234567890', 1.5, "
                    "9223372036854775807, '12345678901234567890', '0.0000001234567890123456', "
                    "'-922337203685477.5808', a -'922337203685477.5808')"},
        RewriteCase{"LongDecimalsInExponentForm",
                    "insert into t values (9.99999999999999999999999999999999999999E125, "
                    "-1.23456789012345678E-5, 1.5E+20, 1e3, .1234567890123456789)",
                    kId,
                    "insert into t values ('9.99999999999999999999999999999999999999E125', "
                    "'-1.23456789012345678E-5', 1.5E+20, 1e3, '.1234567890123456789')"},
        RewriteCase{"CreateTableAsSelectKept", "create table c as select a from t", kId,
                    "create table c as select a from t"},
        RewriteCase{"RowValueUpdate", R"(update t set ("A","B") = (?,?))", kId,
                    R"(update t set ("A","B") = (?1,?2))"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client whose DECIMAL(p) is a decimal float keeps it as text of any
// digits; money always has places.
TEST(StatementTextTest, ScaleLessDecimalsAreFloatsWhereTheClientSaysSo) {
  TextRules rules = Rules();
  rules.decimal_floats.without_scale = true;
  TextProblem problem;
  const auto statements = ReadStatementText(
      "create table t (a decimal(16), b dec(16,2), c money(16), d integer)", rules, problem);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql,
            "create table t (a 'decimal(16) AS DECIMAL FLOAT TEXT' COLLATE kyo_decimal, "
            "b 'dec(16,2) AS DECIMAL TEXT' COLLATE kyo_decimal, "
            "c 'money(16) AS DECIMAL TEXT' COLLATE kyo_decimal, "
            "d integer)");
}

TEST(StatementTextTest, MarkersKeepTheirNamesInTextOrder) {
  TextProblem problem;
  const auto s = ReadStatementText("select :x, ?, @y, :x where current of C", Rules(), problem);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].markers.size(), 5u);
  const struct {
    MarkerKind kind;
    const char* name;
  } expected[] = {{MarkerKind::kNamed, "x"},
                  {MarkerKind::kPosition, ""},
                  {MarkerKind::kNamed, "y"},
                  {MarkerKind::kNamed, "x"},
                  {MarkerKind::kCurrentOf, "C"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s[0].markers[i].kind, expected[i].kind) << i;
    EXPECT_EQ(s[0].markers[i].name, expected[i].name) << i;
  }
}

TEST(StatementTextTest, ForUpdateAndReturningAreNoted) {
  TextProblem problem;
  auto s = ReadStatementText("select a from t for update", Rules(), problem);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].for_update);
  s = ReadStatementText("insert into t values (1) returning rowid, a into :r, :a", Rules(), problem);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].into_markers.size(), 2u);
  EXPECT_EQ(s[0].into_markers[1].name, "a");
  EXPECT_TRUE(s[0].markers.empty());
}

struct ClientCase {
  const char* text;
  ClientStatement kind;
  const char* argument;
};

TEST(StatementTextTest, ClientStatementsAreClassified) {
  const ClientCase cases[] = {
      {"BEGIN WORK", ClientStatement::kBegin, ""},
      {"begin transaction", ClientStatement::kBegin, ""},
      {"commit", ClientStatement::kCommit, ""},
      {"COMMIT TRAN", ClientStatement::kCommit, ""},
      {"rollback work", ClientStatement::kRollback, ""},
      {"use db2", ClientStatement::kUse, "db2"},
      {"set lock mode to wait 10", ClientStatement::kSetLockMode, "wait 10"},
      {"SET LOCK MODE TO NOT WAIT", ClientStatement::kSetLockMode, "not wait"},
      {"set lock mode to wait", ClientStatement::kSetLockMode, "wait"},
      {"free locator :a, :b", ClientStatement::kFreeLocator, ""},
      // SQLite's own: passed on.
      {"rollback to savepoint s", ClientStatement::kNone, ""},
      {"select 1", ClientStatement::kNone, ""},
  };
  for (const ClientCase& c : cases) {
    TextProblem problem;
    const auto s = ReadStatementText(c.text, Rules(), problem);
    ASSERT_EQ(s.size(), 1u) << c.text;
    EXPECT_EQ(s[0].client, c.kind) << c.text;
    EXPECT_EQ(s[0].argument, c.argument) << c.text;
    EXPECT_EQ(s[0].sql.empty(), c.kind != ClientStatement::kNone) << c.text;
  }
  TextProblem problem;
  EXPECT_EQ(ReadStatementText("free locator :a, :b", Rules(), problem)[0].markers.size(), 2u);
}

TEST(StatementTextTest, SeveralStatementsSplitAtTopLevelSemicolons) {
  TextProblem problem;
  const auto s = ReadStatementText(
      "insert into t values ('a;b'); ; select \";\" from t -- ;\n;"
      "create trigger g after insert on t begin update t set a = case when 1 then 2 end; end;",
      Rules(), problem);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].sql, "insert into t values ('a;b')");
  EXPECT_EQ(s[1].sql, " select \";\" from t -- ;\n");
  EXPECT_EQ(s[2].sql,
            "create trigger g after insert on t begin update t set a = case when 1 then 2 end; end");
  EXPECT_EQ(s[1].offset, 31u);
}

TEST(StatementTextTest, TextCutInsideAQuoteIsAProblem) {
  const struct {
    const char* text;
    std::size_t offset;
  } cases[] = {{"select 'abc", 7}, {"select \"abc", 7}, {"select 1 /* x", 9}};
  for (const auto& c : cases) {
    TextProblem problem;
    EXPECT_TRUE(ReadStatementText(c.text, Rules(), problem).empty()) << c.text;
    EXPECT_FALSE(problem.what.empty()) << c.text;
    EXPECT_EQ(problem.offset, c.offset) << c.text;
  }
}

}  // namespace
}  // namespace nds::standin

namespace nds::standin {
namespace {

TEST(StatementTextTest, ASelectsListAndFromClauseAreLocated) {
  const struct {
    const char* text;
    const char* list;
    const char* from;
  } cases[] = {
      {"select a, (select max(b) from u) from S.T x where a = 1 order by a",
       " a, (select max(b) from u) ", "from \"S.T\" x "},
      {"SELECT * FROM t ORDER BY a FOR UPDATE", " * ", "FROM t "},
      {"select a from t", " a ", "from t"},
      {"select a from t join u on t.k = u.k for update of a", " a ", "from t join u on t.k = u.k "},
  };
  for (const auto& c : cases) {
    TextProblem problem;
    const auto s = ReadStatementText(c.text, TextRules{}, problem);
    ASSERT_EQ(s.size(), 1u);
    const StatementText& t = s[0];
    ASSERT_NE(t.from_at, std::string::npos) << c.text;
    EXPECT_EQ(t.sql.substr(t.select_list_at, t.from_at - t.select_list_at), c.list) << c.text;
    EXPECT_EQ(t.sql.substr(t.from_at, t.from_end_at - t.from_at), c.from) << c.text;
  }
  TextProblem problem;
  EXPECT_TRUE(ReadStatementText("select distinct a from t", TextRules{}, problem)[0].distinct);
  EXPECT_TRUE(ReadStatementText("select a from t, u", TextRules{}, problem)[0].joins);
  EXPECT_TRUE(ReadStatementText("select a from t left join u using (k)", TextRules{}, problem)[0].joins);
  EXPECT_FALSE(ReadStatementText("select a from t where b in (select b from u, v)", TextRules{},
                                 problem)[0].joins);
  EXPECT_EQ(ReadStatementText("insert into t select a from u", TextRules{}, problem)[0].select_list_at,
            std::string::npos);
}

}  // namespace
}  // namespace nds::standin

namespace nds::standin {
namespace {

TEST(StatementTextTest, MarkersStandingForAColumnNameIt) {
  const struct {
    const char* text;
    const char* table;
    std::vector<std::string> columns;  // per marker
    std::vector<int> value_items;      // per marker
  } cases[] = {
      {R"(insert into "S"."T" ("A", b, c) values (?, 1 + ?, :c))", "S.T", {"A", "", "c"},
       {-1, -1, -1}},
      {"insert into t values (?, 2 * ?, ?)", "t", {"", "", ""}, {0, -1, 2}},
      {"update S.T set a = ?, b = (?), c = ? where d = ?", "S.T", {"a", "", "c", ""},
       {-1, -1, -1, -1}},
      {"update t set (a, b) = (?, ?)", "t", {"", ""}, {-1, -1}},
      {"select ? from t", "", {""}, {-1}},
  };
  for (const auto& c : cases) {
    TextProblem problem;
    const auto s = ReadStatementText(c.text, TextRules{}, problem);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].write_table, c.table) << c.text;
    ASSERT_EQ(s[0].markers.size(), c.columns.size()) << c.text;
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(s[0].markers[i].column, c.columns[i]) << c.text << " marker " << i;
      EXPECT_EQ(s[0].markers[i].value_item, c.value_items[i]) << c.text << " marker " << i;
    }
  }
}

// The client's word for the user becomes the user's name where it stands
// alone; as a name part, a column of that name or a call it stays.
// A typed literal is read as a value of its type and becomes the text the
// type keeps; one its type refuses is noted with its type; the same words
// without a literal's shape, and a table's DDL, stay as written.
TEST(StatementTextTest, TypedLiteralsBecomeTheTextTheirTypeKeeps) {
  static constexpr CalendarRule kDate{.kind = CalendarKind::kDate, .forms = kUsaDate};
  static constexpr std::string_view kQuoted[] = {"DATE"};
  static constexpr std::string_view kQualified[] = {"INTERVAL"};
  static constexpr TypeRule kTypes[] = {
      CalendarType("DATE", kDate),
      {.name = "INTERVAL", .kind = TypeRule::Kind::kInterval,
       .interval = IntervalKind::kDayToSecond},
  };
  static constexpr TypeRules kRules{
      .types = kTypes,
      .typed_literals = {.quoted = kQuoted, .calls = true, .qualified = kQualified}};
  TextRules rules = Rules();
  rules.type_rules = &kRules;
  const struct {
    const char* text;
    const char* sql;
    const char* refused_type;
  } cases[] = {
      {"insert into t values (DATE '12/31/1999')", "insert into t values ('1999-12-31')", ""},
      {"insert into t values (date ( '2000-02-29' ))", "insert into t values ('2000-02-29')", ""},
      {"insert into t values (DATE '2000-02-30')", "insert into t values ('2000-02-30')", "DATE"},
      {"insert into t values (DATE 'it''s')", "insert into t values ('it''s')", "DATE"},
      {"select date, date(d) from t where d = date", "select date, date(d) from t where d = date",
       ""},
      {"insert into t values (INTERVAL ( 5 10:11:12 ) DAY(3) TO SECOND)",
       "insert into t values ('+005 10:11:12.000000')", ""},
      {"insert into t values (INTERVAL (5 25:00:00) DAY TO SECOND)",
       "insert into t values ('5 25:00:00')", "INTERVAL DAY TO SECOND"},
      {"select interval (5) from t", "select interval (5) from t", ""},
      {"create table t (d date default DATE '2000-01-01')",
       "create table t (d date default DATE '2000-01-01')", ""},
  };
  for (const auto& c : cases) {
    TextProblem problem;
    const auto statements = ReadStatementText(c.text, rules, problem);
    ASSERT_EQ(statements.size(), 1u) << c.text;
    EXPECT_EQ(statements[0].sql, c.sql) << c.text;
    EXPECT_EQ(statements[0].refused_type, c.refused_type) << c.text;
  }
}

// A client with its own reader gets each literal of its forms with its
// words as written (precisions kept, blanks gone) and its string's value;
// the reader's SQL stands for it, its refusal is noted with the literal,
// and a literal it does not take stays as written. It reads a table's DDL
// too.
TEST(StatementTextTest, TypedLiteralsGoThroughTheClientsOwnReader) {
  static constexpr ClientCode kRefused{1843, "22008", "not a valid month: %s",
                                       Severity::kError};
  static constexpr std::string_view kQuoted[] = {"DATE"};
  static constexpr std::string_view kQualified[] = {"INTERVAL"};
  static constexpr TypeRules kRules{
      .typed_literals = {.quoted = kQuoted, .quoted_qualified = kQualified, .national = true}};
  TextRules rules = Rules();
  rules.type_rules = &kRules;
  rules.typed_literal = [](std::string_view type, std::string_view text) -> TypedLiteral {
    if (text == "bad") return {{}, &kRefused};
    if (type == "INTERVAL SECOND") return {};
    return {"<" + std::string(type) + "|" + std::string(text) + ">"};
  };
  const struct {
    const char* text;
    const char* sql;
    const char* refused;
  } cases[] = {
      {"insert into t values (date '2000-01-01', N'it''s')",
       "insert into t values (<DATE|2000-01-01>, <N|it's>)", ""},
      {"select interval '1 2:03:04.5' day ( 3 ) to second(2, 1) from t",
       "select <INTERVAL DAY(3) TO SECOND(2,1)|1 2:03:04.5> from t", ""},
      {"select interval '5' second from t", "select interval '5' second from t", ""},
      {"select interval '5' from t", "select interval '5' from t", ""},
      {"select n 'x', n from t", "select n 'x', n from t", ""},
      {"insert into t values (DATE 'bad')", "insert into t values (NULL)", "DATE 'bad'"},
      {"create table t (d date default DATE '2000-01-01')",
       "create table t (d date default <DATE|2000-01-01>)", ""},
  };
  for (const auto& c : cases) {
    TextProblem problem;
    const auto statements = ReadStatementText(c.text, rules, problem);
    ASSERT_EQ(statements.size(), 1u) << c.text;
    EXPECT_EQ(statements[0].sql, c.sql) << c.text;
    EXPECT_EQ(statements[0].refused_literal, c.refused) << c.text;
    EXPECT_EQ(statements[0].refused_code, *c.refused != '\0' ? &kRefused : nullptr) << c.text;
  }
}

TEST(UserKeywordTest, StandsForTheUserOnlyWhereItStandsAlone) {
  TextRules rules = Rules();
  rules.user_keyword = "USER";
  const struct {
    const char* text;
    const char* sql;
  } cases[] = {
      {"select u . usertype from morvane . sysusers u where u . username = USER",
       R"(select u . usertype from "morvane.sysusers" u where u . username = 'alice')"},
      {"select user from t where t.user = 1", "select 'alice' from t where t.user = 1"},
      {"select user() from t", "select user() from t"},
      {"select 'user' from t", "select 'user' from t"},
  };
  for (const auto& c : cases) {
    TextProblem problem;
    const auto statements = ReadStatementText(c.text, rules, problem);
    ASSERT_EQ(statements.size(), 1u) << c.text;
    EXPECT_EQ(statements[0].sql, c.sql);
  }
  rules.user_keyword = {};
  TextProblem problem;
  EXPECT_EQ(ReadStatementText("select user from t", rules, problem)[0].sql, "select user from t");
}

}  // namespace
}  // namespace nds::standin
