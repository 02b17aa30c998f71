// Connections land in their database, switch between the files of their
// server, wait for locks only as long as the client's lock wait, answer a
// second thread's call with the busy code at once, and answer every call
// after a break with the communication failure.
#include "nds/standin/core/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST_F(CoreTest, LandsInTheDefaultDatabaseWithWalForeignKeysAndTheLockWait) {
  auto connection = OpenAlice();
  ASSERT_EQ(outcome_, Outcome::kSuccessWithInfo);
  EXPECT_EQ(connection->database().name, "db1");
  EXPECT_EQ(connection->database().log_mode, LogMode::kLogged);
  EXPECT_EQ(Run(*connection, "select * from only_db1"), Outcome::kSuccess);
  EXPECT_EQ(Run(*connection, "select * from only_db2"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kNoTable);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection->db(), "PRAGMA journal_mode", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  ASSERT_EQ(sqlite3_prepare_v2(connection->db(), "PRAGMA foreign_keys", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  sqlite3_finalize(statement);
}

TEST_F(CoreTest, ANamedDatabaseAndASwitchOutsideATransactionFindItsTable) {
  auto named = OpenAlice("db2@srv1");
  ASSERT_NE(outcome_, Outcome::kFailure);
  EXPECT_EQ(Run(*named, "select * from only_db2"), Outcome::kSuccess);

  auto switched = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  EXPECT_EQ(Switch(*switched, "db2"), Outcome::kSuccessWithInfo);
  ASSERT_EQ(records_.records().size(), 1u);
  EXPECT_EQ(records_.records()[0].native, kDatabaseNotice);
  EXPECT_EQ(records_.records()[0].message, "Changed database context to 'db2'.");
  EXPECT_EQ(switched->database().name, "db2");
  EXPECT_EQ(Run(*switched, "insert into only_db2 values (1, 'x')"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db2.sqlite", "select v from only_db2"), "x");
}

TEST_F(CoreTest, ASwitchInsideATransactionIsRefusedAndChangesNothing) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  ASSERT_EQ(Run(*connection, "begin; insert into only_db1 values (1, 'kept')"), Outcome::kSuccess);
  EXPECT_EQ(Switch(*connection, "db2"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kSwitchInTransaction);
  EXPECT_EQ(connection->database().name, "db1");
  EXPECT_TRUE(connection->InTransaction());
  EXPECT_EQ(Run(*connection, "commit"), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select v from only_db1"), "kept");
}

TEST_F(CoreTest, AFailedSwitchLeavesTheConnectionWhereItWas) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  EXPECT_EQ(Switch(*connection, "db3"), Outcome::kFailure);  // another server's
  EXPECT_EQ(FirstNative(), kCannotResolve);
  std::filesystem::remove(scratch_.PathOf("db2.sqlite"));
  EXPECT_EQ(Switch(*connection, "db2"), Outcome::kFailure);  // its file is gone
  EXPECT_EQ(FirstNative(), kIo);
  EXPECT_EQ(connection->database().name, "db1");
  EXPECT_EQ(Run(*connection, "select * from only_db1"), Outcome::kSuccess);
}

TEST_F(CoreTest, TheCatalogueIsFilledAtConnectAndAtEverySwitch) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  const auto one = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string answer = "<error>";
    if (sqlite3_prepare_v2(connection->db(), sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      answer = sqlite3_column_type(statement, 0) == SQLITE_BLOB
                   ? "blob:" + std::to_string(sqlite3_column_bytes(statement, 0))
                   : reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return answer;
  };
  EXPECT_EQ(one("select SESSIONTIMEZONE from DUAL"), "-05:00");
  EXPECT_EQ(one("select EMPTY_BLOB() from DUAL"), "blob:0");
  EXPECT_EQ(one("select dbs_dbsname from \"morvane.sysdbslocale\""), "db1");
  EXPECT_EQ(one("select username from \"morvane.sysusers\""), "alice");
  EXPECT_EQ(one("select version || ' ' || log_mode from settings"), "09.07.0002 logged");
  ASSERT_EQ(Switch(*connection, "db2"), Outcome::kSuccessWithInfo);
  EXPECT_EQ(one("select dbs_dbsname from \"morvane.sysdbslocale\""), "db2");
  EXPECT_EQ(one("select log_mode from settings"), "none");
  // The catalogue lives in memory: no file of the server holds it.
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from sqlite_schema where name = 'DUAL'"),
            "0");
}

TEST_F(CoreTest, ABrokenConnectionLosesItsTransactionAndAnswersCommunicationFailure) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  ASSERT_EQ(Run(*connection, "begin; insert into only_db1 values (1, 'lost')"), Outcome::kSuccess);
  ASSERT_TRUE(connection->BreakForTesting());
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "0");
  EXPECT_EQ(Run(*connection, "select 1"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kCommunicationFailure);
  EXPECT_EQ(Switch(*connection, "db2"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kCommunicationFailure);
  // Closing is what a broken connection still takes.
  DiagList answers;
  ConnectionCall call(*connection, answers, /*allow_broken=*/true);
  ASSERT_TRUE(call.entered());
  connection->Close();
  EXPECT_FALSE(connection->is_broken());
}

TEST_F(CoreTest, AWriteWaitsAtMostTheLockWaitAndGetsTheLockTimeout) {
  auto holder = OpenAlice();
  auto waiter = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  ASSERT_EQ(waiter->lock_wait_ms(), 500);  // the client's default
  ASSERT_EQ(Run(*holder, "begin immediate; insert into only_db1 values (1, 'held')"),
            Outcome::kSuccess);
  const auto start = steady_clock::now();
  EXPECT_EQ(Run(*waiter, "insert into only_db1 values (2, 'waits')"), Outcome::kFailure);
  const auto waited = steady_clock::now() - start;
  EXPECT_EQ(FirstNative(), kLockTimeout);
  EXPECT_GE(waited, milliseconds(450));
  EXPECT_LT(waited, milliseconds(60000)) << "the wait did not end";
  EXPECT_EQ(Run(*holder, "commit"), Outcome::kSuccess);
  EXPECT_EQ(Run(*waiter, "insert into only_db1 values (2, 'now')"), Outcome::kSuccess);
}

TEST_F(CoreTest, ACallOnABusyConnectionGetsTheBusyAnswerAtOnce) {
  auto holder = OpenAlice();
  auto waiter = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  // The waiter's call sits in SQLite's lock wait; meanwhile another
  // thread's call on it must not wait, nor reach SQLite.
  waiter->set_lock_wait_ms(30000);
  ASSERT_EQ(Run(*holder, "begin immediate; insert into only_db1 values (1, 'held')"),
            Outcome::kSuccess);
  std::promise<void> entered;
  auto waiting = std::async(std::launch::async, [&] {
    DiagList out;
    ConnectionCall call(*waiter, out);
    entered.set_value();
    return call.entered() ? waiter->Run("insert into only_db1 values (2, 'w')", out)
                          : Outcome::kFailure;
  });
  entered.get_future().wait();
  DiagList answers;
  const auto start = steady_clock::now();
  {
    ConnectionCall call(*waiter, answers);
    EXPECT_FALSE(call.entered());
  }
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  ASSERT_EQ(answers.records().size(), 1u);
  EXPECT_EQ(answers.records()[0].native, kBusy);
  // Two connections run at once: the holder commits while the waiter waits.
  EXPECT_EQ(Run(*holder, "commit"), Outcome::kSuccess);
  EXPECT_EQ(waiting.get(), Outcome::kSuccess);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "2");
}

}  // namespace
}  // namespace nds::standin::testing
