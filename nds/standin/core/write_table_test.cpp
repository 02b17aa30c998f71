// Statement::write_table: the table an INSERT or UPDATE writes, resolved
// as its rows are stored, which a stand-in needs to place locators on the
// rows a RETURNING names.
#include <gtest/gtest.h>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

TEST_F(StatementTest, TheWrittenTableIsNamedAsSqliteStoresIt) {
  ASSERT_EQ(Direct(R"(create table "alice.W" (v text))"), Outcome::kSuccess);
  struct Case {
    const char* text;
    const char* table;
  };
  constexpr Case kCases[] = {{"insert into W values ('a')", "alice.W"},
                             {"update alice.W set v = 'b'", "alice.W"},
                             {"select v from W", ""},
                             {"delete from W", ""}};
  for (const Case& c : kCases) {
    Statement& s = NewStatement();
    ASSERT_EQ(Prepare(s, c.text), Outcome::kSuccess) << c.text;
    EXPECT_EQ(s.write_table(), c.table) << c.text;
  }
  EXPECT_EQ(NewStatement().write_table(), "");
}

// A column named twice in an INSERT's column list or an UPDATE's SET is
// refused before anything runs, as every server refuses it.
TEST_F(StatementTest, AColumnNamedTwiceIsRefused) {
  ASSERT_EQ(Direct(R"(create table "alice.W" (a integer, b text))"), Outcome::kSuccess);
  for (const char* text : {"insert into W (a, b, A) values (1, 'x', 2)",
                           "update W set b = 'x', \"b\" = 'y' where a = 1"}) {
    SCOPED_TRACE(text);
    Statement& s = NewStatement();
    EXPECT_EQ(Prepare(s, text), Outcome::kFailure);
    EXPECT_EQ(FirstNative(), kBadText);
  }
  EXPECT_EQ(Direct("insert into W (a, b) values (1, 'x')"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from \"alice.W\""), "1");
}

}  // namespace
}  // namespace nds::standin::testing
