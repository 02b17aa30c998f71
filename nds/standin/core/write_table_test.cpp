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

}  // namespace
}  // namespace nds::standin::testing
