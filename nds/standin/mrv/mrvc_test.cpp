// The Morvane stand-in through its exports, as the back end calls it:
// named connections and the current one, log modes, fixed and immediate
// statements with host variables, the settings environment, and the
// answer each call leaves (SQLCODE, SQLSTATE, communication area,
// exceptions).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrvc.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"

namespace nds::standin::mrv {
namespace {

using testing::kAlicePassword;
using testing::MakeMrvDatabases;
using testing::StandinScratch;

int32_t Code() { return *Mrvc_SqlcodeAddr(); }
std::string State() { return std::string(Mrvc_SqlstateAddr(), 5); }

void Connect(const char* target, const char* name, const std::string& user = "alice",
             const std::string& password = std::string(kAlicePassword)) {
  mrvc_userinfo* info = Mrvc_UserInfoAlloc(user.c_str(), password.c_str());
  ASSERT_NE(info, nullptr);
  Mrvc_Connect(MRVC_VERSION, 0, target, name, info, 1);
  Mrvc_UserInfoFree(&info);
  EXPECT_EQ(info, nullptr);
}

std::string Current() {
  const char* name = Mrvc_CurrentConnName();
  return name != nullptr ? name : "<none>";
}

int32_t Exec(const char* sql) {
  Mrvc_ExecuteImmediate(sql);
  return Code();
}

mrvc_hostvar Var(int32_t type, void* data, int32_t length) {
  mrvc_hostvar v{};
  v.type = type;
  v.length = length;
  v.data = data;
  return v;
}

class MrvcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeMrvDatabases(scratch_);
    Mrvc_PutEnv("DELIMIDENT=y");
    Mrvc_PutEnv("CLIENT_LOCALE=en_US.819");
  }
  void TearDown() override { Mrvc_Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0); }

  // The first column of the first row of `sql` on `file`, read past the client.
  std::string Read(const char* file, const char* sql) const { return scratch_.ReadOne(file, sql); }

  StandinScratch scratch_;
};

TEST_F(MrvcTest, NamedConnectionsAreMadeCurrentAndDormantAndDisconnected) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Code(), 0);
  EXPECT_EQ(Current(), "c1");
  Connect("ndb@s1", "c2");
  ASSERT_EQ(Code(), 0);
  EXPECT_EQ(Current(), "c2");

  Connect("adb@s1", "c1");  // the name is in use
  EXPECT_EQ(Code(), kConnectionNameInUse);
  EXPECT_EQ(State(), "08002");
  EXPECT_EQ(Current(), "c2");

  Mrvc_SetConnection(0, "c1", MRVC_MAKE_CURRENT);
  EXPECT_EQ(Code(), 0);
  EXPECT_EQ(Current(), "c1");
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'on c1')"), 0);  // every call on the current one
  EXPECT_EQ(Read("ldb.sqlite", "SELECT name FROM t"), "on c1");
  EXPECT_EQ(Read("ndb.sqlite", "SELECT count(*) FROM t"), "0");

  Mrvc_SetConnection(0, "c1", MRVC_MAKE_DORMANT);
  EXPECT_EQ(Code(), 0);
  EXPECT_EQ(Current(), "<none>");
  EXPECT_EQ(Exec("INSERT INTO t VALUES (2, 'x')"), kNoCurrentConnection);
  Mrvc_SetConnection(0, "c9", MRVC_MAKE_CURRENT);
  EXPECT_EQ(Code(), kUnknownConnection);

  Mrvc_Disconnect(MRVC_DISCONNECT_ONE, "c1", 0, 0);
  EXPECT_EQ(Code(), 0);
  Mrvc_Disconnect(MRVC_DISCONNECT_ONE, "c1", 0, 0);
  EXPECT_EQ(Code(), kUnknownConnection);
  Connect("adb@s1", "c3");
  Mrvc_Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0);
  EXPECT_EQ(Code(), 0);
  Mrvc_SetConnection(0, "c2", MRVC_MAKE_CURRENT);
  EXPECT_EQ(Code(), kUnknownConnection);
}

// Every type of the back end's type map in the client's own DDL: the table
// is made, each column declared as the client spelled it.
TEST_F(MrvcTest, EveryTypeOfTheTypeMapIsTakenInTheClientsDdl) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Code(), 0);
  EXPECT_EQ(Exec("create table types (si smallint, i integer, i8 int8, s serial, s8 serial8,"
                 " sf smallfloat, f float, d decimal(32,10), fd decimal(16), m money(16,2),"
                 " b boolean, da date, dt datetime year to fraction(5),"
                 " hs datetime hour to second, ds interval day(3) to second,"
                 " ym interval year(4) to month, c char(10), nc nchar(10), vc varchar(255),"
                 " nv nvarchar(255), lv lvarchar(31700), tx text, by byte, cl clob, bl blob)"),
            0);
  EXPECT_EQ(scratch_.ReadOne("ldb.sqlite", "select count(*) from pragma_table_info('types')"),
            "25");
  EXPECT_EQ(scratch_.ReadOne("ldb.sqlite",
                             "select type from pragma_table_info('types') where name = 'dt'"),
            "datetime year to fraction(5) AS TEXT");
}

// Values a command writes keep to what the server keeps: integer ranges
// symmetric about zero, a DATE in its MM/DD/YYYY form, BOOLEAN 't' or
// 'f', DATETIME and INTERVAL literals under their qualifiers; what the
// server refuses is refused with its code and nothing stays.
TEST_F(MrvcTest, CommandsKeepWhatTheServerKeeps) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Code(), 0);
  ASSERT_EQ(Exec("create table v (k integer, si smallint, da date, b boolean, "
                 "dt datetime year to minute, iv interval day(3) to hour)"),
            0);
  struct Case {
    const char* column;
    const char* literal;
    bool written;
    const char* stored;
  };
  const Case cases[] = {
      {"si", "32767", true, "32767"},
      {"si", "32768", false, ""},
      {"si", "-32768", false, ""},
      {"da", "'12/31/1999'", true, "1999-12-31"},
      {"da", "'1999-12-31'", true, "1999-12-31"},
      {"da", "'02/30/2000'", false, ""},
      {"b", "'t'", true, "1"},
      {"b", "'F'", true, "0"},
      {"b", "'x'", false, ""},
      {"dt", "'2000-01-01 12:30'", true, "2000-01-01 12:30"},
      {"dt", "'2000-01-01 25:30'", false, ""},
      {"iv", "'5 12'", true, "5 12"},
      {"iv", "'1000 00'", false, ""},
      {"iv", "'5:12'", false, ""},
      // Typed literals with their qualifiers, read as their type reads a
      // value whatever column they go to.
      {"dt", "DATETIME (2000-01-01 12:30) YEAR TO MINUTE", true, "2000-01-01 12:30"},
      {"dt", "datetime(1999-12-31 23:59) year to minute", true, "1999-12-31 23:59"},
      {"dt", "DATETIME (2000-02-30 12:30) YEAR TO MINUTE", false, ""},
      {"dt", "DATETIME (2000-01-01 12:30) YEAR", false, ""},
      {"da", "DATETIME (2000-02-30) YEAR TO DAY", false, ""},
      {"iv", "INTERVAL (5 12) DAY TO HOUR", true, "5 12"},
      {"iv", "INTERVAL (-5 12) DAY(3) TO HOUR", true, "-5 12"},
      {"iv", "INTERVAL (1000 12) DAY(3) TO HOUR", false, ""},
      {"iv", "INTERVAL (5:12) DAY TO HOUR", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal);
    Exec("delete from v");
    const std::string insert =
        "insert into v (k, " + std::string(c.column) + ") values (1, " + c.literal + ")";
    const int32_t code = Exec(insert.c_str());
    const std::string stored =
        scratch_.ReadOne("ldb.sqlite", "select " + std::string(c.column) + " from v");
    if (c.written) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(stored, c.stored);
    } else {
      EXPECT_LT(code, 0);
      EXPECT_EQ(stored, "<none>");
    }
  }
  EXPECT_LT(Exec("insert into v (k, si, K) values (1, 2, 3)"), 0);
}

// SQLite's own functions do not reach the database through the client's
// text: one the server lacks, or has with another meaning, fails as a
// routine the server cannot resolve; the server's own functions run.
TEST_F(MrvcTest, OnlyTheServersFunctionsAreCalled) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Code(), 0);
  ASSERT_EQ(Exec("INSERT INTO t VALUES (1, 'a')"), 0);
  const struct {
    const char* text;
    int32_t code;
  } cases[] = {
      {"INSERT INTO t VALUES (2, date('now'))", -2674},
      {"INSERT INTO t VALUES (2, datetime('2000-01-01'))", -2674},
      {"INSERT INTO t SELECT 2, julianday('2000-01-01') FROM t", -2674},
      {"INSERT INTO t SELECT 2, strftime('%Y', '2000-01-01') FROM t", -2674},
      {"UPDATE t SET name = typeof(name)", -2674},
      {"DELETE FROM t WHERE length(name) = 1", -2674},
      {"UPDATE t SET name = 'x' WHERE id = (SELECT max(id) FROM t)", 0},
      {"UPDATE t SET name = upper(coalesce(name, 'y')) WHERE id = 1", 0},
      {"UPDATE t SET name = lower(name) WHERE name LIKE 'X%'", 0},
      {"UPDATE t SET name = upper(name) WHERE name LIKE 'x_'", MRVC_SQLCODE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exec(c.text), c.code) << c.text;
  }
  EXPECT_EQ(Read("ldb.sqlite", "SELECT group_concat(id || name) FROM t"), "1x");
}

TEST_F(MrvcTest, AConnectChecksItsLoginAndItsArguments) {
  const struct {
    const char* what;
    int32_t version;
    const char* target;
    std::string password;
    int32_t code;
  } cases[] = {
      {"wrong password", 1, "ldb@s1", "nope", kLoginRefused},
      {"unknown database", 1, "zdb@s1", std::string(kAlicePassword), kCannotResolve},
      {"no @", 1, "ldb", std::string(kAlicePassword), kBadArgument},
      {"version 2", 2, "ldb@s1", std::string(kAlicePassword), kBadArgument},
  };
  for (const auto& c : cases) {
    mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", c.password.c_str());
    Mrvc_Connect(c.version, 0, c.target, "c1", info, 1);
    Mrvc_UserInfoFree(&info);
    EXPECT_EQ(Code(), c.code) << c.what;
    EXPECT_EQ(Current(), "<none>") << c.what;
  }
  Mrvc_Connect(1, 0, "ldb@s1", "c1", nullptr, 1);  // user information missing
  EXPECT_EQ(Code(), kBadArgument);
  // Two empty texts: the operating-system user, who logs in externally.
  Connect("ldb@s1", "os", "", "");
  EXPECT_EQ(Code(), 0);
}

TEST_F(MrvcTest, SetConnectionAnswers1802WhileAnotherThreadsCallRunsOnTheConnection) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Exec("SET LOCK MODE TO WAIT 5"), 0);
  // A writer past the client holds the file's write lock.
  sqlite3* blocker = nullptr;
  ASSERT_EQ(sqlite3_open(scratch_.PathOf("ldb.sqlite").c_str(), &blocker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  int32_t thread_code = 1;
  std::thread writer([&] { thread_code = Exec("INSERT INTO t VALUES (1, 'late')"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Mrvc_SetConnection(0, "c1", MRVC_MAKE_CURRENT);
  EXPECT_EQ(Code(), kConnectionBusy);
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlcode, kConnectionBusy);
  sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
  writer.join();
  sqlite3_close(blocker);
  EXPECT_EQ(thread_code, 0);
  Mrvc_SetConnection(0, "c1", MRVC_MAKE_CURRENT);
  EXPECT_EQ(Code(), 0);
}

// What each log mode does with BEGIN, COMMIT, ROLLBACK and a statement
// outside a transaction, and what a reader past the client sees.
TEST_F(MrvcTest, EachLogModeKeepsItsTransactionRules) {
  const struct {
    const char* target;
    const char* file;
    char logged_warning;
    char ansi_warning;
    int32_t commit_outside;
    int32_t begin;
    int32_t second_begin;
    const char* seen_before_commit;  // a row inserted after BEGIN (or implicitly)
    const char* seen_after_rollback;
  } cases[] = {
      {"ndb@s1", "ndb.sqlite", ' ', ' ', 0, kNoLog, kNoLog, "1", "1"},
      {"ldb@s1", "ldb.sqlite", 'W', ' ', kNotInTransaction, 0, kAlreadyInTransaction, "0", "0"},
      {"adb@s1", "adb.sqlite", 'W', 'W', 0, 0, kAlreadyInTransaction, "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Connect(c.target, "c1");
    ASSERT_EQ(Code(), 0);
    const mrvc_sqlca& ca = *Mrvc_SqlcaAddr();
    EXPECT_EQ(ca.sqlwarn[1], c.logged_warning);
    EXPECT_EQ(ca.sqlwarn[2], c.ansi_warning);
    Mrvc_CommitWork();
    EXPECT_EQ(Code(), c.commit_outside);
    Mrvc_BeginWork(1);
    EXPECT_EQ(Code(), c.begin);
    Mrvc_BeginWork(1);
    EXPECT_EQ(Code(), c.second_begin);
    EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'a')"), 0);
    EXPECT_EQ(Read(c.file, "SELECT count(*) FROM t"), c.seen_before_commit);
    Mrvc_RollbackWork();
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Read(c.file, "SELECT count(*) FROM t"), c.seen_after_rollback);
    Mrvc_Disconnect(MRVC_DISCONNECT_ONE, "c1", 0, 0);
  }
  // Logged: a statement outside a transaction stands alone.
  Connect("ldb@s1", "c1");
  EXPECT_EQ(Exec("INSERT INTO t VALUES (2, 'alone')"), 0);
  EXPECT_EQ(Read("ldb.sqlite", "SELECT name FROM t"), "alone");
  Mrvc_RollbackWork();
  EXPECT_EQ(Code(), kNotInTransaction);
}

TEST_F(MrvcTest, SelectIntoFillsHostVariablesWithinTheirLengths) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Exec("INSERT INTO t VALUES (7, 'seventeen'), (8, 'eight')"), 0);
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlerrd[2], 2);
  uint8_t record[MRVC_SELECT_RECORD_SIZE] = {};
  const char* const text[] = {"SELECT name, id FROM t WHERE id = ?", nullptr};
  int32_t key = 7;
  char name[6];
  std::memset(name, '#', sizeof name);
  int32_t id = 0;
  mrvc_hostvar in = Var(MRVC_HOST_INT, &key, 4);
  mrvc_hostvar out[2] = {Var(MRVC_HOST_CHAR, name, sizeof name), Var(MRVC_HOST_INT, &id, 4)};
  Mrvc_SelectInto(1, record, text, 1, &in, 2, out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), 0);
  EXPECT_STREQ(name, "seven");  // length less one characters, then the terminator
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlwarn[0], 'W');
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlwarn[1], 'W');

  key = 9;
  Mrvc_SelectInto(1, record, text, 1, &in, 2, out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), MRVC_SQLCODE_NOT_FOUND);
  EXPECT_EQ(State(), "02000");

  const char* const both[] = {"SELECT name FROM t", nullptr};
  Mrvc_SelectInto(1, record, both, 0, nullptr, 1, out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), kNotOneRow);

  out[0].length = 0;  // a host string needs room for its terminator
  Mrvc_SelectInto(1, record, text, 1, &in, 1, out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), kBadArgument);
  Mrvc_ExecStatic(1, record, both, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0);  // kind must be -1
  EXPECT_EQ(Code(), kBadArgument);
}

TEST_F(MrvcTest, ExecuteImmediateAnswers100WhenNoRowIsAffected) {
  Connect("ndb@s1", "c1");
  EXPECT_EQ(Exec("DELETE FROM t WHERE id = 5"), MRVC_SQLCODE_NOT_FOUND);
  EXPECT_EQ(Exec("CREATE TABLE u (a INTEGER)"), 0);
  EXPECT_EQ(Exec("SET ISOLATION TO COMMITTED READ"), 0);
  EXPECT_EQ(Exec("set  isolation to\ncursor stability"), 0);
  EXPECT_EQ(Exec("SET ISOLATION TO SOMETIMES"), kSyntaxError);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'a')"), 0);
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlerrd[2], 1);
}

TEST_F(MrvcTest, DelimidentDecidesWhatDoubleQuotesMean) {
  const struct {
    const char* setting;
    int32_t code;
  } cases[] = {{"DELIMIDENT=y", kNoSuchColumn}, {"DELIMIDENT=Y", kNoSuchColumn},
               {"DELIMIDENT=n", 0}, {"DELIMIDENT=", 0}};
  for (const auto& c : cases) {
    Mrvc_PutEnv(c.setting);
    Connect("ndb@s1", "c1");
    // As an identifier, "name2" is a column that t does not have.
    EXPECT_EQ(Exec("INSERT INTO t (id, name) VALUES (1, \"name2\")"), c.code) << c.setting;
    Mrvc_Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0);
    scratch_.MakeDatabase("ndb.sqlite", "DELETE FROM t");
  }
  // Mrvc_SetOption (1, 0, 3) takes the environment's setting into the
  // current connection.
  Mrvc_PutEnv("DELIMIDENT=n");
  Connect("ndb@s1", "c1");
  Mrvc_PutEnv("DELIMIDENT=y");
  EXPECT_EQ(Mrvc_SetOption(1, 0, 3), 0);
  EXPECT_EQ(Exec("INSERT INTO t (id, name) VALUES (1, \"name2\")"), kNoSuchColumn);
  EXPECT_EQ(Mrvc_SetOption(1, 0, 4), kBadArgument);
  EXPECT_EQ(Mrvc_SetOption(2, 0, 3), kBadArgument);
  EXPECT_EQ(Mrvc_PutEnv("no equals sign"), -1);
}

TEST_F(MrvcTest, ClientLocaleCodeSetConvertsCharacterValues) {
  Mrvc_PutEnv("CLIENT_LOCALE=en_US.819");
  Connect("ndb@s1", "latin");
  ASSERT_EQ(Exec("INSERT INTO t VALUES (1, 'caf\xE9')"), 0);  // ISO-8859-1 e acute
  EXPECT_EQ(Read("ndb.sqlite", "SELECT hex(name) FROM t"), "636166C3A9");
  uint8_t record[MRVC_SELECT_RECORD_SIZE] = {};
  const char* const text[] = {"SELECT name FROM t WHERE name = ?", nullptr};
  char key[] = "caf\xE9";
  char name[8] = {};
  mrvc_hostvar in = Var(MRVC_HOST_CHAR, key, sizeof key);
  mrvc_hostvar out = Var(MRVC_HOST_CHAR, name, sizeof name);
  Mrvc_SelectInto(1, record, text, 1, &in, 1, &out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), 0);
  EXPECT_STREQ(name, "caf\xE9");

  Mrvc_PutEnv("CLIENT_LOCALE=en_US.utf8");
  Connect("ndb@s1", "utf");
  Mrvc_SelectInto(1, record, text, 1, &in, 1, &out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), MRVC_SQLCODE_NOT_FOUND);  // UTF-8 values go as they are: no row matches
  Mrvc_PutEnv("CLIENT_LOCALE=en_US.4711");
  Connect("ndb@s1", "unknown");
  EXPECT_LT(Code(), 0);
}

TEST_F(MrvcTest, AFailureLeavesItsCodesAreaAndEveryException) {
  Connect("ldb@s1", "c1");
  ASSERT_EQ(Exec("INSERT INTO t VALUES (1, 'a')"), 0);

  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'b')"), kDuplicateKey);
  const mrvc_sqlca& ca = *Mrvc_SqlcaAddr();
  EXPECT_EQ(State(), "23000");
  EXPECT_EQ(ca.sqlerrd[1], -2100);
  EXPECT_EQ(std::string(ca.sqlerrp, 7), "EXECIMM");
  EXPECT_NE(std::string(ca.sqlerrm, strnlen(ca.sqlerrm, sizeof ca.sqlerrm)), "");
  char templ[128];
  int32_t length = 0;
  ASSERT_EQ(Mrvc_ErrText(kDuplicateKey, templ, sizeof templ, &length), 0);
  EXPECT_NE(std::strstr(templ, "%s"), nullptr);
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(templ)));
  EXPECT_EQ(Mrvc_ErrText(-4711, templ, sizeof templ, &length), -1);

  EXPECT_EQ(Exec("INSERT INTO t (id) VALUES (2)"), kNotNullViolated);
  EXPECT_EQ(Exec("SELEKT 1"), kSyntaxError);
  EXPECT_GT(Mrvc_SqlcaAddr()->sqlerrd[4], 0);  // where the text went wrong
  EXPECT_EQ(Exec("INSERT INTO missing VALUES (1)"), kNoSuchTable);

  // A lock timeout: three exceptions from one failure.
  ASSERT_EQ(Exec("SET LOCK MODE TO NOT WAIT"), 0);
  sqlite3* blocker = nullptr;
  ASSERT_EQ(sqlite3_open(scratch_.PathOf("ldb.sqlite").c_str(), &blocker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (3, 'c')"), kLockTimeout);
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);
  int32_t count = 0;
  mrvc_diag_item statement[2] = {};
  statement[0] = {&count, MRVC_DIAG_NUMBER, MRVC_HOST_INT, 4, {}};
  Mrvc_GetDiagnostics(1, statement, MRVC_DIAG_STATEMENT);
  ASSERT_EQ(count, 3);
  const int32_t expected[] = {kLockTimeout, -2154, -2107};
  for (int32_t n = 1; n <= 3; ++n) {
    char state[6] = {};
    int32_t native = 0;
    char message[16];
    int32_t message_length = 0;
    mrvc_diag_item items[5] = {};
    items[0] = {state, MRVC_DIAG_RETURNED_SQLSTATE, MRVC_HOST_CHAR, 6, {}};
    items[1] = {&native, MRVC_DIAG_NATIVE_CODE, MRVC_HOST_INT, 4, {}};
    items[2] = {message, MRVC_DIAG_MESSAGE_TEXT, MRVC_HOST_CHAR, sizeof message, {}};
    items[3] = {&message_length, MRVC_DIAG_MESSAGE_LENGTH, MRVC_HOST_INT, 4, {}};
    Mrvc_GetDiagnostics(1, items, n);
    EXPECT_EQ(native, expected[n - 1]);
    EXPECT_EQ(std::strlen(state), 5u);
    EXPECT_EQ(std::strlen(message), sizeof message - 1);  // cut to its buffer
    EXPECT_GT(message_length, static_cast<int32_t>(sizeof message));
  }
  EXPECT_EQ(Code(), kLockTimeout);  // reading the exceptions changes nothing
}

TEST_F(MrvcTest, CatalogueAndCopyFixed) {
  Connect("sysmaster@s1", "m");
  uint8_t record[MRVC_SELECT_RECORD_SIZE] = {};
  char collate[33] = {};
  char db[19] = "xdb";
  mrvc_hostvar in = Var(MRVC_HOST_CHAR, db, sizeof db);
  mrvc_hostvar out = Var(MRVC_HOST_CHAR, collate, sizeof collate);
  const char* const locale[] = {
      "SELECT dbs_collate FROM morvane . sysdbslocale WHERE dbs_dbsname = ?", nullptr};
  Mrvc_SelectInto(1, record, locale, 1, &in, 1, &out, 0, 0, 0, 0);
  EXPECT_EQ(Code(), 0);
  EXPECT_STREQ(collate, "en_US.utf8  x");

  Connect("ldb@s1", "c1", "morvane", testing::kOwnerPassword);
  char owner[9] = {};
  out = Var(MRVC_HOST_CHAR, owner, sizeof owner);
  const char* const version[] = {
      "SELECT t . owner FROM morvane . systables t WHERE t . tabname = ' VERSION'", nullptr};
  Mrvc_SelectInto(1, record, version, 0, nullptr, 1, &out, 0, 0, 0, 0);
  EXPECT_STREQ(owner, "morvane");
  char type[2] = {};
  out = Var(MRVC_HOST_CHAR, type, sizeof type);
  const char* const users[] = {
      "SELECT u . usertype FROM morvane . sysusers u WHERE u . username = USER", nullptr};
  Mrvc_SelectInto(1, record, users, 0, nullptr, 1, &out, 0, 0, 0, 0);
  EXPECT_STREQ(type, "D");
  Connect("ldb@s1", "c2");
  Mrvc_SelectInto(1, record, users, 0, nullptr, 1, &out, 0, 0, 0, 0);
  EXPECT_STREQ(type, "R");

  char fixed[9];
  Mrvc_CopyFixed("ab   \0zz", 8, fixed);
  EXPECT_STREQ(fixed, "ab");
  Mrvc_CopyFixed("abcdefghij", 8, fixed);
  EXPECT_STREQ(fixed, "abcdefgh");
}

TEST_F(MrvcTest, PutEnvCopiesItsText) {
  char setting[] = "DELIMIDENT=n";
  ASSERT_EQ(Mrvc_PutEnv(setting), 0);
  std::memcpy(setting, "DELIMIDENT=y", sizeof setting);  // the caller's buffer changes
  Connect("ndb@s1", "c1");
  EXPECT_EQ(Exec("INSERT INTO t (id, name) VALUES (1, \"name2\")"), 0);  // still a string
}

TEST_F(MrvcTest, ClientSettingIsOneProcessWideWord) {
  *Mrvc_ClientSettingAddr() = 32767;
  EXPECT_EQ(*Mrvc_ClientSettingAddr(), 32767);
  Mrvc_UserInfoFree(nullptr);  // no crash
  mrvc_userinfo* none = nullptr;
  Mrvc_UserInfoFree(&none);
}

}  // namespace
}  // namespace nds::standin::mrv
