// The KZ4 CLI stand-in through its exports, as the back end calls it:
// environments and their attributes, the version probe, connect and its
// failures, connection attributes by client level, the records of a handle
// with and without output termination, and the communication area.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"

// One import table of unixODBC's signatures serves this client too.
static_assert(std::is_same_v<KZSLEN, SQLLEN> && sizeof(KZSLEN) == 8);
static_assert(std::is_same_v<KZSULEN, SQLULEN> && sizeof(KZSULEN) == 8);
static_assert(std::is_same_v<KZSRETURN, SQLRETURN> && sizeof(KZSRETURN) == 2);
static_assert(std::is_same_v<KZSHANDLE, SQLHANDLE> && sizeof(KZSHANDLE) == sizeof(void*));
static_assert(std::is_same_v<KZSINTEGER, SQLINTEGER> && std::is_same_v<KZSSMALLINT, SQLSMALLINT>);
#define KZS_SAME_SIGNATURE(name, args) \
  static_assert(std::is_same_v<decltype(&::kzs_##name), decltype(&::name)>, #name);
KZS_FUNCTIONS(KZS_SAME_SIGNATURE)
#undef KZS_SAME_SIGNATURE

namespace nds::standin::kz4 {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

KZSCHAR* Text(const char* text) {
  return reinterpret_cast<KZSCHAR*>(const_cast<char*>(text));
}

// The standard directory at client version `version` ("" for none).
std::string DirectoryAt(std::string_view version) {
  std::string text = StandinScratch::StandardDirectory();
  const std::string standard = "setting version 09.07.0002\n";
  const auto at = text.find(standard);
  text.replace(at, standard.size(),
               version.empty() ? std::string() : "setting version " + std::string(version) + "\n");
  return text;
}

struct Record {
  std::string state;
  int32_t native = 0;
};

Record FirstRecord(KZSSMALLINT type, KZSHANDLE handle) {
  KZSCHAR state[6] = {};
  KZSINTEGER native = 0;
  KZSCHAR message[256];
  KZSSMALLINT length = 0;
  if (kzs_SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length) !=
      KZS_SUCCESS) {
    return {"<none>", 0};
  }
  return {std::string(reinterpret_cast<char*>(state), 5), native};
}

class KzsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(KZS_CODEPAGE_VARIABLE);
    scratch_.MakeStandardDatabases();
    UseDirectory("09.07.0003");
  }
  void TearDown() override {
    if (dbc_ != nullptr) kzs_SQLFreeHandle(KZS_HANDLE_DBC, dbc_);
    if (env_ != nullptr) kzs_SQLFreeHandle(KZS_HANDLE_ENV, env_);
    unsetenv(KZS_CODEPAGE_VARIABLE);
  }
  void UseDirectory(std::string_view version) {
    scratch_.WriteDirectory(DirectoryAt(version), KZS_DIRECTORY_VARIABLE);
  }
  // A fresh environment and connection, read at the directory's version.
  void Allocate() {
    ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_ENV, nullptr, &env_), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_DBC, env_, &dbc_), KZS_SUCCESS);
  }
  KZSRETURN Connect(const char* alias, const char* user, std::string_view password) {
    return kzs_SQLConnect(dbc_, Text(alias), KZS_NTS, Text(user), KZS_NTS,
                          Text(std::string(password).c_str()),
                          static_cast<KZSSMALLINT>(password.size()));
  }
  KZSRETURN SetConnect(KZSINTEGER attribute, intptr_t value) {
    return kzs_SQLSetConnectAttr(dbc_, attribute, reinterpret_cast<KZSPOINTER>(value), 0);
  }
  kzs_sqlca Sqlca() {
    kzs_sqlca sqlca{};
    EXPECT_EQ(kzs_Cli_GetSqlca(env_, dbc_, nullptr, &sqlca), KZS_SUCCESS);
    return sqlca;
  }

  StandinScratch scratch_;
  KZSHANDLE env_ = nullptr;
  KZSHANDLE dbc_ = nullptr;
};

// The message tokens of a communication area, split at 0xFF within
// SQLERRML.
std::vector<std::string> TokensOf(const kzs_sqlca& sqlca) {
  std::vector<std::string> tokens(1);
  for (int i = 0; i < sqlca.sqlerrml; ++i) {
    if (static_cast<unsigned char>(sqlca.sqlerrmc[i]) == KZS_SQLERRMC_SEPARATOR) {
      tokens.emplace_back();
    } else {
      tokens.back().push_back(sqlca.sqlerrmc[i]);
    }
  }
  return tokens;
}

TEST_F(KzsTest, EnvironmentAttributesTakeOnlyTheirValues) {
  Allocate();
  struct Case {
    KZSINTEGER attribute;
    intptr_t value;
    KZSRETURN rc;
    const char* state;
  } const cases[] = {
      {KZS_ATTR_ODBC_VERSION, 3, KZS_SUCCESS, ""},
      {KZS_ATTR_ODBC_VERSION, 2, KZS_ERROR, "HY024"},
      {KZS_ATTR_OUTPUT_NTS, 0, KZS_SUCCESS, ""},
      {KZS_ATTR_OUTPUT_NTS, 1, KZS_SUCCESS, ""},
      {KZS_ATTR_OUTPUT_NTS, 7, KZS_ERROR, "HY024"},
      {4711, 0, KZS_ERROR, "HY092"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(kzs_SQLSetEnvAttr(env_, c.attribute, reinterpret_cast<KZSPOINTER>(c.value), 4), c.rc);
    if (c.rc == KZS_ERROR) {
      EXPECT_EQ(FirstRecord(KZS_HANDLE_ENV, env_).state, c.state);
    }
  }
}

TEST_F(KzsTest, VersionProbeWithoutAConnectionAnswersTheDirectorysText) {
  char text[80];
  KZSSMALLINT length = 0;
  ASSERT_EQ(kzs_SQLGetInfo(nullptr, KZS_INFO_CLIENT_VERSION, text, sizeof text, &length),
            KZS_SUCCESS);
  EXPECT_EQ(std::string_view(text, length), "09.07.0003");
  EXPECT_EQ(text[length], '\0');

  // A buffer too small: cut, never written past, full length reported.
  char small[5];
  memset(small, '~', sizeof small);
  EXPECT_EQ(kzs_SQLGetInfo(nullptr, KZS_INFO_CLIENT_VERSION, small, 4, &length),
            KZS_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string_view(small, 5), std::string_view("09.\0~", 5));

  // A directory without a version setting fails the probe.
  UseDirectory("");
  EXPECT_EQ(kzs_SQLGetInfo(nullptr, KZS_INFO_CLIENT_VERSION, text, sizeof text, &length), KZS_ERROR);
  EXPECT_EQ(kzs_SQLGetInfo(nullptr, 17, text, sizeof text, &length), KZS_INVALID_HANDLE);
}

TEST_F(KzsTest, ConnectAnswersEachFailureWithItsCodes) {
  struct Case {
    const char* alias;
    const char* user;
    std::string password;
    KZSRETURN rc;
    const char* state;
    int32_t native;
  } const cases[] = {
      {"srv1", "alice", std::string(kAlicePassword), KZS_SUCCESS, "", 0},
      {"nosuch", "alice", std::string(kAlicePassword), KZS_ERROR, "08001", -1013},
      {"srv1", "alice", "wrong", KZS_ERROR, "28000", -30082},
      {"srv1bcdef", "alice", std::string(kAlicePassword), KZS_ERROR, "HY090", -99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias + std::string("/") + c.password);
    Allocate();
    ASSERT_EQ(Connect(c.alias, c.user, c.password), c.rc);
    const kzs_sqlca sqlca = Sqlca();
    if (c.rc == KZS_SUCCESS) {
      EXPECT_EQ(sqlca.sqlcode, 0);
      EXPECT_EQ(std::string_view(sqlca.sqlstate, 5), "00000");
      EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_SUCCESS);
    } else {
      EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, c.state);
      EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).native, c.native);
      KZSINTEGER count = 0;
      EXPECT_EQ(kzs_SQLGetDiagField(KZS_HANDLE_DBC, dbc_, 0, KZS_DIAG_NUMBER, &count, 0, nullptr),
                KZS_SUCCESS);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(sqlca.sqlcode, c.native);
      EXPECT_EQ(std::string_view(sqlca.sqlstate, 5), c.state);
    }
    kzs_SQLFreeHandle(KZS_HANDLE_DBC, dbc_);
    kzs_SQLFreeHandle(KZS_HANDLE_ENV, env_);
    dbc_ = env_ = nullptr;
  }
}

TEST_F(KzsTest, CommunicationAreaAfterConnectCarriesBothCodePages) {
  Allocate();
  ASSERT_EQ(SetConnect(KZS_ATTR_CLIENT_CODEPAGE, 943), KZS_SUCCESS);
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  const kzs_sqlca sqlca = Sqlca();
  EXPECT_EQ(std::string_view(sqlca.sqlcaid, 8), "SQLCA   ");
  EXPECT_EQ(sqlca.sqlcabc, 136);
  EXPECT_NE(sqlca.sqlerrd[0], 0);
  EXPECT_NE(sqlca.sqlerrd[1], 0);
  ASSERT_LE(sqlca.sqlerrml, KZS_SQLERRMC_SIZE);
  const std::vector<std::string> tokens = TokensOf(sqlca);
  ASSERT_GE(tokens.size(), 9u);
  EXPECT_EQ(tokens[1], "943");  // the directory's database code page
  EXPECT_EQ(tokens[8], "943");  // the client's, from attribute 3002
  EXPECT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, "08003");
}

TEST_F(KzsTest, OlderClientTakesItsCodePageFromTheProcessAndRefusesTheNewAttributes) {
  UseDirectory("09.07.0002");
  setenv(KZS_CODEPAGE_VARIABLE, "1252", 1);
  Allocate();
  EXPECT_EQ(SetConnect(KZS_ATTR_CLIENT_CODEPAGE, 1208), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, "HYC00");
  EXPECT_EQ(SetConnect(KZS_ATTR_FETCH_BUFFER_SIZE, 262144), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, "HYC00");
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  EXPECT_EQ(TokensOf(Sqlca()).at(8), "1252");
}

TEST_F(KzsTest, ConnectionAttributesOfANewerClient) {
  Allocate();
  struct Case {
    KZSINTEGER attribute;
    intptr_t value;
    KZSRETURN rc;
    const char* state;
  } const cases[] = {
      {KZS_ATTR_AUTOCOMMIT, 0, KZS_SUCCESS, ""},
      {KZS_ATTR_AUTOCOMMIT, 2, KZS_ERROR, "HY024"},
      {KZS_ATTR_TXN_ISOLATION, 2, KZS_SUCCESS, ""},
      {KZS_ATTR_TXN_ISOLATION, 8, KZS_ERROR, "HYC00"},
      {KZS_ATTR_FETCH_BUFFER_SIZE, 262144, KZS_SUCCESS, ""},
      {KZS_ATTR_FETCH_BUFFER_SIZE, KZS_FETCH_BUFFER_MIN - 1, KZS_ERROR, "HY024"},
      {KZS_ATTR_FETCH_BUFFER_SIZE, KZS_FETCH_BUFFER_MAX + 1, KZS_ERROR, "HY024"},
      {KZS_ATTR_CLIENT_CODEPAGE, 1208, KZS_SUCCESS, ""},
      {KZS_ATTR_CLIENT_CODEPAGE, 99999, KZS_ERROR, "57017"},
      {4711, 1, KZS_ERROR, "HY092"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(SetConnect(c.attribute, c.value), c.rc);
    if (c.rc == KZS_ERROR) {
      EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, c.state);
    }
  }
}

// With termination off no output string gets a NUL; with it on, the NUL
// lies inside the buffer. The byte after the buffer is never touched.
TEST_F(KzsTest, OutputTerminationDecidesTheNulAndNothingIsWrittenPastABuffer) {
  for (const intptr_t terminate : {0, 1}) {
    SCOPED_TRACE(terminate);
    Allocate();
    ASSERT_EQ(kzs_SQLSetEnvAttr(env_, KZS_ATTR_OUTPUT_NTS, reinterpret_cast<KZSPOINTER>(terminate),
                                4),
              KZS_SUCCESS);
    ASSERT_EQ(Connect("nosuch", "alice", kAlicePassword), KZS_ERROR);
    constexpr char kCanary = '~';
    KZSCHAR state[7];
    char message[301];
    memset(state, kCanary, sizeof state);
    memset(message, kCanary, sizeof message);
    KZSINTEGER native = 0;
    KZSSMALLINT length = 0;
    ASSERT_EQ(kzs_SQLGetDiagRec(KZS_HANDLE_DBC, dbc_, 1, state, &native, Text(message), 300,
                                &length),
              KZS_SUCCESS);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, 300);
    EXPECT_EQ(memchr(message, '\0', length), nullptr);
    EXPECT_EQ(message[length], terminate ? '\0' : kCanary);
    EXPECT_EQ(state[5], terminate ? '\0' : kCanary);
    EXPECT_EQ(state[6], kCanary);

    // Cut to 10 bytes: 10 bytes written at most, NUL included.
    memset(message, kCanary, sizeof message);
    EXPECT_EQ(kzs_SQLGetDiagRec(KZS_HANDLE_DBC, dbc_, 1, state, &native, Text(message), 10,
                                &length),
              KZS_SUCCESS_WITH_INFO);
    EXPECT_EQ(message[9], terminate ? '\0' : message[9]);
    EXPECT_EQ(message[10], kCanary);
    EXPECT_EQ(kzs_SQLGetDiagRec(KZS_HANDLE_DBC, dbc_, 2, state, &native, Text(message), 10,
                                &length),
              KZS_NO_DATA);
    kzs_SQLFreeHandle(KZS_HANDLE_DBC, dbc_);
    kzs_SQLFreeHandle(KZS_HANDLE_ENV, env_);
    dbc_ = env_ = nullptr;
  }
}

TEST_F(KzsTest, CallsOnHandlesThatAreNotLiveAnswerInvalidHandle) {
  Allocate();
  int not_a_handle = 0;
  KZSHANDLE out = nullptr;
  kzs_sqlca sqlca{};
  EXPECT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_DBC, &not_a_handle, &out), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_DBC, dbc_, &out), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_SQLConnect(env_, Text("srv1"), KZS_NTS, nullptr, 0, nullptr, 0), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_SQLSetEnvAttr(dbc_, KZS_ATTR_OUTPUT_NTS, nullptr, 0), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_SQLDisconnect(&not_a_handle), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_Cli_GetSqlca(env_, env_, nullptr, &sqlca), KZS_INVALID_HANDLE);
  EXPECT_EQ(kzs_Cli_GetSqlca(env_, dbc_, nullptr, nullptr), KZS_ERROR);
  EXPECT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_DBC, env_), KZS_INVALID_HANDLE);
  // A statement needs a connected connection.
  EXPECT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &out), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, "08003");
  EXPECT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, env_, &out), KZS_INVALID_HANDLE);
  // Freeing the environment frees its connection with it.
  EXPECT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_ENV, env_), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_INVALID_HANDLE);
  env_ = dbc_ = nullptr;
}

// Statements run through the core; a duplicate key is -803 with 23505 in
// the records and in the statement's communication area, a change of no
// row answers 100, and the rows a statement changed are in SQLERRD[2].
TEST_F(KzsTest, StatementsLeaveTheirCodesInTheCommunicationArea) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  const auto run = [&](const char* sql) { return kzs_SQLExecDirect(stmt, Text(sql), KZS_NTS); };
  const auto area = [&] {
    kzs_sqlca sqlca{};
    EXPECT_EQ(kzs_Cli_GetSqlca(env_, dbc_, stmt, &sqlca), KZS_SUCCESS);
    return sqlca;
  };
  ASSERT_EQ(run("create table k (id integer primary key, v varchar(10))"), KZS_SUCCESS);
  ASSERT_EQ(run("insert into k values (1, 'a'), (2, 'b')"), KZS_SUCCESS);
  EXPECT_EQ(area().sqlcode, 0);
  EXPECT_EQ(area().sqlerrd[2], 2);
  KZSLEN count = 0;
  EXPECT_EQ(kzs_SQLRowCount(stmt, &count), KZS_SUCCESS);
  EXPECT_EQ(count, 2);

  ASSERT_EQ(run("insert into k values (1, 'c')"), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "23505");
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).native, -803);
  EXPECT_EQ(area().sqlcode, -803);
  EXPECT_EQ(std::string_view(area().sqlstate, 5), "23505");

  EXPECT_EQ(run("update k set v = 'z' where id = 99"), KZS_NO_DATA);
  EXPECT_EQ(area().sqlcode, 100);
  EXPECT_EQ(std::string_view(area().sqlstate, 5), "02000");

  ASSERT_EQ(kzs_SQLPrepare(stmt, Text("delete from k where id = 2"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_SUCCESS);
  EXPECT_EQ(area().sqlerrd[2], 1);
  EXPECT_EQ(kzs_SQLFreeStmt(stmt, KZS_CLOSE), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_STMT, stmt), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLExecute(stmt), KZS_INVALID_HANDLE);
}

// SQLite's own functions do not reach the database through the client's
// text: one the server lacks, or has with another meaning, fails as a
// function the server does not know (-440); the server's own run.
TEST_F(KzsTest, OnlyTheServersFunctionsAreCalled) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  const auto run = [&](const char* sql) { return kzs_SQLExecDirect(stmt, Text(sql), KZS_NTS); };
  ASSERT_EQ(run("create table f (id integer, v varchar(40))"), KZS_SUCCESS);
  ASSERT_EQ(run("insert into f values (1, 'a')"), KZS_SUCCESS);
  const struct {
    const char* text;
    KZSRETURN rc;
  } cases[] = {
      {"insert into f values (2, datetime('2000-01-01'))", KZS_ERROR},
      {"insert into f values (2, julianday('2000-01-01'))", KZS_ERROR},
      {"insert into f values (2, strftime('%Y', '2000-01-01'))", KZS_ERROR},
      {"insert into f values (2, date(v))", KZS_ERROR},
      {"update f set v = typeof(v)", KZS_ERROR},
      {"update f set v = char(65)", KZS_ERROR},
      {"select zeroblob(4) from f", KZS_ERROR},
      {"select hex(id) from f", KZS_ERROR},
      {"update f set v = lower(coalesce(v, 'y')) where id = (select max(id) from f)",
       KZS_SUCCESS},
      {"update f set v = upper(v) where v like 'a%'", KZS_SUCCESS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.text), c.rc) << c.text;
    if (c.rc == KZS_ERROR) {
      EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).native, -440) << c.text;
      EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "42884") << c.text;
    }
    kzs_SQLFreeStmt(stmt, KZS_CLOSE);
  }
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select group_concat(id || v) from f"), "1A");
  EXPECT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_STMT, stmt), KZS_SUCCESS);
}

// Every type of the back end's type map in the client's own DDL: the table
// is made, each column declared as the client spelled it.
TEST_F(KzsTest, EveryTypeOfTheTypeMapIsTakenInTheClientsDdl) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLExecDirect(stmt,
                              Text("create table types (si smallint, i integer, bi bigint,"
                                   " r real, d double, de decimal(31,10), n numeric(5),"
                                   " da date, t time, ts timestamp, fb char(10) for bit data,"
                                   " c char(10), g graphic(10), vg vargraphic(20),"
                                   " vb varchar(20) for bit data, vc varchar(20),"
                                   " lv long varchar, cl clob(1M), dc dbclob(1M), bl blob(1M),"
                                   " x xml)"),
                              KZS_NTS),
            KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from pragma_table_info('types')"),
            "21");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite",
                             "select type from pragma_table_info('types') where name = 'fb'"),
            "char(10) for bit data");
  EXPECT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_STMT, stmt), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_SUCCESS);
}

// A disconnect never ends work on its own: with a transaction open it is
// refused, and after the commit another reader sees the work.
TEST_F(KzsTest, DisconnectIsRefusedWhileATransactionIsOpen) {
  Allocate();
  ASSERT_EQ(SetConnect(KZS_ATTR_AUTOCOMMIT, 0), KZS_SUCCESS);
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table w (id integer)"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("insert into w values (7)"), KZS_NTS), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_DBC, dbc_).state, "25000");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from w"), "<error>");
  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select id from w"), "7");
  EXPECT_EQ(kzs_SQLDisconnect(dbc_), KZS_SUCCESS);
}

// SQLGetData hands a value out in pieces: 1 with 01004 while more
// remains, 0 for the last piece, then 100; a NULL answers 0 with -1 once,
// then 100; an empty value 0 with length 0, then 100.
TEST_F(KzsTest, GetDataReadsAValueInPieces) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table p (id integer, v clob)"), KZS_NTS),
            KZS_SUCCESS);
  const std::string insert = "insert into p values (1, NULL), (2, ''), (3, '" +
                             nds::standin::testing::Repeated("abcdefghij", 7000) + "')";
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text(insert.c_str()), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("select v from p order by id"), KZS_NTS), KZS_SUCCESS);
  constexpr KZSLEN kPiece = 32768;
  std::vector<char> buffer(kPiece + 1, '~');
  KZSLEN indicator = 0;
  const auto get = [&] {
    return kzs_SQLGetData(stmt, 1, KZS_C_CHAR, buffer.data(), kPiece, &indicator);
  };

  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);  // NULL
  EXPECT_EQ(get(), KZS_SUCCESS);
  EXPECT_EQ(indicator, KZS_NULL_DATA);
  EXPECT_EQ(get(), KZS_NO_DATA);

  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);  // empty
  EXPECT_EQ(get(), KZS_SUCCESS);
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(get(), KZS_NO_DATA);

  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);  // 70,000 bytes
  std::string whole;
  struct Step {
    KZSRETURN rc;
    KZSLEN indicator;
  } const steps[] = {
      {KZS_SUCCESS_WITH_INFO, 70000},
      {KZS_SUCCESS_WITH_INFO, 70000 - (kPiece - 1)},
      {KZS_SUCCESS, 70000 - 2 * (kPiece - 1)},
      {KZS_NO_DATA, 70000 - 2 * (kPiece - 1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.indicator);
    ASSERT_EQ(get(), step.rc);
    EXPECT_EQ(indicator, step.indicator);
    EXPECT_EQ(buffer[kPiece], '~');
    if (step.rc != KZS_NO_DATA) whole.append(buffer.data());
    if (step.rc == KZS_SUCCESS_WITH_INFO) {
      EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "01004");
    }
  }
  EXPECT_EQ(whole.size(), 70000u);
  EXPECT_EQ(whole.substr(69990), "abcdefghij");

  EXPECT_EQ(kzs_SQLFetch(stmt), KZS_NO_DATA);
  kzs_sqlca sqlca{};
  ASSERT_EQ(kzs_Cli_GetSqlca(env_, dbc_, stmt, &sqlca), KZS_SUCCESS);
  EXPECT_EQ(sqlca.sqlcode, 100);
}

// Bound columns are filled at each fetch; a cut value is 01004 with its
// full length, and SQLWARN[0] and [1] say so.
TEST_F(KzsTest, BoundColumnsAreFilledAtEachFetch) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("select 42, 'abcdef', NULL"), KZS_NTS), KZS_SUCCESS);
  KZSINTEGER number = 0;
  char text[5];
  KZSLEN number_length = 0, text_length = 0, null_length = 0;
  KZSINTEGER unused = 0;
  ASSERT_EQ(kzs_SQLBindCol(stmt, 1, KZS_C_LONG, &number, 0, &number_length), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLBindCol(stmt, 2, KZS_C_CHAR, text, sizeof text, &text_length), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLBindCol(stmt, 3, KZS_C_LONG, &unused, 0, &null_length), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS_WITH_INFO);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(std::string_view(text), "abcd");
  EXPECT_EQ(text_length, 6);
  EXPECT_EQ(null_length, KZS_NULL_DATA);
  kzs_sqlca sqlca{};
  ASSERT_EQ(kzs_Cli_GetSqlca(env_, dbc_, stmt, &sqlca), KZS_SUCCESS);
  EXPECT_EQ(sqlca.sqlwarn[0], 'W');
  EXPECT_EQ(sqlca.sqlwarn[1], 'W');
  EXPECT_EQ(std::string_view(sqlca.sqlstate, 5), "01004");
  EXPECT_EQ(kzs_SQLFetch(stmt), KZS_NO_DATA);
}

// Parameters are read from their buffers at each execute; character data
// comes in the client code page (here Shift_JIS, 943) and lands as UTF-8.
TEST_F(KzsTest, BoundParametersAreReadAtEachExecuteInTheClientCodePage) {
  Allocate();
  ASSERT_EQ(SetConnect(KZS_ATTR_CLIENT_CODEPAGE, 943), KZS_SUCCESS);
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table b (id integer, v varchar(20))"), KZS_NTS),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLPrepare(stmt, Text("insert into b values (?, ?)"), KZS_NTS), KZS_SUCCESS);
  KZSINTEGER id = 0;
  char text[8] = {};
  KZSLEN text_length = 0;
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 1, KZS_PARAM_INPUT, KZS_C_LONG, 4, 0, 0, &id, 0, nullptr),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 2, KZS_PARAM_INPUT, KZS_C_CHAR, 12, 20, 0, text,
                                 sizeof text, &text_length),
            KZS_SUCCESS);
  struct Row {
    KZSINTEGER id;
    std::string_view bytes;  // Shift_JIS
    KZSLEN indicator;
  } const rows[] = {
      {1, "\x93\xfa\x96\x7b", 4},  // "Japan" in two kanji
      {2, "", KZS_NULL_DATA},
      {3, "abc", KZS_NTS},
  };
  for (const Row& row : rows) {
    id = row.id;
    memset(text, 0, sizeof text);
    memcpy(text, row.bytes.data(), row.bytes.size());
    text_length = row.indicator;
    ASSERT_EQ(kzs_SQLExecute(stmt), KZS_SUCCESS);
  }
  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select v from b where id = 1"), "\u65e5\u672c");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select coalesce(v, 'null') from b where id = 2"), "null");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select v from b where id = 3"), "abc");
  EXPECT_EQ(kzs_SQLBindParameter(stmt, 3, 2, KZS_C_LONG, 4, 0, 0, &id, 0, nullptr), KZS_ERROR);
  EXPECT_EQ(kzs_SQLFreeStmt(stmt, KZS_RESET_PARAMS), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLExecute(stmt), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "07002");
}

// Statement attributes take only their values; concurrency 2 makes the
// statement an updatable cursor that WHERE CURRENT OF names.
TEST_F(KzsTest, AnUpdatableCursorTakesAPositionedUpdateByItsName) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE cursor = nullptr, update = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &cursor), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &update), KZS_SUCCESS);
  struct Case {
    KZSINTEGER attribute;
    intptr_t value;
    KZSRETURN rc;
  } const cases[] = {
      {KZS_ATTR_NOSCAN, 1, KZS_SUCCESS},         {KZS_ATTR_DEFERRED_PREPARE, 0, KZS_SUCCESS},
      {KZS_ATTR_BIND_TYPE, 0, KZS_SUCCESS},      {KZS_ATTR_BIND_TYPE, 16, KZS_ERROR},
      {KZS_ATTR_CONCURRENCY, 3, KZS_ERROR},      {4711, 0, KZS_ERROR},
      {KZS_ATTR_CONCURRENCY, KZS_CONCUR_LOCK, KZS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(kzs_SQLSetStmtAttr(cursor, c.attribute, reinterpret_cast<KZSPOINTER>(c.value), 0),
              c.rc);
  }
  ASSERT_EQ(kzs_SQLExecDirect(update, Text("create table u (id integer, v integer)"), KZS_NTS),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(update, Text("insert into u values (1, 0), (2, 0)"), KZS_NTS),
            KZS_SUCCESS);
  char name[KZS_CURSOR_NAME_MAX + 1];
  KZSSMALLINT length = 0;
  ASSERT_EQ(kzs_SQLGetCursorName(cursor, Text(name), sizeof name, &length), KZS_SUCCESS);
  ASSERT_GT(length, 0);
  ASSERT_LE(length, KZS_CURSOR_NAME_MAX);
  ASSERT_EQ(kzs_SQLExecDirect(cursor, Text("select id from u order by id"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFetch(cursor), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFetch(cursor), KZS_SUCCESS);
  const std::string positioned = "update u set v = 9 where current of " + std::string(name, length);
  ASSERT_EQ(kzs_SQLExecDirect(update, Text(positioned.c_str()), KZS_NTS), KZS_SUCCESS)
      << FirstRecord(KZS_HANDLE_STMT, update).state << FirstRecord(KZS_HANDLE_STMT, update).native;
  EXPECT_EQ(kzs_SQLCancel(cursor), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select group_concat(v) from (select v from u order by id)"),
            "0,9");
}

// Data at execution: the execute answers 99, SQLParamData hands out each
// waiting parameter's bound address in order, SQLPutData appends its
// pieces, and the row lands only when the last SQLParamData runs it. A
// second execute asks again; a cancel drops the waiting statement.
TEST_F(KzsTest, ValuesGivenAtExecutionLandWhenTheLastIsDone) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table d (id integer, c clob, b blob)"), KZS_NTS),
            KZS_SUCCESS);
  KZSPOINTER token = nullptr;
  EXPECT_EQ(kzs_SQLParamData(stmt, &token), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "HY010");
  ASSERT_EQ(kzs_SQLPrepare(stmt, Text("insert into d values (?, ?, ?)"), KZS_NTS), KZS_SUCCESS);
  KZSINTEGER id = 1;
  char clob_token = 'c', blob_token = 'b';  // only their addresses matter
  KZSLEN at_execution = KZS_DATA_AT_EXEC;
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 1, KZS_PARAM_INPUT, KZS_C_LONG, 4, 0, 0, &id, 0, nullptr),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 2, KZS_PARAM_INPUT, KZS_C_CHAR, KZS_CLOB, 100, 0,
                                 &clob_token, 0, &at_execution),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 3, KZS_PARAM_INPUT, KZS_C_BINARY, KZS_BLOB, 100, 0,
                                 &blob_token, 0, &at_execution),
            KZS_SUCCESS);
  const auto rows = [&] { return scratch_.ReadOne("db1.sqlite", "select count(*) from d"); };

  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_NEED_DATA);
  EXPECT_EQ(kzs_SQLPutData(stmt, Text("x"), 1), KZS_ERROR);  // before SQLParamData
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "HY010");
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  EXPECT_EQ(token, &clob_token);
  ASSERT_EQ(kzs_SQLPutData(stmt, Text("abc"), 3), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLPutData(stmt, Text("def"), KZS_NTS), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLPutData(stmt, Text("x"), -7), KZS_ERROR);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  EXPECT_EQ(token, &blob_token);
  ASSERT_EQ(kzs_SQLPutData(stmt, Text("\x01\x00\x02"), 3), KZS_SUCCESS);
  EXPECT_EQ(rows(), "0");
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_SUCCESS);
  KZSLEN count = 0;
  ASSERT_EQ(kzs_SQLRowCount(stmt, &count), KZS_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(kzs_SQLParamData(stmt, &token), KZS_ERROR);

  id = 2;
  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLPutData(stmt, nullptr, KZS_NULL_DATA), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);  // the BLOB gets no piece: empty
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_SUCCESS);

  id = 3;
  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLPutData(stmt, Text("lost"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLCancel(stmt), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLParamData(stmt, &token), KZS_ERROR);
  EXPECT_EQ(kzs_SQLPutData(stmt, Text("x"), 1), KZS_ERROR);

  // A number given at execution takes exactly its size.
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 1, KZS_PARAM_INPUT, KZS_C_LONG, 4, 0, 0, &id, 0,
                                 &at_execution),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  EXPECT_EQ(token, &id);
  ASSERT_EQ(kzs_SQLPutData(stmt, &id, 2), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt, &token), KZS_NEED_DATA);
  EXPECT_EQ(kzs_SQLParamData(stmt, &token), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt).state, "HY090");

  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite",
                             "select group_concat(id || ':' || coalesce(c, 'null') || ':' || "
                             "hex(b), ' ') from (select * from d order by id)"),
            "1:abcdef:010002 2:null:");
}

// Locators: a LOB column bound as a locator type receives a 4-byte
// locator; SQLGetLength counts bytes (double-byte characters for a
// DBCLOB) and SQLGetSubString reads parts from a 1-based position in the
// same units, character data in the client code page (here Shift_JIS).
TEST_F(KzsTest, LocatorsMeasureAndReadTheirLobInTheirUnits) {
  Allocate();
  ASSERT_EQ(SetConnect(KZS_ATTR_CLIENT_CODEPAGE, 943), KZS_SUCCESS);
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  ASSERT_EQ(SetConnect(KZS_ATTR_AUTOCOMMIT, 0), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr, lob = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &lob), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table l (c clob, d dbclob, b blob)"), KZS_NTS),
            KZS_SUCCESS);
  // Two kanji then "abc"; in the DBCLOB "a", a character outside the
  // basic plane (two UTF-16 units), "b".
  char16_t wide[] = {u'a', 0xD83D, 0xDE00, u'b'};
  KZSLEN wide_length = sizeof wide;
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 1, KZS_PARAM_INPUT, KZS_C_DBCHAR, KZS_DBCLOB, 4, 0, wide,
                                 sizeof wide, &wide_length),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("insert into l values ('\x93\xfa\x96\x7b" "abc', ?, "
                                         "x'0102030405')"),
                              KZS_NTS),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFreeStmt(stmt, KZS_RESET_PARAMS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("insert into l values (NULL, NULL, NULL)"), KZS_NTS),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("select c, d, b from l order by rowid"), KZS_NTS),
            KZS_SUCCESS);
  const KZSSMALLINT types[] = {KZS_C_CLOB_LOCATOR, KZS_C_DBCLOB_LOCATOR, KZS_C_BLOB_LOCATOR};
  KZSINTEGER locators[3] = {};
  KZSLEN indicators[3] = {};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(kzs_SQLBindCol(stmt, static_cast<KZSUSMALLINT>(i + 1), types[i], &locators[i], 4,
                             &indicators[i]),
              KZS_SUCCESS);
  }
  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);
  const KZSINTEGER expected_lengths[] = {7, 4, 5};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(types[i]);
    EXPECT_EQ(indicators[i], 4);
    KZSINTEGER length = -1, indicator = -1;
    ASSERT_EQ(kzs_SQLGetLength(lob, types[i], locators[i], &length, &indicator), KZS_SUCCESS);
    EXPECT_EQ(length, expected_lengths[i]);
    EXPECT_EQ(indicator, 0);
  }

  struct Part {
    int lob;  // index into locators
    KZSUINTEGER position, units;
    KZSINTEGER size;
    KZSRETURN rc;
    std::string_view bytes;  // what lands before the terminator
    KZSINTEGER length;
  };
  using namespace std::string_view_literals;
  const Part parts[] = {
      {0, 3, 2, 16, KZS_SUCCESS, "\x96\x7b", 2},                       // the second kanji
      {0, 1, 7, 4, KZS_SUCCESS_WITH_INFO, "\x93\xfa\x96", 7},          // cut to the buffer
      {0, 8, 5, 16, KZS_SUCCESS, "", 0},                               // at the end
      {1, 2, 2, 16, KZS_SUCCESS, "\x3d\xd8\x00\xde"sv, 4},             // both units
      {1, 3, 2, 5, KZS_SUCCESS_WITH_INFO, "\x00\xde"sv, 4},              // whole units only
      {2, 2, 10, 16, KZS_SUCCESS, "\x02\x03\x04\x05", 4},              // past the end
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(::testing::Message() << part.lob << " at " << part.position);
    char buffer[16];
    memset(buffer, '~', sizeof buffer);
    KZSINTEGER length = -1, indicator = -1;
    const KZSSMALLINT data_type = part.lob == 0 ? KZS_C_CHAR : part.lob == 1 ? KZS_C_DBCHAR
                                                                             : KZS_C_BINARY;
    ASSERT_EQ(kzs_SQLGetSubString(lob, types[part.lob], locators[part.lob], part.position,
                                  part.units, data_type, buffer, part.size, &length, &indicator),
              part.rc);
    EXPECT_EQ(std::string_view(buffer, part.bytes.size()), part.bytes);
    EXPECT_EQ(length, part.length);
    if (part.lob != 2) {
      const std::size_t terminator = part.lob == 1 ? 2 : 1;
      EXPECT_EQ(std::string_view(buffer + part.bytes.size(), terminator),
                std::string(terminator, '\0'));
    }
    if (part.size < 16) EXPECT_EQ(buffer[part.size], '~');  // nothing past the buffer
  }
  EXPECT_EQ(kzs_SQLGetSubString(lob, KZS_C_CLOB_LOCATOR, locators[0], 9, 1, KZS_C_CHAR, nullptr,
                                0, nullptr, nullptr),
            KZS_ERROR);
  EXPECT_EQ(kzs_SQLGetSubString(lob, KZS_C_CLOB_LOCATOR, locators[0], 1, 1, KZS_C_BINARY, nullptr,
                                0, nullptr, nullptr),
            KZS_ERROR);

  // "FREE LOCATOR ?" frees one; a freed locator answers -423.
  ASSERT_EQ(kzs_SQLBindParameter(lob, 1, KZS_PARAM_INPUT, KZS_C_BLOB_LOCATOR, KZS_C_BLOB_LOCATOR,
                                 4, 0, &locators[2], 4, nullptr),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(lob, Text(" FREE LOCATOR ? "), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFreeStmt(lob, KZS_RESET_PARAMS), KZS_SUCCESS);
  KZSINTEGER length = 0;
  EXPECT_EQ(kzs_SQLGetLength(lob, KZS_C_BLOB_LOCATOR, locators[2], &length, nullptr), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, lob).native, -423);
  EXPECT_EQ(kzs_SQLGetLength(lob, KZS_C_CLOB_LOCATOR, locators[0], &length, nullptr), KZS_SUCCESS);

  // A NULL LOB gets no locator.
  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);
  EXPECT_EQ(indicators[0], KZS_NULL_DATA);
  EXPECT_EQ(indicators[1], KZS_NULL_DATA);
  EXPECT_EQ(indicators[2], KZS_NULL_DATA);

  // Locators end with the transaction.
  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLGetLength(lob, KZS_C_CLOB_LOCATOR, locators[0], &length, nullptr), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, lob).native, -423);
}

// Double-byte data (C type -350) is UTF-16 in host order: a parameter up
// to its double-byte NUL, and SQLGetData in pieces that never split the
// two units of one character, each piece with a two-byte terminator.
TEST_F(KzsTest, DoubleByteDataIsUtf16AndItsPiecesKeepCharactersWhole) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table g (v dbclob)"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLPrepare(stmt, Text("insert into g values (?)"), KZS_NTS), KZS_SUCCESS);
  const char16_t value[] = u"a\U0001F600b\u65e5";
  KZSLEN nts = KZS_NTS;
  ASSERT_EQ(kzs_SQLBindParameter(stmt, 1, KZS_PARAM_INPUT, KZS_C_DBCHAR, KZS_DBCLOB, 10, 0,
                                 const_cast<char16_t*>(value), sizeof value, &nts),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecute(stmt), KZS_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select v from g"), "a\U0001F600b\u65e5");

  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("select v from g"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFetch(stmt), KZS_SUCCESS);
  // Room for two units beside the terminator: the first piece stops
  // before the pair.
  struct Step {
    KZSRETURN rc;
    std::u16string_view piece;
  } const steps[] = {
      {KZS_SUCCESS_WITH_INFO, u"a"},
      {KZS_SUCCESS_WITH_INFO, u"\U0001F600"},
      {KZS_SUCCESS, u"b\u65e5"},
      {KZS_NO_DATA, u""},
  };
  // A canary with both bytes set: a one-byte terminator in place of the
  // two a double-byte text ends with would leave half of it standing.
  constexpr char16_t kCanary = u'\u7e7e';
  for (const Step& step : steps) {
    char16_t buffer[4];
    std::fill(std::begin(buffer), std::end(buffer), kCanary);
    KZSLEN indicator = 0;
    ASSERT_EQ(kzs_SQLGetData(stmt, 1, KZS_C_DBCHAR, buffer, 6, &indicator), step.rc);
    if (step.rc == KZS_NO_DATA) break;
    EXPECT_EQ(std::u16string_view(buffer), step.piece);
    EXPECT_EQ(buffer[3], kCanary);
  }
}

// Cursors, read-only and updatable, are held across a commit and closed
// by a rollback.
TEST_F(KzsTest, CursorsAreHeldAcrossCommitAndClosedByRollback) {
  Allocate();
  ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
  ASSERT_EQ(SetConnect(KZS_ATTR_AUTOCOMMIT, 0), KZS_SUCCESS);
  KZSHANDLE stmt = nullptr;
  ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("create table h (id integer)"), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt, Text("insert into h values (1), (2), (3)"), KZS_NTS),
            KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, KZS_COMMIT), KZS_SUCCESS);
  const struct {
    intptr_t concurrency;
    KZSSMALLINT end;
    KZSRETURN next;
  } rules[] = {
      {KZS_CONCUR_READ_ONLY, KZS_COMMIT, KZS_SUCCESS},
      {KZS_CONCUR_LOCK, KZS_COMMIT, KZS_SUCCESS},
      {KZS_CONCUR_READ_ONLY, KZS_ROLLBACK, KZS_ERROR},
      {KZS_CONCUR_LOCK, KZS_ROLLBACK, KZS_ERROR},
  };
  for (const auto& rule : rules) {
    SCOPED_TRACE(::testing::Message() << rule.concurrency << " " << rule.end);
    KZSHANDLE cursor = nullptr;
    ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &cursor), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLSetStmtAttr(cursor, KZS_ATTR_CONCURRENCY,
                                 reinterpret_cast<KZSPOINTER>(rule.concurrency), 0),
              KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLExecDirect(cursor, Text("select id from h order by id"), KZS_NTS),
              KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLFetch(cursor), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLEndTran(KZS_HANDLE_DBC, dbc_, rule.end), KZS_SUCCESS);
    EXPECT_EQ(kzs_SQLFetch(cursor), rule.next);
    if (rule.next == KZS_SUCCESS) {
      KZSINTEGER id = 0;
      ASSERT_EQ(kzs_SQLGetData(cursor, 1, KZS_C_LONG, &id, 0, nullptr), KZS_SUCCESS);
      EXPECT_EQ(id, 2);
    }
    ASSERT_EQ(kzs_SQLFreeHandle(KZS_HANDLE_STMT, cursor), KZS_SUCCESS);
  }
}

}  // namespace
}  // namespace nds::standin::kz4

namespace nds::standin::kz4 {
namespace {

// A row of the four calendar and REAL C types, as bound both ways.
struct CalendarRow {
  KZS_DATE_STRUCT date{};
  KZS_TIME_STRUCT time{};
  KZS_TIMESTAMP_STRUCT stamp{};
  float real = 0;
  KZSLEN indicators[4] = {};
};

class KzsCalendarTest : public KzsTest {
 protected:
  void SetUp() override {
    KzsTest::SetUp();
    Allocate();
    ASSERT_EQ(Connect("srv1", "alice", kAlicePassword), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc_, &stmt_), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text("create table c (k integer, d date, t time, "
                                            "s timestamp, r real)"),
                                KZS_NTS),
              KZS_SUCCESS);
  }
  // Inserts `row` under key `key`, each value through its own C type.
  KZSRETURN Insert(KZSINTEGER key, CalendarRow& row) {
    EXPECT_EQ(kzs_SQLPrepare(stmt_, Text("insert into c values (?, ?, ?, ?, ?)"), KZS_NTS),
              KZS_SUCCESS);
    kzs_SQLBindParameter(stmt_, 1, KZS_PARAM_INPUT, KZS_C_LONG, 4, 0, 0, &key, 0, nullptr);
    kzs_SQLBindParameter(stmt_, 2, KZS_PARAM_INPUT, KZS_C_DATE, 9, 10, 0, &row.date, 0,
                         &row.indicators[0]);
    kzs_SQLBindParameter(stmt_, 3, KZS_PARAM_INPUT, KZS_C_TYPE_TIME, 92, 8, 0, &row.time, 0,
                         &row.indicators[1]);
    kzs_SQLBindParameter(stmt_, 4, KZS_PARAM_INPUT, KZS_C_TYPE_TIMESTAMP, 93, 26, 6, &row.stamp,
                         0, &row.indicators[2]);
    kzs_SQLBindParameter(stmt_, 5, KZS_PARAM_INPUT, KZS_C_FLOAT, 7, 0, 0, &row.real, 0,
                         &row.indicators[3]);
    return kzs_SQLExecute(stmt_);
  }
  // Reads the row under `key` back through bound columns of the same types.
  KZSRETURN Read(KZSINTEGER key, CalendarRow& row) {
    const std::string text =
        "select d, t, s, r from c where k = " + std::to_string(key);
    EXPECT_EQ(kzs_SQLExecDirect(stmt_, Text(text.c_str()), KZS_NTS), KZS_SUCCESS);
    kzs_SQLBindCol(stmt_, 1, KZS_C_DATE, &row.date, 0, &row.indicators[0]);
    kzs_SQLBindCol(stmt_, 2, KZS_C_TYPE_TIME, &row.time, 0, &row.indicators[1]);
    kzs_SQLBindCol(stmt_, 3, KZS_C_TYPE_TIMESTAMP, &row.stamp, 0, &row.indicators[2]);
    kzs_SQLBindCol(stmt_, 4, KZS_C_FLOAT, &row.real, 0, &row.indicators[3]);
    const KZSRETURN rc = kzs_SQLFetch(stmt_);
    kzs_SQLFreeStmt(stmt_, KZS_CLOSE);
    kzs_SQLFreeStmt(stmt_, KZS_UNBIND);
    return rc;
  }
  std::string Stored(KZSINTEGER key, const char* column) {
    const std::string text = std::string("select coalesce(") + column + ", 'null') from c where k = " +
                             std::to_string(key);
    return scratch_.ReadOne("db1.sqlite", text);
  }

  KZSHANDLE stmt_ = nullptr;
};

// Every value lands as its ISO text (or a REAL) and reads back field for
// field, at the types' limits; a NULL in each column reads back as NULL.
TEST_F(KzsCalendarTest, ValuesRoundTripThroughTheirIsoTexts) {
  struct Case {
    KZS_DATE_STRUCT date;
    KZS_TIME_STRUCT time;
    KZS_TIMESTAMP_STRUCT stamp;
    float real;
    const char* date_text;
    const char* time_text;
    const char* stamp_text;
  } const cases[] = {
      {{1, 1, 1}, {0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}, 0.0f,
       "0001-01-01", "00:00:00", "0001-01-01 00:00:00.000000"},
      {{9999, 12, 31}, {23, 59, 59}, {9999, 12, 31, 23, 59, 59, 999999000}, 3.4028235e38f,
       "9999-12-31", "23:59:59", "9999-12-31 23:59:59.999999"},
      {{2024, 2, 29}, {13, 45, 1}, {2000, 2, 29, 13, 45, 1, 123456000}, -1.5f,
       "2024-02-29", "13:45:01", "2000-02-29 13:45:01.123456"},
      {{1900, 12, 1}, {9, 5, 7}, {2026, 12, 15, 9, 5, 7, 500000000}, 1.17549435e-38f,
       "1900-12-01", "09:05:07", "2026-12-15 09:05:07.500000"},
  };
  KZSINTEGER key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp_text);
    CalendarRow in{c.date, c.time, c.stamp, c.real, {0, 0, 0, 0}};
    ASSERT_EQ(Insert(++key, in), KZS_SUCCESS) << FirstRecord(KZS_HANDLE_STMT, stmt_).state;
    EXPECT_EQ(Stored(key, "d"), c.date_text);
    EXPECT_EQ(Stored(key, "t"), c.time_text);
    EXPECT_EQ(Stored(key, "s"), c.stamp_text);
    CalendarRow out{};
    ASSERT_EQ(Read(key, out), KZS_SUCCESS) << FirstRecord(KZS_HANDLE_STMT, stmt_).state;
    EXPECT_EQ(memcmp(&out.date, &c.date, sizeof c.date), 0);
    EXPECT_EQ(memcmp(&out.time, &c.time, sizeof c.time), 0);
    EXPECT_EQ(memcmp(&out.stamp, &c.stamp, sizeof c.stamp), 0);
    EXPECT_EQ(out.real, c.real);
    EXPECT_EQ(out.indicators[0], static_cast<KZSLEN>(sizeof(KZS_DATE_STRUCT)));
    EXPECT_EQ(out.indicators[1], static_cast<KZSLEN>(sizeof(KZS_TIME_STRUCT)));
    EXPECT_EQ(out.indicators[2], static_cast<KZSLEN>(sizeof(KZS_TIMESTAMP_STRUCT)));
    EXPECT_EQ(out.indicators[3], 4);
  }
  CalendarRow nulls{};
  for (KZSLEN& indicator : nulls.indicators) indicator = KZS_NULL_DATA;
  ASSERT_EQ(Insert(++key, nulls), KZS_SUCCESS);
  for (const char* column : {"d", "t", "s", "r"}) EXPECT_EQ(Stored(key, column), "null");
  CalendarRow out{};
  ASSERT_EQ(Read(key, out), KZS_SUCCESS);
  for (KZSLEN indicator : out.indicators) EXPECT_EQ(indicator, KZS_NULL_DATA);
}

// A field out of its range is refused as the client refuses it (22007,
// -181), and nothing is written.
TEST_F(KzsCalendarTest, ValuesOutOfRangeAreRefusedOnWrite) {
  const CalendarRow good{{2024, 2, 29}, {13, 45, 1}, {2024, 2, 29, 13, 45, 1, 0}, 1.0f, {}};
  struct Case {
    const char* name;
    void (*spoil)(CalendarRow&);
  } const cases[] = {
      {"February 29 of a common year", [](CalendarRow& r) { r.date = {2023, 2, 29}; }},
      {"February 29 of 1900", [](CalendarRow& r) { r.date = {1900, 2, 29}; }},
      {"April 31", [](CalendarRow& r) { r.date = {2024, 4, 31}; }},
      {"month 13", [](CalendarRow& r) { r.date.month = 13; }},
      {"month 0", [](CalendarRow& r) { r.date.month = 0; }},
      {"day 0", [](CalendarRow& r) { r.date.day = 0; }},
      {"year 0", [](CalendarRow& r) { r.date.year = 0; }},
      {"year 10000", [](CalendarRow& r) { r.date.year = 10000; }},
      {"negative year", [](CalendarRow& r) { r.date.year = -1; }},
      {"hour 24", [](CalendarRow& r) { r.time.hour = 24; }},
      {"minute 60", [](CalendarRow& r) { r.time.minute = 60; }},
      {"second 60", [](CalendarRow& r) { r.time.second = 60; }},
      {"timestamp day 32", [](CalendarRow& r) { r.stamp.day = 32; }},
      {"timestamp hour 24", [](CalendarRow& r) { r.stamp.hour = 24; }},
      {"a whole second of fraction", [](CalendarRow& r) { r.stamp.fraction = 1'000'000'000; }},
  };
  KZSINTEGER key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalendarRow row = good;
    c.spoil(row);
    ASSERT_EQ(Insert(++key, row), KZS_ERROR);
    const Record record = FirstRecord(KZS_HANDLE_STMT, stmt_);
    EXPECT_EQ(record.state, "22007");
    EXPECT_EQ(record.native, -181);
  }
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from c"), "0");
  CalendarRow row = good;
  ASSERT_EQ(Insert(++key, row), KZS_SUCCESS);
}

// A calendar value given at execution takes exactly its structure's size.
TEST_F(KzsCalendarTest, ValuesGivenAtExecutionTakeTheirStructuresSize) {
  ASSERT_EQ(kzs_SQLPrepare(stmt_, Text("insert into c (k, s) values (1, ?)"), KZS_NTS),
            KZS_SUCCESS);
  KZS_TIMESTAMP_STRUCT stamp{2024, 2, 29, 23, 59, 59, 1000};
  KZSLEN at_execution = KZS_DATA_AT_EXEC;
  ASSERT_EQ(kzs_SQLBindParameter(stmt_, 1, KZS_PARAM_INPUT, KZS_C_TYPE_TIMESTAMP, 93, 26, 6,
                                 &stamp, 0, &at_execution),
            KZS_SUCCESS);
  KZSPOINTER token = nullptr;
  ASSERT_EQ(kzs_SQLExecute(stmt_), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt_, &token), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLPutData(stmt_, &stamp, 8), KZS_SUCCESS);
  EXPECT_EQ(kzs_SQLParamData(stmt_, &token), KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt_).state, "HY090");
  ASSERT_EQ(kzs_SQLExecute(stmt_), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLParamData(stmt_, &token), KZS_NEED_DATA);
  ASSERT_EQ(kzs_SQLPutData(stmt_, &stamp, sizeof stamp), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLParamData(stmt_, &token), KZS_SUCCESS);
  EXPECT_EQ(Stored(1, "s"), "2024-02-29 23:59:59.000001");
}

// A stored value that is not of the asked type is a conversion failure,
// not a made-up value. Another writer than the client (plain SQL) puts
// them there: the client itself keeps dates and times in their ISO texts.
TEST_F(KzsCalendarTest, StoredValuesOfAnotherFormAreRefusedOnRead) {
  struct Case {
    const char* insert;
    KZSSMALLINT c_type;
  } const cases[] = {
      {"insert into c (k, d) values (1, '29.02.2024')", KZS_C_DATE},
      {"insert into c (k, t) values (1, '25:00:00')", KZS_C_TYPE_TIME},
      {"insert into c (k, t) values (1, '13:45')", KZS_C_TYPE_TIME},
      {"insert into c (k, t) values (1, '2024-02-29 13:45:01')", KZS_C_TYPE_TIME},
      {"insert into c (k, t) values (1, 'a text far longer than any time of day')",
       KZS_C_TYPE_TIME},
      {"insert into c (k, s) values (1, 'tomorrow')", KZS_C_TYPE_TIMESTAMP},
      {"insert into c (k, r) values (1, 1e300)", KZS_C_FLOAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    scratch_.MakeDatabase("db1.sqlite", std::string("delete from c;") + c.insert);
    const char* column = c.c_type == KZS_C_DATE              ? "select d from c"
                         : c.c_type == KZS_C_TYPE_TIME      ? "select t from c"
                         : c.c_type == KZS_C_TYPE_TIMESTAMP ? "select s from c"
                                                             : "select r from c";
    ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text(column), KZS_NTS), KZS_SUCCESS);
    ASSERT_EQ(kzs_SQLFetch(stmt_), KZS_SUCCESS);
    KZS_TIMESTAMP_STRUCT buffer{};  // the largest of the four
    KZSLEN indicator = 0;
    EXPECT_EQ(kzs_SQLGetData(stmt_, 1, c.c_type, &buffer, sizeof buffer, &indicator), KZS_ERROR);
    EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt_).state.substr(0, 2), "22");
    kzs_SQLFreeStmt(stmt_, KZS_CLOSE);
  }
}

// Values a command writes keep to what the server keeps: its own and the
// ISO, USA and European datetime forms (24:00:00 the day's end), integer
// ranges, decimals cut to their scale, lengths in bytes (graphic types in
// UTF-16 units); what the server refuses is refused with its code and
// nothing stays.
TEST_F(KzsCalendarTest, CommandsKeepWhatTheServerKeeps) {
  ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text("create table v (k integer, sm smallint, "
                                          "n numeric(5,2), d31 decimal(31,31), d date, t time, "
                                          "s timestamp, vc varchar(100), c char(10), "
                                          "vg vargraphic(50))"),
                              KZS_NTS),
            KZS_SUCCESS);
  using nds::standin::testing::Repeated;
  const std::string kanji33 = Repeated("\xE6\xBC\xA2", 33), kanji36 = Repeated("\xE6\xBC\xA2", 36);
  const std::string emoji25 = Repeated("\xF0\x9F\x98\x80", 25);
  const std::string emoji50 = Repeated("\xF0\x9F\x98\x80", 50);
  struct Case {
    const char* column;
    std::string literal;
    int32_t native;      // 0: written
    std::string stored;  // as a plain reader sees it
  };
  const Case cases[] = {
      {"s", "'2000-01-01-12.00.00.000000'", 0, "2000-01-01 12:00:00.000000"},
      {"s", "'2000-01-01-24.00.00'", 0, "2000-01-01 24:00:00.000000"},
      {"s", "'2000-01-01 12:00:00.1234567'", 0, "2000-01-01 12:00:00.123456"},
      {"s", "'2000-01-01-12.00.00.000000x'", -180, ""},
      {"d", "'2000-02-30'", -181, ""},
      {"d", "'12/31/1999'", 0, "1999-12-31"},
      {"d", "'31.12.1999'", 0, "1999-12-31"},
      {"d", "'yesterday'", -180, ""},
      {"t", "'24:00:01'", -181, ""},
      {"t", "'24:00:00'", 0, "24:00:00"},
      {"t", "'1:30 PM'", 0, "13:30:00"},
      {"t", "'13.30.00'", 0, "13:30:00"},
      {"sm", "32768", -406, ""},
      {"sm", "-32768", 0, "-32768"},
      {"n", "1.234", 0, "1.23"},
      {"n", "1.239", 0, "1.23"},
      {"n", "-999.999", 0, "-999.99"},
      {"n", "1000", -413, ""},
      {"d31", "0." + std::string(32, '7'), 0, "0." + std::string(31, '7')},
      {"vc", "'" + kanji33 + "'", 0, kanji33},
      {"vc", "'" + kanji36 + "'", -302, ""},
      {"c", "'\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "ab'", -302, ""},
      {"vg", "'" + emoji25 + "'", 0, emoji25},
      {"vg", "'" + emoji50 + "'", -302, ""},
      {"c", "'ab'", 0, "ab        "},
      // Typed literals: read as their type reads a value, whatever column
      // they go to, in the server's forms, and as the types' functions.
      {"d", "DATE '2000-02-29'", 0, "2000-02-29"},
      {"d", "date '12/31/1999'", 0, "1999-12-31"},
      {"d", "DATE('31.12.1999')", 0, "1999-12-31"},
      {"d", "DATE '2000-02-30'", -181, ""},
      {"vc", "DATE '2000-02-30'", -181, ""},
      {"t", "TIME '13.30.00'", 0, "13:30:00"},
      {"t", "TIME '24:00:01'", -181, ""},
      {"s", "TIMESTAMP '2000-01-01-12.00.00.000000'", 0, "2000-01-01 12:00:00.000000"},
      {"s", "TIMESTAMP('2000-01-01 12:00:00.5')", 0, "2000-01-01 12:00:00.500000"},
      {"s", "TIMESTAMP 'noon'", -180, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal.substr(0, 40));
    kzs_SQLExecDirect(stmt_, Text("delete from v"), KZS_NTS);  // 100 when empty
    const std::string insert =
        "insert into v (k, " + std::string(c.column) + ") values (1, " + c.literal + ")";
    const KZSRETURN rc = kzs_SQLExecDirect(stmt_, Text(insert.c_str()), KZS_NTS);
    const std::string stored =
        scratch_.ReadOne("db1.sqlite", "select " + std::string(c.column) + " from v");
    if (c.native != 0) {
      EXPECT_EQ(rc, KZS_ERROR);
      EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt_).native, c.native);
      EXPECT_EQ(stored, "<none>");
    } else {
      EXPECT_EQ(rc, KZS_SUCCESS) << FirstRecord(KZS_HANDLE_STMT, stmt_).state;
      EXPECT_EQ(stored, c.stored);
    }
  }
  EXPECT_EQ(kzs_SQLExecDirect(stmt_, Text("insert into v (k, sm, K) values (1, 2, 3)"), KZS_NTS),
            KZS_ERROR);
  EXPECT_EQ(FirstRecord(KZS_HANDLE_STMT, stmt_).native, -121);
}

// An exact number comes out as characters in its shortest text, no zero
// before its point, so that a DECIMAL(31,31) fits its sign, point and
// digits in 33 bytes (and the terminator), bound or read in pieces.
TEST_F(KzsCalendarTest, ExactNumbersComeAsCharactersInTheirShortestText) {
  ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text("create table x (d decimal(31,31), n numeric(5,2))"),
                              KZS_NTS),
            KZS_SUCCESS);
  const std::string places = std::string(31, '9');
  const std::string insert = "insert into x values (-0." + places + ", 0.5)";
  ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text(insert.c_str()), KZS_NTS), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLExecDirect(stmt_, Text("select d, n from x"), KZS_NTS), KZS_SUCCESS);
  char d[34];
  KZSLEN d_length = 0;
  ASSERT_EQ(kzs_SQLBindCol(stmt_, 1, KZS_C_CHAR, d, sizeof d, &d_length), KZS_SUCCESS);
  ASSERT_EQ(kzs_SQLFetch(stmt_), KZS_SUCCESS);
  EXPECT_EQ(std::string(d, static_cast<std::size_t>(d_length)), "-." + places);
  char n[8] = {};
  KZSLEN n_length = 0;
  ASSERT_EQ(kzs_SQLGetData(stmt_, 2, KZS_C_CHAR, n, sizeof n, &n_length), KZS_SUCCESS);
  EXPECT_EQ(std::string(n, static_cast<std::size_t>(n_length)), ".5");
}

}  // namespace
}  // namespace nds::standin::kz4
