// What the back end and its tests rely on in the ODBC drivers, probed
// straight on the ODBC API (no back end in between), so that a driver
// upgrade that changes one of these facts fails the test that names it:
//  - an UPDATE that matches no row answers SQL_NO_DATA, prepared or not
//    (the alternate insert of update-then-insert runs on it);
//  - an open query survives a commit (the movers commit every n rows
//    while their source query stays open);
//  - after a rollback, psqlODBC's open statement is closed (HY010) while
//    SQLite's stays open;
//  - a request for lock concurrency: SQLite's driver takes it, psqlODBC
//    answers 01S02 and holds row-version concurrency;
//  - binding by column is taken as asked;
//  - a duplicate key's diagnostic (the back end answers 1016 with it);
//  - an empty LOB parameter bound with length 0 in the execution after
//    one that sent it at execution: SQLite's driver stores NULL, then
//    (one execution later) the bound buffer with the length sent before;
//    sent at execution with the length 0 and one empty piece, every
//    driver stores the empty value.
// Each test program instantiates the suite with its driver's facts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/odbc_connection.h"

namespace nds::testing {

struct DriverFacts {
  const char* name;
  std::string connect;
  bool statementOpenAfterRollback;
  SQLRETURN lockConcurrencyAnswer;
  SQLULEN concurrencyHeld;  // after asking for SQL_CONCUR_LOCK
  const char* duplicateState;
  SQLINTEGER duplicateNative;  // -1: any
  const char* binaryType;      // the database's type of a binary LOB column
  bool emptyAfterDataAtExecIsNull;
};

inline void PrintTo(const DriverFacts& facts, std::ostream* os) { *os << facts.name; }

class DriverFactsTest : public ::testing::TestWithParam<DriverFacts> {
 protected:
  void SetUp() override {
    connection_.emplace(GetParam().connect);
    ASSERT_TRUE(connection_->ok()) << connection_->error();
    ASSERT_TRUE(connection_->ManualCommit());
    table_ = "facts_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_);
    Run("CREATE TABLE " + table_ + " (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    Run("INSERT INTO " + table_ + " VALUES (1, 'one')");
    Run("INSERT INTO " + table_ + " VALUES (2, 'two')");
    Run("INSERT INTO " + table_ + " VALUES (3, 'three')");
    ASSERT_TRUE(SQL_SUCCEEDED(connection_->EndTran(SQL_COMMIT)));
  }
  void TearDown() override {
    if (!connection_ || !connection_->ok()) return;
    connection_->EndTran(SQL_ROLLBACK);
    Run("DROP TABLE IF EXISTS " + table_);
    connection_->EndTran(SQL_COMMIT);
  }
  void Run(const std::string& sql) {
    OdbcStatement stm(dbc());
    const SQLRETURN rc = stm.ExecDirect(sql);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << stm.Diag().state << " " << stm.Diag().text;
  }
  SQLHDBC dbc() const { return connection_->dbc(); }

  std::optional<OdbcConnection> connection_;
  std::string table_;
};

TEST_P(DriverFactsTest, AnUpdateMatchingNoRowAnswersNoData) {
  OdbcStatement prepared(dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(prepared.Prepare("UPDATE " + table_ + " SET NAME = ? WHERE ID = ?")));
  char name[] = "none";
  SQLLEN nameLength = SQL_NTS, idLength = 0;
  SQLINTEGER id = 99;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLBindParameter(prepared.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR,
                                               SQL_VARCHAR, 20, 0, name, 0, &nameLength)));
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLBindParameter(prepared.get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG,
                                               SQL_INTEGER, 0, 0, &id, 0, &idLength)));
  EXPECT_EQ(::SQLExecute(prepared.get()), SQL_NO_DATA) << "prepared";

  OdbcStatement searched(dbc());
  EXPECT_EQ(searched.ExecDirect("UPDATE " + table_ + " SET NAME = 'x' WHERE ID = 99"),
            SQL_NO_DATA)
      << "searched";
  EXPECT_EQ(searched.ExecDirect("DELETE FROM " + table_ + " WHERE ID = 99"), SQL_NO_DATA)
      << "searched delete";
}

// Fetches the next row's ID, or answers what SQLFetch answered.
SQLRETURN FetchId(SQLHSTMT stm, SQLINTEGER* id) {
  SQLLEN length = 0;
  const SQLRETURN rc = ::SQLFetch(stm);
  if (SQL_SUCCEEDED(rc)) ::SQLGetData(stm, 1, SQL_C_SLONG, id, 0, &length);
  return rc;
}

TEST_P(DriverFactsTest, AnOpenQuerySurvivesACommit) {
  OdbcStatement query(dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(query.ExecDirect("SELECT ID FROM " + table_ + " ORDER BY ID")));
  SQLINTEGER id = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(FetchId(query.get(), &id)));
  EXPECT_EQ(id, 1);
  // A write in the unit of work, as a mover's target makes before its
  // periodic commit.
  Run("INSERT INTO " + table_ + " VALUES (10, 'ten')");
  ASSERT_TRUE(SQL_SUCCEEDED(connection_->EndTran(SQL_COMMIT)));
  ASSERT_TRUE(SQL_SUCCEEDED(FetchId(query.get(), &id))) << query.Diag().state;
  EXPECT_EQ(id, 2);
  ASSERT_TRUE(SQL_SUCCEEDED(FetchId(query.get(), &id)));
  EXPECT_EQ(id, 3);
}

TEST_P(DriverFactsTest, AfterARollbackTheStatementIsClosedOrOpenAsTheDriverDoes) {
  OdbcStatement query(dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(query.ExecDirect("SELECT ID FROM " + table_ + " ORDER BY ID")));
  SQLINTEGER id = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(FetchId(query.get(), &id)));
  ASSERT_TRUE(SQL_SUCCEEDED(connection_->EndTran(SQL_ROLLBACK)));
  const SQLRETURN rc = FetchId(query.get(), &id);
  if (GetParam().statementOpenAfterRollback) {
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << query.Diag().state << " " << query.Diag().text;
    EXPECT_EQ(id, 2);
  } else {
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(query.Diag().state, "HY010");
  }
}

TEST_P(DriverFactsTest, LockConcurrencyIsTakenOrChanged) {
  OdbcStatement stm(dbc());
  EXPECT_EQ(::SQLSetStmtAttr(stm.get(), SQL_ATTR_CONCURRENCY,
                             reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
            GetParam().lockConcurrencyAnswer);
  if (GetParam().lockConcurrencyAnswer == SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(stm.Diag().state, "01S02");
  }
  SQLULEN held = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLGetStmtAttr(stm.get(), SQL_ATTR_CONCURRENCY, &held, 0, nullptr)));
  EXPECT_EQ(held, GetParam().concurrencyHeld);
}

TEST_P(DriverFactsTest, BindingByColumnIsTaken) {
  OdbcStatement stm(dbc());
  EXPECT_EQ(::SQLSetStmtAttr(stm.get(), SQL_ATTR_ROW_BIND_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
            SQL_SUCCESS);
  SQLULEN held = 99;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLGetStmtAttr(stm.get(), SQL_ATTR_ROW_BIND_TYPE, &held, 0, nullptr)));
  EXPECT_EQ(held, 0u);
}

TEST_P(DriverFactsTest, ADuplicateKeyAnswersTheDriversState) {
  OdbcStatement stm(dbc());
  EXPECT_EQ(stm.ExecDirect("INSERT INTO " + table_ + " VALUES (2, 'again')"), SQL_ERROR);
  const OdbcDiag diag = stm.Diag();
  EXPECT_EQ(diag.state, GetParam().duplicateState) << diag.text;
  if (GetParam().duplicateNative != -1) {
    EXPECT_EQ(diag.native, GetParam().duplicateNative);
  }
}

// One prepared insert of a binary LOB executed four times: 5 bytes sent at
// execution; the empty value with length 0; 5 bytes at execution again;
// the empty value sent at execution with the length 0 and one empty piece.
TEST_P(DriverFactsTest, AnEmptyLobAfterOneSentAtExecution) {
  const std::string lobs = table_ + "_lob";
  Run("DROP TABLE IF EXISTS " + lobs);
  Run("CREATE TABLE " + lobs + " (ID INTEGER, B " + GetParam().binaryType + ")");
  {
    OdbcStatement insert(dbc());
    ASSERT_TRUE(SQL_SUCCEEDED(insert.Prepare("INSERT INTO " + lobs + " (ID, B) VALUES (?, ?)")));
    SQLINTEGER id = 0;
    SQLLEN idLength = 0, indicator = 0;
    char slot[4] = {};  // the token SQLParamData hands back, as the back end binds a list
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLBindParameter(insert.get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG,
                                                 SQL_INTEGER, 0, 0, &id, 0, &idLength)));
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLBindParameter(insert.get(), 2, SQL_PARAM_INPUT, SQL_C_BINARY,
                                                 SQL_LONGVARBINARY, 2147483647, 0, slot,
                                                 sizeof slot, &indicator)));
    const struct {
      SQLLEN indicator;
      SQLLEN piece;  // bytes of the one piece sent at execution
    } executions[] = {{SQL_LEN_DATA_AT_EXEC(5), 5},
                      {0, 0},
                      {SQL_LEN_DATA_AT_EXEC(5), 5},
                      {SQL_LEN_DATA_AT_EXEC(0), 0}};
    for (const auto& e : executions) {
      ++id;
      indicator = e.indicator;
      SQLRETURN rc = ::SQLExecute(insert.get());
      while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = ::SQLParamData(insert.get(), &token);
        if (rc == SQL_NEED_DATA) {
          ASSERT_TRUE(SQL_SUCCEEDED(::SQLPutData(insert.get(), const_cast<char*>("hello"), e.piece)));
        }
      }
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "row " << id << ": " << insert.Diag().text;
      ::SQLFreeStmt(insert.get(), SQL_CLOSE);
    }
  }
  ASSERT_TRUE(SQL_SUCCEEDED(connection_->EndTran(SQL_COMMIT)));

  std::vector<std::string> stored;
  OdbcStatement query(dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(query.ExecDirect("SELECT B FROM " + lobs + " ORDER BY ID")));
  while (SQL_SUCCEEDED(::SQLFetch(query.get()))) {
    char bytes[16] = {};
    SQLLEN length = 0;
    ::SQLGetData(query.get(), 1, SQL_C_BINARY, bytes, sizeof bytes, &length);
    stored.push_back(length == SQL_NULL_DATA ? "NULL" : std::string(bytes, std::max<SQLLEN>(length, 0)));
  }
  const std::string second = GetParam().emptyAfterDataAtExecIsNull ? "NULL" : "";
  EXPECT_EQ(stored, (std::vector<std::string>{"hello", second, "hello", ""}));
  Run("DROP TABLE " + lobs);
  ASSERT_TRUE(SQL_SUCCEEDED(connection_->EndTran(SQL_COMMIT)));
}

}  // namespace nds::testing
