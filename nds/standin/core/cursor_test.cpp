// Updatable cursors and WHERE CURRENT OF: every row visited once while
// its key changes under the cursor, positioned deletes, the client's codes
// for what cannot be positioned, and each cursor's fate when its
// transaction ends.
#include <gtest/gtest.h>

#include <set>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

constexpr int kRows = 60;

class CursorTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    ASSERT_EQ(Direct("create table k (key integer unique, v text)"), Outcome::kSuccess);
    ASSERT_EQ(Direct("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                     std::to_string(kRows) + ") insert into k select i, 'v' || i from n"),
              Outcome::kSuccess);
  }
  Statement& OpenCursor(std::string_view name, std::string_view text) {
    Statement& s = NewStatement(name);
    EXPECT_EQ(Prepare(s, text), Outcome::kSuccess);
    EXPECT_EQ(Execute(s), Outcome::kSuccess);
    return s;
  }
  // The first column of the cursor's next row; -1 at the end, -2 on failure.
  int64_t Next(Statement& s) {
    records_.Clear();
    bool row = false;
    if (s.Fetch(row, records_) == Outcome::kFailure) return -2;
    if (!row) return -1;
    int64_t value = 0;
    FetchResult got;
    s.GetColumn(0, {TargetType::kInt64, std::as_writable_bytes(std::span(&value, 1))}, got,
                records_);
    return value;
  }
};

TEST_F(CursorTest, UpdatingEveryKeyThroughTheCursorVisitsEachRowOnce) {
  Statement& cursor = OpenCursor("c1", "select key from k where key > 0 order by key for update");
  Statement& update = NewStatement();
  ASSERT_EQ(Prepare(update, "update k set key = key + 1000 where current of C1"),
            Outcome::kSuccess);
  std::multiset<int64_t> seen;
  for (int64_t key = Next(cursor); key >= 0; key = Next(cursor)) {
    seen.insert(key);
    ASSERT_EQ(Execute(update), Outcome::kSuccess);
    EXPECT_EQ(update.row_count(), 1);
    ASSERT_LE(seen.size(), static_cast<std::size_t>(kRows));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(std::set<int64_t>(seen.begin(), seen.end()).size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select min(key) || '-' || max(key) from k"),
            "1001-" + std::to_string(1000 + kRows));
}

TEST_F(CursorTest, DeletingEverySecondRowThroughTheCursor) {
  Statement& cursor = OpenCursor("d1", R"(select key, v from k for update)");
  Statement& remove = NewStatement();
  ASSERT_EQ(Prepare(remove, R"(delete from k where current of "d1")"), Outcome::kSuccess);
  int visited = 0;
  for (int64_t key = Next(cursor); key >= 0; key = Next(cursor)) {
    if (++visited % 2 == 0) {
      ASSERT_EQ(Execute(remove), Outcome::kSuccess);
    }
  }
  EXPECT_EQ(visited, kRows);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) || ':' || sum(key % 2) from k"),
            std::to_string(kRows / 2) + ":" + std::to_string(kRows / 2));
}

TEST_F(CursorTest, TheConcurrencyAttributeMakesACursorUpdatable) {
  Statement& cursor = NewStatement("a1");
  cursor.set_updatable(true);
  ASSERT_EQ(Prepare(cursor, "select key from k"), Outcome::kSuccess);
  ASSERT_EQ(Execute(cursor), Outcome::kSuccess);
  EXPECT_TRUE(cursor.is_updatable_cursor());
  ASSERT_EQ(Next(cursor), 1);
  ASSERT_EQ(Direct("update k set v = 'changed' where current of a1"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select v from k where key = 1"), "changed");
}

// A read-only cursor asked for row ids names each current row, stays
// read-only for positioned statements and at a transaction's end, and a
// query that cannot be read by id is read as it stands.
TEST_F(CursorTest, AReadOnlyCursorWithRowIdsNamesItsRowsAndStaysReadOnly) {
  ASSERT_EQ(Direct("create table w (a integer primary key, b) without rowid"), Outcome::kSuccess);
  ASSERT_EQ(Direct("insert into w values (7, 'x')"), Outcome::kSuccess);
  Statement& cursor = NewStatement("ids");
  cursor.set_row_ids(true);
  ASSERT_EQ(Prepare(cursor, "select key from k where key in (3, 5) order by key"),
            Outcome::kSuccess);
  ASSERT_EQ(Execute(cursor), Outcome::kSuccess);
  EXPECT_FALSE(cursor.is_updatable_cursor());
  ASSERT_EQ(Next(cursor), 3);
  EXPECT_EQ(std::to_string(cursor.current_row_id()),
            scratch_.ReadOne("db1.sqlite", "select rowid from k where key = 3"));
  EXPECT_EQ(Direct("delete from k where current of ids"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kReadOnlyCursor);
  ASSERT_EQ(Next(cursor), 5);
  EXPECT_EQ(std::to_string(cursor.current_row_id()),
            scratch_.ReadOne("db1.sqlite", "select rowid from k where key = 5"));
  for (const char* text : {"select a from w", "select distinct key from k where key = 1",
                           "select k.key from k, w where k.key = 1"}) {
    Statement& plain = NewStatement();
    plain.set_row_ids(true);
    ASSERT_EQ(Prepare(plain, text), Outcome::kSuccess) << text;
    ASSERT_EQ(Execute(plain), Outcome::kSuccess) << text;
    EXPECT_GE(Next(plain), 1) << text;
    EXPECT_EQ(plain.current_row_id(), 0) << text;
  }
}

TEST_F(CursorTest, PositionedStatementsThatCannotBePositionedGetTheClientsCodes) {
  ASSERT_EQ(Direct("create table w (a integer primary key, b) without rowid"), Outcome::kSuccess);
  ASSERT_EQ(Direct("create table j (key integer)"), Outcome::kSuccess);
  OpenCursor("unfetched", "select key from k for update");
  Statement& read_only = OpenCursor("ro", "select key from k");
  ASSERT_EQ(Next(read_only), 1);
  const struct {
    const char* text;
    int32_t native;
  } cases[] = {
      {"update k set v = 'x' where current of unfetched", kNoCurrentRow},
      {"delete from k where current of ro", kReadOnlyCursor},
      {"delete from k where current of nosuch", kUnknownCursor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Direct(c.text), Outcome::kFailure) << c.text;
    EXPECT_EQ(FirstNative(), c.native) << c.text;
  }
  const struct {
    const char* text;
    int32_t native;
  } opens[] = {
      {"select k.key from k, j where k.key = j.key for update", kNotOneTable},
      {"select distinct key from k for update", kNotOneTable},
      {"select a from w for update", kWithoutRowid},
  };
  for (const auto& c : opens) {
    Statement& s = NewStatement();
    ASSERT_EQ(Prepare(s, c.text), Outcome::kSuccess) << c.text;
    EXPECT_EQ(Execute(s), Outcome::kFailure) << c.text;
    EXPECT_EQ(FirstNative(), c.native) << c.text;
  }
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from k where v = 'x'"), "0");
}

TEST_F(CursorTest, EachCursorMeetsItsFateWhenTheTransactionEnds) {
  const struct {
    const char* end;
    bool for_update;
    bool with_hold;
    int64_t next;  // the next fetch's first column, -2 for a failure
    int32_t native;
  } rules[] = {
      {"commit work", false, false, -2, kNoResult},         // closed
      {"rollback work", false, false, -2, kNoResult},       // closed
      {"commit work", true, false, -2, kFetchAfterEnd},     // refused
      {"rollback work", true, false, -2, kFetchAfterEnd},   // refused
      {"commit work", false, true, 2, 0},                   // held
      {"rollback work", false, true, 2, 0},                 // held
      {"commit work", true, true, 2, 0},                    // held
      {"rollback work", true, true, 2, 0},                  // held
  };
  for (const auto& rule : rules) {
    SCOPED_TRACE(std::string(rule.end) + (rule.for_update ? " for update" : "") +
                 (rule.with_hold ? " with hold" : ""));
    ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
    Statement& cursor = NewStatement();
    cursor.set_with_hold(rule.with_hold);
    ASSERT_EQ(Prepare(cursor, rule.for_update ? "select key from k order by key for update"
                                              : "select key from k order by key"),
              Outcome::kSuccess);
    ASSERT_EQ(Execute(cursor), Outcome::kSuccess);
    ASSERT_EQ(Next(cursor), 1);
    ASSERT_EQ(Direct(rule.end), Outcome::kSuccess);
    EXPECT_EQ(Next(cursor), rule.next);
    EXPECT_EQ(FirstNative(), rule.native);
    statements_.clear();
  }
}

// A client that holds its cursors across a commit but closes them at a
// rollback: the commit's fate applies to COMMIT only.
TEST_F(CursorTest, ACommitFateOfItsOwnLeavesRollbackAsItWas) {
  static const ClientProfile kHeldAtCommit = [] {
    ClientProfile profile = TestProfile();
    profile.commit_cursor_fate = CursorFate::kHeld;
    profile.commit_updatable_cursor_fate = CursorFate::kHeld;
    return profile;
  }();
  statements_.clear();
  connection_ = std::make_shared<Connection>(kHeldAtCommit);
  {
    ConnectionCall call(*connection_, records_);
    ASSERT_TRUE(call.entered());
    ASSERT_NE(connection_->Open({{}, "alice", kAlicePassword}, records_), Outcome::kFailure);
  }
  const struct {
    const char* end;
    bool for_update;
    int64_t next;  // the next fetch's first column, -2 for a failure
    int32_t native;
  } rules[] = {
      {"commit work", false, 2, 0},                         // held
      {"commit work", true, 2, 0},                          // held
      {"rollback work", false, -2, kNoResult},              // closed
      {"rollback work", true, -2, kFetchAfterEnd},          // refused
  };
  for (const auto& rule : rules) {
    SCOPED_TRACE(std::string(rule.end) + (rule.for_update ? " for update" : ""));
    ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
    Statement& cursor = OpenCursor({}, rule.for_update ? "select key from k order by key for update"
                                                       : "select key from k order by key");
    ASSERT_EQ(Next(cursor), 1);
    ASSERT_EQ(Direct(rule.end), Outcome::kSuccess);
    EXPECT_EQ(Next(cursor), rule.next);
    EXPECT_EQ(FirstNative(), rule.native);
    statements_.clear();
  }
}

}  // namespace
}  // namespace nds::standin::testing
