// Transactions by log mode, as an independent reader of the file sees
// them: begin, commit and rollback per rule; COMMIT with nothing open; a
// failing statement undoing only itself; SQLite ending a transaction
// itself.
#include "nds/standin/core/transactions.h"

#include <gtest/gtest.h>

#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

class TransactionsTest : public StatementTest {
 protected:
  // Connects to `target` instead of alice's default database.
  void Reconnect(std::string_view target) {
    statements_.clear();
    connection_ = OpenAlice(target);
    ASSERT_NE(outcome_, Outcome::kFailure);
  }
  std::string Seen(std::string_view file, std::string_view table, int id) {
    return scratch_.ReadOne(file, "select count(*) from " + std::string(table) +
                                      " where id = " + std::to_string(id));
  }
};

TEST_F(TransactionsTest, EachLogModeBeginsAndEndsAsItsRuleSays) {
  const struct {
    const char* target;
    const char* file;
    const char* table;
    bool autocommit;
    const char* begin;  // null: none
    int32_t begin_native;
    const char* seen_before_end;
    const char* end;
    int32_t end_native;
    const char* seen_after_end;
  } rules[] = {
      {"db1@srv1", "db1.sqlite", "only_db1", true, nullptr, 0, "1", "commit", kNoTransaction, "1"},
      {"db1@srv1", "db1.sqlite", "only_db1", true, "begin work", 0, "0", "commit work", 0, "1"},
      {"db1@srv1", "db1.sqlite", "only_db1", true, "begin", 0, "0", "rollback", 0, "0"},
      {"db1@srv1", "db1.sqlite", "only_db1", false, nullptr, 0, "0", "commit", 0, "1"},
      {"db1@srv1", "db1.sqlite", "only_db1", false, nullptr, 0, "0", "rollback", 0, "0"},
      {"db3@srv2", "db3.sqlite", "only_db3", true, nullptr, 0, "0", "rollback", 0, "0"},
      {"db3@srv2", "db3.sqlite", "only_db3", true, nullptr, 0, "0", "commit", 0, "1"},
      {"db2@srv1", "db2.sqlite", "only_db2", true, "begin work", kNoLog, "1", "commit", 0, "1"},
      {"db2@srv1", "db2.sqlite", "only_db2", false, nullptr, 0, "1", "rollback", 0, "1"},
  };
  int id = 1;
  for (const auto& rule : rules) {
    SCOPED_TRACE(std::to_string(id) + " " + rule.target + (rule.begin ? rule.begin : "") + " " +
                 rule.end);
    Reconnect(rule.target);
    connection_->set_autocommit(rule.autocommit);
    if (rule.begin != nullptr) {
      EXPECT_EQ(Direct(rule.begin), rule.begin_native ? Outcome::kFailure : Outcome::kSuccess);
      EXPECT_EQ(FirstNative(), rule.begin_native);
    }
    ASSERT_NE(Direct("insert into " + std::string(rule.table) + " (id) values (" +
                     std::to_string(id) + ")"),
              Outcome::kFailure);
    EXPECT_EQ(Seen(rule.file, rule.table, id), rule.seen_before_end);
    EXPECT_EQ(Direct(rule.end), rule.end_native ? Outcome::kFailure : Outcome::kSuccess);
    EXPECT_EQ(FirstNative(), rule.end_native);
    EXPECT_FALSE(connection_->InTransaction());
    EXPECT_EQ(Seen(rule.file, rule.table, id), rule.seen_after_end);
    ++id;
  }
}

TEST_F(TransactionsTest, CommitWithNothingOpenSucceedsWhereTheClientSaysSo) {
  ClientProfile lenient = TestProfile();
  lenient.end_without_transaction_refused = false;
  auto connection = std::make_shared<Connection>(lenient);
  {
    ConnectionCall call(*connection, records_);
    ASSERT_NE(connection->Open({"", "alice", kAlicePassword}, records_), Outcome::kFailure);
  }
  for (const char* text : {"commit", "rollback work"}) {
    records_.Clear();
    auto s = Statement::Create(*connection, {}, records_);
    ASSERT_EQ(s->Prepare(text, records_), Outcome::kSuccess);
    EXPECT_EQ(s->Execute(records_), Outcome::kSuccess) << text;
  }
}

TEST_F(TransactionsTest, AFailingStatementUndoesOnlyItself) {
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  ASSERT_EQ(Direct("insert into only_db1 (id) values (1)"), Outcome::kSuccess);
  // OR FAIL keeps the rows a failing statement wrote before the failure;
  // the statement's savepoint takes them back.
  EXPECT_EQ(Direct("insert or fail into only_db1 (id) values (10), (1), (11)"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kDuplicate);
  EXPECT_TRUE(connection_->InTransaction());
  ASSERT_EQ(Direct("insert into only_db1 (id) values (2)"), Outcome::kSuccess);
  ASSERT_EQ(Direct("commit work"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select group_concat(id) from only_db1"), "1,2");
}

TEST_F(TransactionsTest, ATransactionSqliteRolledBackGetsTheClientsCode) {
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  ASSERT_EQ(Direct("insert into only_db1 (id) values (1)"), Outcome::kSuccess);
  EXPECT_EQ(Direct("insert or rollback into only_db1 (id) values (1)"), Outcome::kFailure);
  ASSERT_EQ(records_.records().size(), 4u);
  EXPECT_EQ(records_.records()[3].native, kRolledBack);
  EXPECT_FALSE(connection_->InTransaction());
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "0");
}

}  // namespace
}  // namespace nds::standin::testing
