// Statements through the core: texts rewritten and run on the real file,
// markers bound by position and by name, several statements in one text,
// the client's statements carried out, names unique per connection.
#include "nds/standin/core/statement.h"

#include <gtest/gtest.h>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

TEST_F(StatementTest, OwnerQualifiedNamesAreOneTableThatPlainSqlFinds) {
  ASSERT_EQ(Direct(R"(create table "S"."T" ("A" integer, "B" text))"), Outcome::kSuccess);
  ASSERT_EQ(Direct(R"(insert into S.T values (1, 'one'))"), Outcome::kSuccess);
  ASSERT_EQ(Direct(R"(insert into S . T values (2, 'two'))"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", R"(select group_concat("B") from "S.T")"), "one,two");
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, R"(select "S"."T"."B" from "S"."T" where "A" = 2)"), Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_EQ(FetchAll(s), "two");
}

TEST_F(StatementTest, UnqualifiedNamesFindTheUsersTableThenTheDefaultOwners) {
  ASSERT_EQ(Direct(R"(create table "alice.mine" (v text))"), Outcome::kSuccess);
  ASSERT_EQ(Direct(R"(insert into mine values ('alice''s'))"), Outcome::kSuccess);
  Statement& user = NewStatement();
  ASSERT_EQ(Prepare(user, "select v from mine"), Outcome::kSuccess);
  ASSERT_EQ(Execute(user), Outcome::kSuccess);
  EXPECT_EQ(FetchAll(user), "alice's");
  Statement& owner = NewStatement();
  ASSERT_EQ(Prepare(owner, "select username from sysusers"), Outcome::kSuccess);
  ASSERT_EQ(Execute(owner), Outcome::kSuccess);
  EXPECT_EQ(FetchAll(owner), "alice");
}

TEST_F(StatementTest, DoubleQuotesFollowTheConnectionsRule) {
  ASSERT_EQ(Direct(R"(create table q ("v" text))"), Outcome::kSuccess);
  ASSERT_EQ(Direct(R"(insert into q values ('v'))"), Outcome::kSuccess);
  ASSERT_EQ(Direct(R"(insert into q values ('it''s'))"), Outcome::kSuccess);
  const struct {
    DoubleQuoteRule rule;
    const char* text;
    const char* expected;
  } cases[] = {
      {DoubleQuoteRule::kIdentifier, R"(select "v" from q order by "v")", "it's,v"},
      {DoubleQuoteRule::kString, R"(select "v" from q where v = "it's")", "v"},
  };
  for (const auto& c : cases) {
    connection_->set_double_quote_rule(c.rule);
    Statement& s = NewStatement();
    ASSERT_EQ(Prepare(s, c.text), Outcome::kSuccess) << c.text;
    ASSERT_EQ(Execute(s), Outcome::kSuccess) << c.text;
    EXPECT_EQ(FetchAll(s), c.expected) << c.text;
  }
}

TEST_F(StatementTest, RepeatedAndMixedMarkersBindByPositionAndByName) {
  ASSERT_EQ(Direct("create table m (a, b, c, d)"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into m values (:x, ?, @y, :x)"), Outcome::kSuccess);
  ASSERT_EQ(s.marker_count(), 4u);
  // By name: both :x take it.
  EXPECT_EQ(s.BindNamed("x", Integer(7), records_), Outcome::kSuccess);
  EXPECT_EQ(s.BindAt(2, Text("two"), records_), Outcome::kSuccess);
  EXPECT_EQ(s.BindNamed("y", Text("why"), records_), Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_EQ(s.row_count(), 1);
  // By position: the second :x apart from the first.
  EXPECT_EQ(s.BindAt(4, Integer(8), records_), Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select group_concat(a||b||c||d, ';') from m"),
            "7twowhy7;7twowhy8");
}

TEST_F(StatementTest, AnUnboundMarkerGetsTheClientsCode) {
  ASSERT_EQ(Direct("create table u (a, b)"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into u values (?, :b)"), Outcome::kSuccess);
  s.BindAt(1, Integer(1), records_);
  EXPECT_EQ(Execute(s), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kUnboundMarker);
  EXPECT_EQ(records_.records()[0].message, "Too many or too few host variables given: :b");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from u"), "0");
  records_.Clear();
  EXPECT_EQ(s.BindAt(3, Integer(1), records_), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kBadArgument);
}

TEST_F(StatementTest, SeveralStatementsGiveOneResultEach) {
  ASSERT_EQ(Direct("create table two (a)"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into two values (?); insert into two values (?); select a from two"),
            Outcome::kSuccess);
  s.BindAt(1, Integer(1), records_);
  s.BindAt(2, Integer(2), records_);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_EQ(s.result(), ResultKind::kCount);
  EXPECT_EQ(s.row_count(), 1);
  bool more = false;
  ASSERT_EQ(s.MoreResults(more, records_), Outcome::kSuccess);
  ASSERT_TRUE(more);
  EXPECT_EQ(s.result(), ResultKind::kCount);
  ASSERT_EQ(s.MoreResults(more, records_), Outcome::kSuccess);
  ASSERT_TRUE(more);
  EXPECT_EQ(s.result(), ResultKind::kRows);
  EXPECT_EQ(FetchAll(s), "1,2");
  ASSERT_EQ(s.MoreResults(more, records_), Outcome::kSuccess);
  EXPECT_FALSE(more);
}

TEST_F(StatementTest, AfterAFailingStatementTheRestDoNotRun) {
  ASSERT_EQ(Direct("create table two (a)"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s,
                    "insert into two values (1); insert into nowhere values (2); "
                    "insert into two values (3)"),
            Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  bool more = false;
  records_.Clear();
  EXPECT_EQ(s.MoreResults(more, records_), Outcome::kFailure);
  EXPECT_TRUE(more);
  EXPECT_EQ(FirstNative(), kNoTable);
  EXPECT_EQ(s.result(), ResultKind::kFailed);
  EXPECT_EQ(s.MoreResults(more, records_), Outcome::kSuccess);
  EXPECT_FALSE(more);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select group_concat(a) from two"), "1");
}

TEST_F(StatementTest, BadTextsAndSyntaxErrorsSayWhere) {
  Statement& s = NewStatement();
  EXPECT_EQ(Prepare(s, "select 'open from only_db1"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kBadText);
  EXPECT_EQ(records_.records()[0].position, 7);
  EXPECT_EQ(Prepare(s, "select 1; selec 2 from only_db1"), Outcome::kSuccess);
  EXPECT_EQ(Prepare(s, "selec 2 from only_db1"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kSyntax);
  EXPECT_EQ(records_.records()[0].position, 0);
  EXPECT_EQ(Prepare(s, "select * fro only_db1"), Outcome::kFailure);
  EXPECT_EQ(records_.records()[0].position, 9);
}

TEST_F(StatementTest, ClientStatementsAreCarriedOut) {
  EXPECT_EQ(Direct("set lock mode to wait 3"), Outcome::kSuccess);
  EXPECT_EQ(connection_->lock_wait_ms(), 3000);
  EXPECT_EQ(Direct("SET LOCK MODE TO NOT WAIT"), Outcome::kSuccess);
  EXPECT_EQ(connection_->lock_wait_ms(), 0);
  EXPECT_EQ(Direct("use db2"), Outcome::kSuccessWithInfo);
  EXPECT_EQ(connection_->database().name, "db2");
  EXPECT_EQ(Direct("use nowhere"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kCannotResolve);
}

TEST_F(StatementTest, NamesAreUniquePerConnectionWithoutCase) {
  NewStatement("Cur1");
  records_.Clear();
  EXPECT_EQ(Statement::Create(*connection_, "CUR1", records_), nullptr);
  EXPECT_EQ(FirstNative(), kStatementNameInUse);
  EXPECT_EQ(connection_->FindStatement("cur1"), statements_[0].get());
  statements_.clear();
  EXPECT_NE(Statement::Create(*connection_, "CUR1", records_), nullptr);
}

TEST_F(StatementTest, ABrokenConnectionRefusesStatementCalls) {
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "select 1"), Outcome::kSuccess);
  ASSERT_TRUE(connection_->BreakForTesting());
  EXPECT_EQ(Execute(s), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kCommunicationFailure);
}

TEST_F(StatementTest, ReturningIntoAndIdentityGiveTheNewRow) {
  ASSERT_EQ(Direct("create table r (id integer primary key, v text)"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into r (v) values (?) returning id, v into :id, :v"),
            Outcome::kSuccess);
  s.BindAt(1, Text("new"), records_);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_EQ(s.row_count(), 1);
  ASSERT_EQ(s.returned_count(), 2u);
  int64_t id = 0;
  FetchResult got;
  ASSERT_EQ(s.GetReturned(0, {TargetType::kInt64, std::as_writable_bytes(std::span(&id, 1))}, got,
                          records_),
            Outcome::kSuccess);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(s.last_row_id(), 1);
  Statement& identity = NewStatement();
  ASSERT_EQ(Prepare(identity, "select @@identity"), Outcome::kSuccess);
  ASSERT_EQ(Execute(identity), Outcome::kSuccess);
  EXPECT_EQ(FetchAll(identity), "1");
}

}  // namespace
}  // namespace nds::standin::testing

namespace nds::standin::testing {
namespace {

TEST_F(StatementTest, ColumnIsNullTellsNullFromEmptyOnTheCurrentRowOnly) {
  ASSERT_EQ(Direct("create table n (a, b, c)"), Outcome::kSuccess);
  ASSERT_EQ(Direct("insert into n values (null, '', x'')"), Outcome::kSuccess);
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "select a, b, c from n"), Outcome::kSuccess);
  ASSERT_EQ(Execute(s), Outcome::kSuccess);
  EXPECT_FALSE(s.ColumnIsNull(0));  // before the first fetch
  DiagList out;
  bool row = false;
  ASSERT_EQ(s.Fetch(row, out), Outcome::kSuccess);
  ASSERT_TRUE(row);
  EXPECT_TRUE(s.ColumnIsNull(0));
  EXPECT_FALSE(s.ColumnIsNull(1));
  EXPECT_FALSE(s.ColumnIsNull(2));
  EXPECT_FALSE(s.ColumnIsNull(3));   // no such column
  EXPECT_FALSE(s.ColumnIsNull(-1));
}

}  // namespace
}  // namespace nds::standin::testing
