// The Open Client stand-in's cursors through its exports: batches of
// declare, option and open, fetches beside other commands, close and
// reopen, positioned updates, and what a transaction's end does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/standin/ct/ct_profile.h"
#include "nds/standin/ct/cts_test_base.h"

namespace nds::standin::ct::testing {
namespace {

constexpr Answer kEnd{CS_END_RESULTS, 0, 0};
constexpr Answer kDeclared{1, CS_CMD_SUCCEED, CS_NO_COUNT};
constexpr Answer kDeclareDone{1, CS_CMD_DONE, CS_NO_COUNT};
constexpr Answer kCursorRows{1, CS_CURSOR_RESULT, 0};

class CtsCursorTest : public CtsTest {
 protected:
  void SetUp() override {
    CtsTest::SetUp();
    connection_ = Connect();
    ASSERT_NE(connection_, nullptr);
    ASSERT_EQ(Run(Command(connection_),
                  "insert into only_db1 values (1, 'a'); insert into only_db1 values (2, 'b');"
                  " insert into only_db1 values (3, 'c')")
                  .back(),
              kEnd);
  }
  static CS_RETCODE Cursor(CS_COMMAND* command, CS_INT type, const std::string& name = "",
                           const std::string& text = "", CS_INT option = CS_UNUSED) {
    std::string n = name;
    std::string t = text;
    return cts_ct_cursor(command, type, n.empty() ? nullptr : n.data(),
                         n.empty() ? CS_UNUSED : CS_NULLTERM, t.empty() ? nullptr : t.data(),
                         t.empty() ? CS_UNUSED : CS_NULLTERM, option);
  }
  // Binds column 1 as an INT and fetches the rest of the open result.
  static std::vector<CS_INT> FetchAll(CS_COMMAND* command, CS_RETCODE* last = nullptr) {
    CS_DATAFMT format{};
    format.datatype = CS_INT_TYPE;
    CS_INT value = 0;
    EXPECT_EQ(cts_ct_bind(command, 1, &format, &value, nullptr, nullptr), CS_SUCCEED);
    std::vector<CS_INT> values;
    CS_RETCODE rc = CS_SUCCEED;
    while ((rc = cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr)) == CS_SUCCEED) {
      values.push_back(value);
    }
    if (last != nullptr) *last = rc;
    return values;
  }
  CS_CONNECTION* connection_ = nullptr;
};

TEST_F(CtsCursorTest, ADeclaredCursorOpensClosesAndReopens) {
  CS_COMMAND* command = Command(connection_);
  ASSERT_EQ(Cursor(command, CS_CURSOR_DECLARE, "c1", "select id from only_db1 order by id"),
            CS_SUCCEED);
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPTION, "", "", CS_READ_ONLY), CS_SUCCEED);
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Next(command), kDeclared);
  EXPECT_EQ(Next(command), kDeclareDone);
  EXPECT_EQ(Next(command), kCursorRows);
  EXPECT_EQ(FetchAll(command), (std::vector<CS_INT>{1, 2, 3}));
  EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, CS_CMD_DONE, 3}, kEnd}));

  // Still open: a second open is refused; closed, it reopens from the start.
  received.clear();
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Next(command).rc, CS_FAIL);
  EXPECT_EQ(Numbers(), (std::vector<CS_INT>{25}));
  for (const CS_INT reopen : {CS_UNUSED, CS_RESTORE_OPEN}) {
    ASSERT_EQ(Cursor(command, CS_CURSOR_CLOSE), CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
    EXPECT_EQ(Drain(command), (std::vector<Answer>{kDeclared, kDeclareDone, kEnd}));
    ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN, "", "", reopen), CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
    EXPECT_EQ(Next(command), kCursorRows);
    EXPECT_EQ(FetchAll(command), (std::vector<CS_INT>{1, 2, 3}));
    EXPECT_EQ(Drain(command).back(), kEnd);
  }
  // Closed and dropped, the name is free; a call on it is rejected.
  ASSERT_EQ(Cursor(command, CS_CURSOR_CLOSE, "", "", CS_DEALLOC), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Drain(command).back(), kEnd);
  received.clear();
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, CS_CMD_FAIL, 0}, kEnd}));
  EXPECT_EQ(Numbers(), (std::vector<CS_INT>{557}));
  ASSERT_EQ(Cursor(command, CS_CURSOR_DECLARE, "c1", "select 1"), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Drain(command).back(), kEnd);
}

TEST_F(CtsCursorTest, ACursorNameInUseIsRefused) {
  CS_COMMAND* first = Command(connection_);
  CS_COMMAND* second = Command(connection_);
  ASSERT_EQ(Cursor(first, CS_CURSOR_DECLARE, "c1", "select 1"), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(first), CS_SUCCEED);
  ASSERT_EQ(Drain(first).back(), kEnd);
  received.clear();
  ASSERT_EQ(Cursor(second, CS_CURSOR_DECLARE, "c1", "select 2"), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(second), CS_SUCCEED);
  EXPECT_EQ(Next(second).rc, CS_FAIL);
  EXPECT_TRUE(AnyClientMessage());
  // Calls without a declared cursor, and bad options, are refused at once.
  CS_COMMAND* third = Command(connection_);
  EXPECT_EQ(Cursor(third, CS_CURSOR_OPEN), CS_FAIL);
  EXPECT_EQ(Cursor(third, CS_CURSOR_DECLARE, "c2", "select 1", 99), CS_FAIL);
}

TEST_F(CtsCursorTest, AnUpdatableCursorOnAPreparedStatementTakesParametersAndPositionedWork) {
  CS_COMMAND* command = Command(connection_);
  CS_COMMAND* updater = Command(connection_);
  std::string id = "q1";
  std::string text = "select id, v from only_db1 where id >= ? order by id";
  ASSERT_EQ(cts_ct_dynamic(command, CS_PREPARE, id.data(), CS_NULLTERM, text.data(),
                           CS_NULLTERM),
            CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  ASSERT_EQ(Drain(command).back(), kEnd);
  std::string cursor = "c9";
  ASSERT_EQ(cts_ct_dynamic(command, CS_CURSOR_DECLARE, id.data(), CS_NULLTERM, cursor.data(),
                           CS_NULLTERM),
            CS_SUCCEED);
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPTION, "", "", CS_FOR_UPDATE), CS_SUCCEED);
  ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN), CS_SUCCEED);
  CS_DATAFMT int_format{};
  int_format.datatype = CS_INT_TYPE;
  CS_INT low = 2;
  ASSERT_EQ(cts_ct_setparam(command, &int_format, &low, nullptr, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
  EXPECT_EQ(Next(command), kDeclared);
  EXPECT_EQ(Next(command), kDeclareDone);
  ASSERT_EQ(Next(command), kCursorRows);
  CS_INT key = 0;
  ASSERT_EQ(cts_ct_bind(command, 1, &int_format, &key, nullptr, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
  EXPECT_EQ(key, 2);
  // Another command of the connection works on the cursor's row.
  EXPECT_EQ(Run(updater, "update only_db1 set v = 'changed' where current of c9"),
            (std::vector<Answer>{{1, CS_CMD_SUCCEED, 1}, {1, CS_CMD_DONE, 1}, kEnd}));
  ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_END_DATA);
  EXPECT_EQ(Drain(command).back(), kEnd);
  EXPECT_EQ(Read("db1.sqlite", "select group_concat(v, ',') from (select v from only_db1 "
                               "order by id)"),
            "a,changed,c");
}

TEST_F(CtsCursorTest, CloseOnTransactionEndDecidesWhetherAFetchGoesOn) {
  struct Case {
    CS_INT close_on_end;
    CS_RETCODE after_commit;
    std::vector<CS_INT> rows;
  };
  const Case cases[] = {{CS_FALSE, CS_END_DATA, {1, 2, 3}}, {CS_TRUE, CS_FAIL, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.close_on_end);
    CS_INT chained = CS_TRUE;
    ASSERT_EQ(cts_ct_options(connection_, CS_SET, CS_OPT_CHAINXACTS, &chained, sizeof chained,
                             nullptr),
              CS_SUCCEED);
    CS_INT value = c.close_on_end;
    ASSERT_EQ(cts_ct_options(connection_, CS_SET, CS_OPT_CURCLOSEONXACT, &value, sizeof value,
                             nullptr),
              CS_SUCCEED);
    CS_COMMAND* command = Command(connection_);
    CS_COMMAND* committer = Command(connection_);
    ASSERT_EQ(Cursor(command, CS_CURSOR_DECLARE, "cc", "select id from only_db1 order by id"),
              CS_SUCCEED);
    ASSERT_EQ(Cursor(command, CS_CURSOR_OPEN), CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
    ASSERT_EQ(Next(command), kDeclared);
    ASSERT_EQ(Next(command), kDeclareDone);
    ASSERT_EQ(Next(command), kCursorRows);
    CS_DATAFMT format{};
    format.datatype = CS_INT_TYPE;
    CS_INT key = 0;
    ASSERT_EQ(cts_ct_bind(command, 1, &format, &key, nullptr, nullptr), CS_SUCCEED);
    std::vector<CS_INT> rows;
    ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
    rows.push_back(key);
    ASSERT_EQ(Run(committer, "COMMIT").back(), kEnd);
    CS_RETCODE rc = CS_SUCCEED;
    while ((rc = cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr)) ==
           CS_SUCCEED) {
      rows.push_back(key);
    }
    EXPECT_EQ(rc, c.after_commit);
    EXPECT_EQ(rows, c.rows);
    cts_ct_cancel(nullptr, command, CS_CANCEL_ALL);
    ASSERT_EQ(Cursor(command, CS_CURSOR_DEALLOC), CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command), CS_SUCCEED);
    EXPECT_EQ(Drain(command).back(), kEnd);
  }
}

}  // namespace
}  // namespace nds::standin::ct::testing
