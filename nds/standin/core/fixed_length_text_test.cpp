// A fixed-length character column keeps its values blank-padded, and the
// servers compare such a value with its trailing blanks ignored: a key
// written as 'ab' is found again by 'ab', bound or written in the text,
// by an UPDATE, a DELETE or a SELECT, and sorts, groups and stays unique
// by the same rule, in a column made with its table or added later.
#include <gtest/gtest.h>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

class FixedLengthTextTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    ASSERT_EQ(Direct("create table f (k char(6) primary key, v integer)"), Outcome::kSuccess);
    ASSERT_EQ(Direct("alter table f add c character(4)"), Outcome::kSuccess);
    ASSERT_EQ(Direct("insert into f values ('ab', 1, 'x'), ('abc', 2, 'x  '), ('b', 3, 'y')"),
              Outcome::kSuccess);
  }
  // Runs `text` with its one marker (if any) bound to `bound`; the rows it
  // changed, or for a SELECT the first column of its rows.
  std::string RunOne(std::string_view text, std::string_view bound) {
    Statement& s = NewStatement();
    if (Prepare(s, text) != Outcome::kSuccess) return "<prepare failed>";
    if (!bound.empty() && s.BindAt(1, Text(bound), records_) != Outcome::kSuccess) {
      return "<bind failed>";
    }
    if (Execute(s) != Outcome::kSuccess) return "<execute failed>";
    if (text.starts_with("select")) return FetchAll(s);
    return std::to_string(s.row_count());
  }
};

TEST_F(FixedLengthTextTest, AKeyIsFoundWithItsTrailingBlanksIgnored) {
  struct Case {
    const char* text;
    const char* bound;
    const char* result;
  };
  constexpr Case kCases[] = {
      {"select v from f where k = ?", "ab", "1"},
      {"select v from f where k = ?", "ab   ", "1"},
      {"select v from f where k = ?", "abc   ", "2"},
      {"select v from f where k = ?", " ab", ""},
      {"select v from f where k = 'ab'", "", "1"},
      {"select v from f where 'ab ' = k", "", "1"},
      {"select v from f where k in ('b', 'abc') order by v", "", "2,3"},
      {"select v from f where k < 'abc' order by v", "", "1"},
      {"select v from f where c = ? order by v", "x", "1,2"},
      // A pattern is matched against the padded value.
      {"select v from f where k like 'ab'", "", ""},
      {"select v from f where k like 'ab %'", "", "1"},
      {"update f set v = 10 where k = ?", "ab", "1"},
      {"update f set v = 20 where k = 'abc'", "", "1"},
      {"delete from f where k = ?", "b", "1"},
      {"select v from f order by k", "", "10,20"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunOne(c.text, c.bound), c.result);
  }
}

TEST_F(FixedLengthTextTest, GroupsDistinctAndUniqueKeysIgnoreTrailingBlanks) {
  EXPECT_EQ(RunOne("select count(distinct c) from f", ""), "2");
  EXPECT_EQ(RunOne("select count(*) from f group by c order by 1", ""), "1,2");
  Statement& s = NewStatement();
  ASSERT_EQ(Prepare(s, "insert into f (k, v) values (?, 4)"), Outcome::kSuccess);
  ASSERT_EQ(s.BindAt(1, Text("ab "), records_), Outcome::kSuccess);
  EXPECT_EQ(Execute(s), Outcome::kFailure);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from f"), "3");
}

}  // namespace
}  // namespace nds::standin::testing
