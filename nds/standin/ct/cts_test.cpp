// The Open Client stand-in through its exports: contexts, connections,
// language commands and their results, messages, transactions, database
// switches, options and handles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "nds/standin/ct/ct_profile.h"
#include "nds/standin/ct/cts_test_base.h"

namespace nds::standin::ct::testing {
namespace {

constexpr CS_INT kDone = CS_CMD_DONE;
constexpr CS_INT kRows = CS_ROW_RESULT;
constexpr CS_INT kSucceed = CS_CMD_SUCCEED;
constexpr Answer kEnd{CS_END_RESULTS, 0, 0};

struct ResultCase {
  const char* name;
  const char* text;
  std::vector<Answer> answers;
  std::vector<CS_INT> messages;  // server numbers, client low bytes
  const char* rows_after;        // select count(*) from only_db1 afterwards
};

TEST_F(CtsTest, EachStatementOfATextAnswersInTurn) {
  const ResultCase cases[] = {
      {"select", "select 1 union all select 2", {{1, kRows, 0}, {1, kDone, 2}, kEnd}, {}, "0"},
      {"insert",
       "insert into only_db1 values (1, 'a')",
       {{1, kSucceed, 1}, {1, kDone, 1}, kEnd},
       {},
       "1"},
      {"two statements",
       "insert into only_db1 values (1, 'a'); select v from only_db1",
       {{1, kSucceed, 1}, {1, kDone, 1}, {1, kRows, 0}, {1, kDone, 1}, kEnd},
       {},
       "1"},
      {"a failing second statement stops the rest",
       "insert into only_db1 values (1, 'a'); insert into only_db1 values (1, 'b');"
       " insert into only_db1 values (3, 'c')",
       {{1, kSucceed, 1}, {1, kDone, 1}, {1, CS_CMD_FAIL, 0}, kEnd},
       {kDuplicateKey, kBatchAborted},
       "1"},
      {"a missing table",
       "select * from nowhere",
       {{1, CS_CMD_FAIL, 0}, kEnd},
       {kNoObject, kBatchAborted},
       "0"},
      {"a syntax error", "selec 1", {{1, CS_CMD_FAIL, 0}, kEnd}, {kSyntax, kBatchAborted}, "0"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    CS_CONNECTION* connection = Connect();
    ASSERT_NE(connection, nullptr);
    CS_COMMAND* command = Command(connection);
    Run(command, "delete from only_db1");
    received.clear();
    EXPECT_EQ(Run(command, c.text), c.answers);
    EXPECT_EQ(Numbers(), c.messages);
    EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), c.rows_after);
    EXPECT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
    EXPECT_EQ(cts_ct_close(connection, CS_UNUSED), CS_SUCCEED);
    EXPECT_EQ(cts_ct_con_drop(connection), CS_SUCCEED);
  }
}

// Every type of the back end's type map in the client's own DDL: the table
// is made, each column declared as the client spelled it.
TEST_F(CtsTest, EveryTypeOfTheTypeMapIsTakenInTheClientsDdl) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  EXPECT_EQ(Run(command,
                "create table types (ti tinyint, si smallint, i int, r real, f float,"
                " n numeric(33,10), d decimal(10,2), m money, sm smallmoney, b bit not null,"
                " dt datetime, sdt smalldatetime, da date, t time, bn binary(8), c char(10),"
                " uc unichar(10), vb varbinary(8), vc varchar(20), uv univarchar(20), tx text,"
                " im image)")
                .back()
                .rc,
            CS_END_RESULTS);
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from pragma_table_info('types')"), "22");
  EXPECT_EQ(Read("db1.sqlite", "select type from pragma_table_info('types') where name = 'sm'"),
            "smallmoney AS DECIMAL TEXT");
  EXPECT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
  EXPECT_EQ(cts_ct_close(connection, CS_UNUSED), CS_SUCCEED);
  EXPECT_EQ(cts_ct_con_drop(connection), CS_SUCCEED);
}

// Values a command writes keep to what the server keeps: integer (the
// unsigned ones from 0, whichever way their type is spelt), money and datetime ranges, a bit is 0 or 1, money
// keeps 4 places, datetimes land in their one text from the client's
// forms, 0x... is binary data, lengths count bytes (unichar types UTF-16
// units), a timestamp column takes NULL only; what the server refuses is
// refused with its message and nothing stays.
TEST_F(CtsTest, CommandsKeepWhatTheServerKeeps) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(Run(command,
                "create table v (k int, ti tinyint, m money, sm smallmoney, b bit null, "
                "dt datetime, sdt smalldatetime, bn binary(8), vc varchar(100), c char(10), "
                "uv univarchar(50), us usmallint, ui uint, ug uinteger, "
                "uus unsigned smallint, uui unsigned int, uub unsigned bigint, ub ubigint, "
                "ts timestamp, cn char(10) not null default 'x')")
                .back()
                .rc,
            CS_END_RESULTS);
  using nds::standin::testing::Repeated;
  const std::string kanji33 = Repeated("\xE6\xBC\xA2", 33), kanji36 = Repeated("\xE6\xBC\xA2", 36);
  const std::string emoji25 = Repeated("\xF0\x9F\x98\x80", 25);
  const std::string emoji50 = Repeated("\xF0\x9F\x98\x80", 50);
  struct Case {
    const char* column;
    std::string literal;
    CS_INT number;       // the server's message; 0: written
    std::string stored;  // typeof, then the text or the blob's hex
  };
  const Case cases[] = {
      {"ti", "255", 0, "integer:255"},
      {"ti", "256", 220, ""},
      {"us", "65535", 0, "integer:65535"},
      {"us", "-1", 220, ""},
      {"us", "65536", 220, ""},
      {"ui", "4294967295", 0, "integer:4294967295"},
      {"ui", "-1", 220, ""},
      {"ug", "4294967296", 220, ""},
      {"uus", "65535", 0, "integer:65535"},
      {"uus", "65536", 220, ""},
      {"uus", "-1", 220, ""},
      {"uui", "4294967295", 0, "integer:4294967295"},
      {"uui", "4294967296", 220, ""},
      {"uub", "9223372036854775807", 0, "integer:9223372036854775807"},
      {"uub", "-1", 220, ""},
      {"ub", "0", 0, "integer:0"},
      {"ub", "-1", 220, ""},
      {"ts", "NULL", 0, "<null>"},
      {"ts", "0x0001000000000e51", 273, ""},
      {"m", "-922337203685477.5808", 0, "text:-922337203685477.5808"},
      {"m", "922337203685477.5808", 247, ""},
      {"m", "1.00005", 0, "text:1.0001"},
      {"sm", "214748.3648", 247, ""},
      {"b", "2", 0, "integer:1"},
      {"dt", "'1752-12-31'", 242, ""},
      {"dt", "'Dec 31 1999 11:59PM'", 0, "text:1999-12-31 23:59:00.000"},
      {"dt", "'19991231'", 0, "text:1999-12-31 00:00:00.000"},
      {"sdt", "'2079-06-07'", 242, ""},
      {"sdt", "'2079-06-06 23:59'", 0, "text:2079-06-06 23:59:00.000"},
      {"bn", "0x2020202020202020", 0, "blob:2020202020202020"},
      {"bn", "0x", 0, "blob:"},
      {"bn", "0x202020202020202020", kTruncation, ""},
      {"vc", "'" + kanji33 + "'", 0, "text:" + kanji33},
      {"vc", "'" + kanji36 + "'", kTruncation, ""},
      {"c", "'\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "ab'", kTruncation, ""},
      {"c", "'ab'", 0, "text:ab"},  // a char that takes NULL is kept as written
      {"cn", "'ab'", 0, "text:ab        "},  // one that does not, blank-padded
      {"uv", "'" + emoji25 + "'", 0, "text:" + emoji25},
      {"uv", "'" + emoji50 + "'", kTruncation, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal.substr(0, 40));
    Run(command, "delete from v");
    received.clear();
    Run(command, "insert into v (k, " + std::string(c.column) + ") values (1, " + c.literal + ")");
    const std::string stored = Read(
        "db1.sqlite", "select typeof(" + std::string(c.column) + ") || ':' || case typeof(" +
                          c.column + ") when 'blob' then hex(" + c.column + ") else " +
                          c.column + " end from v");
    if (c.number != 0) {
      ASSERT_FALSE(Numbers().empty());
      EXPECT_EQ(Numbers().front(), c.number);
      EXPECT_EQ(stored, "<none>");
    } else {
      EXPECT_TRUE(Numbers().empty()) << received.front().text;
      EXPECT_EQ(stored, c.stored);
    }
  }
  EXPECT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
  EXPECT_EQ(cts_ct_close(connection, CS_UNUSED), CS_SUCCEED);
  EXPECT_EQ(cts_ct_con_drop(connection), CS_SUCCEED);
}

// A table is found as the server's default sort order finds it: every
// name with its case, and under its owner only.
TEST_F(CtsTest, TablesAreFoundByTheNamesTheServerMatches) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(Run(command, "create table Parts (k int)").back().rc, CS_END_RESULTS);
  ASSERT_EQ(Run(command, "create table dbo.Stock (k int)").back().rc, CS_END_RESULTS);
  struct Case {
    const char* sql;
    bool found;
  };
  const Case cases[] = {
      {"select * from Parts", true},      {"select * from parts", false},
      {"select * from PARTS", false},     {"select * from dbo.Stock", true},
      {"select * from Stock", true},      {"select * from dbo.stock", false},
      {"select * from DBO.Stock", false}, {"select * from stock", false},
      {"select * from bob.Stock", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    received.clear();
    Run(command, c.sql);
    if (c.found) {
      EXPECT_TRUE(Numbers().empty()) << received.front().text;
    } else {
      ASSERT_FALSE(Numbers().empty());
      EXPECT_EQ(Numbers().front(), kNoObject);
    }
  }
}

TEST_F(CtsTest, ServerMessagesCarryTheirFields) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  received.clear();
  Run(command, "select * from nowhere");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(received[0].client);
  EXPECT_EQ(received[0].severity, 16);
  EXPECT_EQ(received[0].server, "srv1");
  EXPECT_EQ(received[0].line, 1);
  EXPECT_NE(received[0].text.find("nowhere"), std::string::npos);
  EXPECT_EQ(received[1].severity, 0);
}

TEST_F(CtsTest, CallsOutOfOrderFailWithAClientMessage) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  CS_COMMAND* other = Command(connection);
  char text[] = "select 1";
  CS_INT type = 0;
  struct Step {
    const char* name;
    std::function<CS_RETCODE()> call;
  };
  const Step steps[] = {
      {"results before a send", [&] { return cts_ct_results(command, &type); }},
      {"a send before a command", [&] { return cts_ct_send(command); }},
      {"a second send",
       [&] {
         Send(command, text);
         return cts_ct_send(command);
       }},
      {"a command with results pending",
       [&] { return cts_ct_command(command, CS_LANG_CMD, text, CS_NULLTERM, CS_UNUSED); }},
      {"another command while rows are pending",
       [&] {
         EXPECT_EQ(Next(command).type, kRows);
         return Send(other, text);
       }},
      {"a drop with results pending", [&] { return cts_ct_cmd_drop(command); }},
      {"a close with results pending", [&] { return cts_ct_close(connection, CS_UNUSED); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    received.clear();
    EXPECT_EQ(step.call(), CS_FAIL);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].client);
    EXPECT_GE(CS_LAYER(received[0].number), 1);
    EXPECT_EQ(received[0].severity, CS_SEVERITY(received[0].number));
  }
  EXPECT_EQ(Drain(command).back(), kEnd);
  EXPECT_EQ(Run(other, "select 1").back(), kEnd);
}

TEST_F(CtsTest, CancelsDiscardTheCurrentResultOrAll) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(Send(command, "select 1; select 2"), CS_SUCCEED);
  EXPECT_EQ(Next(command).type, kRows);
  EXPECT_EQ(cts_ct_cancel(nullptr, command, CS_CANCEL_CURRENT), CS_SUCCEED);
  EXPECT_EQ(Next(command).type, kDone);
  EXPECT_EQ(Next(command).type, kRows);
  EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, kDone, 1}, kEnd}));

  // Cancelling all leaves the later statements unrun.
  ASSERT_EQ(
      Send(command, "insert into only_db1 values (1, 'a'); insert into only_db1 values (2, 'b')"),
      CS_SUCCEED);
  EXPECT_EQ(Next(command).type, kSucceed);
  EXPECT_EQ(cts_ct_cancel(nullptr, command, CS_CANCEL_ALL), CS_SUCCEED);
  CS_INT type = 0;
  EXPECT_EQ(cts_ct_results(command, &type), CS_FAIL);
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "1");

  // Given the connection, every command's results go.
  ASSERT_EQ(Send(command, "select 1"), CS_SUCCEED);
  EXPECT_EQ(cts_ct_cancel(connection, nullptr, CS_CANCEL_ALL), CS_SUCCEED);
  EXPECT_EQ(Run(Command(connection), "select 1").back(), kEnd);
}

TEST_F(CtsTest, ChainedTransactionsEndAtCommitAndRollback) {
  CS_CONNECTION* connection = Connect();
  CS_INT on = CS_TRUE;
  ASSERT_EQ(cts_ct_options(connection, CS_SET, CS_OPT_CHAINXACTS, &on, sizeof on, nullptr),
            CS_SUCCEED);
  CS_COMMAND* command = Command(connection);
  EXPECT_EQ(Run(command, "COMMIT"), (std::vector<Answer>{{1, kSucceed, 0}, {1, kDone, 0}, kEnd}));
  Run(command, "insert into only_db1 values (1, 'a')");
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "0");
  EXPECT_EQ(Run(command, "COMMIT").back(), kEnd);
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "1");
  Run(command, "insert into only_db1 values (2, 'b')");
  EXPECT_EQ(Run(command, "ROLLBACK")[0].type, kSucceed);
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "1");
  EXPECT_EQ(Run(command, "ROLLBACK")[0].type, kSucceed);
}

TEST_F(CtsTest, UnchainedStatementsCommitAlone) {
  CS_CONNECTION* connection = Connect();
  Run(Command(connection), "insert into only_db1 values (1, 'a')");
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "1");
}

TEST_F(CtsTest, UseMovesToAnotherDatabaseOutsideATransaction) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  received.clear();
  EXPECT_EQ(Run(command, "use db2"), (std::vector<Answer>{{1, kSucceed, 0}, {1, kDone, 0}, kEnd}));
  EXPECT_EQ(Numbers(), std::vector<CS_INT>{kDatabaseChanged});
  EXPECT_EQ(Run(command, "select * from only_db2")[0].type, kRows);
  EXPECT_EQ(Run(command, "use db1").back(), kEnd);

  CS_INT on = CS_TRUE;
  cts_ct_options(connection, CS_SET, CS_OPT_CHAINXACTS, &on, sizeof on, nullptr);
  Run(command, "insert into only_db1 values (1, 'a')");
  received.clear();
  EXPECT_EQ(Run(command, "use db2")[0].type, CS_CMD_FAIL);
  EXPECT_EQ(Numbers(), (std::vector<CS_INT>{kNotInTransaction, kBatchAborted}));
  EXPECT_EQ(Run(command, "select * from only_db1")[0].type, kRows);
}

TEST_F(CtsTest, TheLoginIsChecked) {
  EXPECT_EQ(Connect("srv1", "wrong"), nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].number, kLoginFailed);
  EXPECT_NE(received[0].text.find("alice"), std::string::npos);
  EXPECT_EQ(received[0].text.find("wrong"), std::string::npos);

  received.clear();
  EXPECT_EQ(Connect("nosuch"), nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].client);

  received.clear();
  CS_CONNECTION* connection = Connect("srv1");
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(Numbers(), std::vector<CS_INT>{kDatabaseChanged});
  // The password went with the login.
  char buffer[64];
  CS_INT length = -1;
  EXPECT_EQ(cts_ct_con_props(connection, CS_GET, CS_PASSWORD, buffer, sizeof buffer, &length),
            CS_SUCCEED);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(cts_ct_con_props(connection, CS_GET, CS_USERNAME, buffer, sizeof buffer, &length),
            CS_SUCCEED);
  EXPECT_STREQ(buffer, "alice");

  // "server@database" lands in that database.
  CS_CONNECTION* second = Connect("srv1@db2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Run(Command(second), "select * from only_db2")[0].type, kRows);
}

TEST_F(CtsTest, OptionsAreKeptAndReadBack) {
  CS_CONNECTION* connection = Connect();
  for (const CS_INT option :
       {CS_OPT_ANSINULL, CS_OPT_ARITHABORT, CS_OPT_CHAINXACTS, CS_OPT_CURCLOSEONXACT,
        CS_OPT_QUOTED_IDENT, CS_OPT_STR_RTRUNC, CS_OPT_TRUNCIGNORE}) {
    SCOPED_TRACE(option);
    for (const CS_INT value : {CS_TRUE, CS_FALSE}) {
      CS_INT given = value, read = -1;
      EXPECT_EQ(cts_ct_options(connection, CS_SET, option, &given, sizeof given, nullptr),
                CS_SUCCEED);
      EXPECT_EQ(cts_ct_options(connection, CS_GET, option, &read, sizeof read, nullptr),
                CS_SUCCEED);
      EXPECT_EQ(read, value);
    }
    CS_INT bad = 7;
    EXPECT_EQ(cts_ct_options(connection, CS_SET, option, &bad, sizeof bad, nullptr), CS_FAIL);
  }
  CS_INT size = 2147483647, read = 0;
  EXPECT_EQ(cts_ct_options(connection, CS_SET, CS_OPT_TEXTSIZE, &size, sizeof size, nullptr),
            CS_SUCCEED);
  EXPECT_EQ(cts_ct_options(connection, CS_GET, CS_OPT_TEXTSIZE, &read, sizeof read, nullptr),
            CS_SUCCEED);
  EXPECT_EQ(read, size);
  CS_INT unknown = 1;
  EXPECT_EQ(cts_ct_options(connection, CS_SET, 5099, &unknown, sizeof unknown, nullptr), CS_FAIL);
}

TEST_F(CtsTest, QuotedIdentifiersDecideWhatDoubleQuotesMean) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  Run(command, "insert into only_db1 values (1, 'x')");
  const char* text = "select 1 from only_db1 where \"v\" = 'v'";
  // Off: "v" is the string 'v'; on: the column v, which holds 'x'.
  EXPECT_EQ(Run(command, text)[1], (Answer{1, kDone, 1}));
  CS_INT on = CS_TRUE;
  cts_ct_options(connection, CS_SET, CS_OPT_QUOTED_IDENT, &on, sizeof on, nullptr);
  EXPECT_EQ(Run(command, text)[1], (Answer{1, kDone, 0}));
}

TEST_F(CtsTest, ChainedModeCannotChangeInsideATransaction) {
  CS_CONNECTION* connection = Connect();
  CS_INT on = CS_TRUE, off = CS_FALSE;
  cts_ct_options(connection, CS_SET, CS_OPT_CHAINXACTS, &on, sizeof on, nullptr);
  Run(Command(connection), "insert into only_db1 values (1, 'a')");
  received.clear();
  EXPECT_EQ(cts_ct_options(connection, CS_SET, CS_OPT_CHAINXACTS, &off, sizeof off, nullptr),
            CS_FAIL);
  EXPECT_EQ(Numbers(), std::vector<CS_INT>{kNotInTransaction});
}

TEST_F(CtsTest, MessagesReachTheCallbackOnTheCallersThread) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  received.clear();
  std::thread::id caller;
  std::thread worker([&] {
    caller = std::this_thread::get_id();
    Run(command, "select * from nowhere");
  });
  worker.join();
  ASSERT_FALSE(received.empty());
  for (const Message& m : received) {
    EXPECT_EQ(m.thread, caller);
    EXPECT_EQ(m.connection, connection);
  }
}

TEST_F(CtsTest, AClientCallbackAnsweringFailGivesTheConnectionUp) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  client_answer = CS_FAIL;
  EXPECT_EQ(cts_ct_send(command), CS_FAIL);
  client_answer = CS_SUCCEED;
  received.clear();
  EXPECT_EQ(Send(command, "select 1"), CS_FAIL);
  EXPECT_EQ(cts_ct_cmd_alloc(connection, &command), CS_FAIL);
  CS_INT on = CS_TRUE;
  EXPECT_EQ(cts_ct_options(connection, CS_SET, CS_OPT_ANSINULL, &on, sizeof on, nullptr), CS_FAIL);
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(received[0].client);
  EXPECT_EQ(cts_ct_close(connection, CS_UNUSED), CS_SUCCEED);
  EXPECT_EQ(cts_ct_con_drop(connection), CS_SUCCEED);
}

TEST_F(CtsTest, ABrokenConnectionAnswersACommunicationFailure) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(cts_test_break_connection(connection), CS_SUCCEED);
  received.clear();
  EXPECT_EQ(Send(command, "select 1"), CS_FAIL);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].client);
  EXPECT_EQ(CS_SEVERITY(received[0].number), CS_SV_COMM_FAIL);
  EXPECT_FALSE(received[0].os_text.empty());
  EXPECT_EQ(cts_ct_close(connection, CS_UNUSED), CS_SUCCEED);
  EXPECT_EQ(cts_ct_con_drop(connection), CS_SUCCEED);
}

TEST_F(CtsTest, NullFreedAndForeignHandlesAreRefused) {
  CS_CONNECTION* connection = Connect();
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
  alignas(16) char stack[512] = {};
  CS_INT type = 0;
  CS_COMMAND* commands[] = {nullptr, command, reinterpret_cast<CS_COMMAND*>(connection),
                            reinterpret_cast<CS_COMMAND*>(stack)};
  for (CS_COMMAND* c : commands) {
    EXPECT_EQ(cts_ct_send(c), CS_FAIL);
    EXPECT_EQ(cts_ct_results(c, &type), CS_FAIL);
    EXPECT_EQ(cts_ct_cmd_drop(c), CS_FAIL);
  }
  CS_CONNECTION* connections[] = {nullptr, reinterpret_cast<CS_CONNECTION*>(context_),
                                  reinterpret_cast<CS_CONNECTION*>(stack)};
  for (CS_CONNECTION* c : connections) {
    EXPECT_EQ(cts_ct_close(c, CS_UNUSED), CS_FAIL);
    EXPECT_EQ(cts_ct_con_drop(c), CS_FAIL);
    EXPECT_EQ(cts_ct_connect(c, nullptr, 0), CS_FAIL);
  }
  EXPECT_EQ(cts_ct_init(reinterpret_cast<CS_CONTEXT*>(connection), CS_VERSION_150), CS_FAIL);
  EXPECT_EQ(cts_cs_ctx_drop(nullptr), CS_FAIL);
}

TEST_F(CtsTest, ContextAndLocaleCalls) {
  CS_CONTEXT* self = context_;
  CS_INT outlen = 0;
  EXPECT_EQ(cts_cs_config(context_, CS_SET, CS_USERDATA, &self, sizeof self, nullptr), CS_SUCCEED);
  CS_CONTEXT* read = nullptr;
  EXPECT_EQ(cts_cs_config(context_, CS_GET, CS_USERDATA, &read, sizeof read, &outlen), CS_SUCCEED);
  EXPECT_EQ(read, self);
  EXPECT_EQ(outlen, CS_INT{sizeof self});

  char version[750];
  EXPECT_EQ(cts_ct_config(context_, CS_GET, CS_VER_STRING, version, sizeof version, &outlen),
            CS_SUCCEED);
  EXPECT_STREQ(version, "Stand-in Open Client 15.0");
  received.clear();
  EXPECT_EQ(cts_ct_config(context_, CS_GET, CS_VER_STRING, version, 10, &outlen), CS_FAIL);
  EXPECT_EQ(received.size(), 1u);

  CS_LOCALE* locale = nullptr;
  ASSERT_EQ(cts_cs_loc_alloc(context_, &locale), CS_SUCCEED);
  char charset[30];
  EXPECT_EQ(
      cts_cs_locale(context_, CS_GET, locale, CS_SYB_CHARSET, charset, sizeof charset, &outlen),
      CS_SUCCEED);
  EXPECT_STREQ(charset, "utf8");
  char latin[] = "iso_1";
  EXPECT_EQ(cts_cs_locale(context_, CS_SET, locale, CS_SYB_CHARSET, latin, CS_NULLTERM, nullptr),
            CS_FAIL);

  // Callbacks are removed with a null routine and read back.
  EXPECT_EQ(cts_ct_callback(context_, nullptr, CS_SET, CS_CLIENTMSG_CB, nullptr), CS_SUCCEED);
  void* installed = reinterpret_cast<void*>(1);
  EXPECT_EQ(cts_ct_callback(context_, nullptr, CS_GET, CS_CLIENTMSG_CB, &installed), CS_SUCCEED);
  EXPECT_EQ(installed, nullptr);
  received.clear();
  EXPECT_EQ(cts_ct_config(context_, CS_GET, CS_VER_STRING, version, 10, &outlen), CS_FAIL);
  EXPECT_TRUE(received.empty());

  // A context still initialised is not dropped; one with connections
  // does not exit unforced.
  EXPECT_EQ(cts_cs_ctx_drop(context_), CS_FAIL);
  ASSERT_NE(Connect(), nullptr);
  EXPECT_EQ(cts_ct_exit(context_, CS_UNUSED), CS_FAIL);
}

}  // namespace
}  // namespace nds::standin::ct::testing
