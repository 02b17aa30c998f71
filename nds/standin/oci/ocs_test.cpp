// The OCI stand-in through its exports, as the back end calls it:
// environments and character-set names, handles and their records, the
// alias and the login, statements with their defines, the end of data,
// cut values, transactions and cursors held across them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"

namespace nds::standin::oci {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

const OraText* Text(std::string_view text) { return reinterpret_cast<const OraText*>(text.data()); }

struct Record {
  sword rc = OCI_NO_DATA;
  sb4 native = 0;
  std::string message;
};

Record ReadRecord(void* handle, ub4 type, ub4 number = 1, ub4 size = 512) {
  Record record;
  OraText buffer[512] = {};
  record.rc = ocs_OCIErrorGet(handle, number, nullptr, &record.native, buffer, size, type);
  record.message = reinterpret_cast<char*>(buffer);
  return record;
}

// One environment with an error handle, and the handles of one session.
class OcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.MakeDatabase("db1.sqlite",
                          "create table \"alice.T\" (id integer primary key, name text);"
                          "insert into \"alice.T\" values (1, 'one'), (2, 'a longer name');");
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), OCS_DIRECTORY_VARIABLE);
    ASSERT_EQ(MakeEnvironment(OCI_UTF8ID), OCI_SUCCESS);
  }
  void TearDown() override {
    if (env_ != nullptr) { EXPECT_EQ(ocs_OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS); }
  }

  sword MakeEnvironment(ub2 charset) {
    if (env_ != nullptr) ocs_OCIHandleFree(env_, OCI_HTYPE_ENV);
    env_ = nullptr;
    const sword rc = ocs_OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr,
                                         0, nullptr, charset, OCI_UTF16ID);
    if (rc != OCI_SUCCESS) return rc;
    return Alloc(&err_, OCI_HTYPE_ERROR);
  }
  template <class T>
  sword Alloc(T** out, ub4 type) {
    return ocs_OCIHandleAlloc(env_, reinterpret_cast<void**>(out), type, 0, nullptr);
  }

  // Attaches to `alias` and begins a session (external without a user).
  sword Connect(std::string_view alias, std::string_view user, std::string_view password) {
    if (Alloc(&srv_, OCI_HTYPE_SERVER) != OCI_SUCCESS || Alloc(&svc_, OCI_HTYPE_SVCCTX) != OCI_SUCCESS ||
        Alloc(&ses_, OCI_HTYPE_SESSION) != OCI_SUCCESS) {
      return OCI_ERROR;
    }
    sword rc = ocs_OCIServerAttach(srv_, err_, Text(alias), static_cast<sb4>(alias.size()), 0);
    if (rc != OCI_SUCCESS) return rc;
    rc = ocs_OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, err_);
    if (rc != OCI_SUCCESS) return rc;
    ub4 credentials = OCI_CRED_EXT;
    if (!user.empty()) {
      credentials = OCI_CRED_RDBMS;
      ocs_OCIAttrSet(ses_, OCI_HTYPE_SESSION, const_cast<char*>(user.data()),
                     static_cast<ub4>(user.size()), OCI_ATTR_USERNAME, err_);
      ocs_OCIAttrSet(ses_, OCI_HTYPE_SESSION, const_cast<char*>(password.data()),
                     static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD, err_);
    }
    return ocs_OCISessionBegin(svc_, err_, ses_, credentials, OCI_DEFAULT);
  }
  sword ConnectAlice() { return Connect("srv1", "alice", kAlicePassword); }

  // Prepares `sql` on a new statement handle.
  OCIStmt* Prepare(std::string_view sql) {
    OCIStmt* stmt = nullptr;
    EXPECT_EQ(Alloc(&stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
    EXPECT_EQ(ocs_OCIStmtPrepare(stmt, err_, Text(sql), static_cast<ub4>(sql.size()),
                                 OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    return stmt;
  }
  sword Run(std::string_view sql) {
    OCIStmt* stmt = Prepare(sql);
    const sword rc = ocs_OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    ocs_OCIHandleFree(stmt, OCI_HTYPE_STMT);
    return rc;
  }
  ub4 Ub4Attribute(OCIStmt* stmt, ub4 attribute) {
    ub4 value = 99;
    EXPECT_EQ(ocs_OCIAttrGet(stmt, OCI_HTYPE_STMT, &value, nullptr, attribute, err_), OCI_SUCCESS);
    return value;
  }
  sb4 Native() { return ReadRecord(err_, OCI_HTYPE_ERROR).native; }

  StandinScratch scratch_;
  OCIEnv* env_ = nullptr;
  OCIError* err_ = nullptr;
  OCIServer* srv_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCISession* ses_ = nullptr;
};

TEST_F(OcsTest, NamesMapBetweenIanaAndTheClientsOwnNames) {
  struct Case {
    const char* iana;
    const char* oracle;
    ub2 id;
  };
  constexpr Case kCases[] = {{"UTF-8", "AL32UTF8", 873},         {"utf-16be", "AL16UTF16", 1000},
                             {"ISO-8859-1", "WE8ISO8859P1", 31}, {"windows-1252", "WE8MSWIN1252", 178},
                             {"Shift_JIS", "JA16SJIS", 832}};
  for (const Case& c : kCases) {
    OraText name[100] = {};
    ASSERT_EQ(ocs_OCINlsNameMap(env_, name, sizeof name, Text(c.iana), OCI_NLS_CS_IANA_TO_ORA),
              OCI_SUCCESS) << c.iana;
    EXPECT_STREQ(reinterpret_cast<char*>(name), c.oracle);
    EXPECT_EQ(ocs_OCINlsCharSetNameToId(env_, name), c.id);
  }
  OraText name[100] = {};
  EXPECT_EQ(ocs_OCINlsNameMap(env_, name, sizeof name, Text("IBM037"), OCI_NLS_CS_IANA_TO_ORA),
            OCI_ERROR);
  EXPECT_EQ(ReadRecord(env_, OCI_HTYPE_ENV).native, 12715);
  OraText tiny[4] = {};
  EXPECT_EQ(ocs_OCINlsNameMap(env_, tiny, sizeof tiny, Text("UTF-8"), OCI_NLS_CS_IANA_TO_ORA),
            OCI_ERROR);
  EXPECT_EQ(ocs_OCINlsCharSetNameToId(env_, Text("NO_SUCH_SET")), 0);
  OCIEnv* bad = nullptr;
  EXPECT_EQ(ocs_OCIEnvNlsCreate(&bad, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 4242,
                                OCI_UTF16ID),
            OCI_ERROR);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(OcsTest, BadHandlesAndArgumentsAreRefusedWithTheirAnswers) {
  int not_a_handle = 0;
  EXPECT_EQ(ocs_OCIHandleFree(&not_a_handle, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
  EXPECT_EQ(ocs_OCIHandleFree(err_, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  void* handle = nullptr;
  EXPECT_EQ(ocs_OCIHandleAlloc(&not_a_handle, &handle, OCI_HTYPE_STMT, 0, nullptr),
            OCI_INVALID_HANDLE);
  // A handle call's failure is read from the environment.
  EXPECT_EQ(ocs_OCIHandleAlloc(env_, &handle, 77, 0, nullptr), OCI_ERROR);
  const Record record = ReadRecord(env_, OCI_HTYPE_ENV);
  EXPECT_EQ(record.rc, OCI_SUCCESS);
  EXPECT_EQ(record.native, 21560);
  EXPECT_EQ(record.message.rfind("ORA-21560: ", 0), 0u) << record.message;
  EXPECT_EQ(ReadRecord(env_, OCI_HTYPE_ENV, 2).rc, OCI_NO_DATA);
  EXPECT_EQ(ocs_OCIHandleAlloc(env_, nullptr, OCI_HTYPE_STMT, 0, nullptr), OCI_ERROR);
  EXPECT_EQ(ocs_OCIDescriptorAlloc(env_, &handle, 51, 0, nullptr), OCI_ERROR);
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, &handle, OCI_DTYPE_LOB, 0, nullptr), OCI_SUCCESS);
  ub4 zero = 0;
  EXPECT_EQ(ocs_OCIAttrSet(handle, OCI_DTYPE_LOB, &zero, 0, OCI_ATTR_LOBEMPTY, err_), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIDescriptorFree(handle, OCI_DTYPE_INTERVAL_DS), OCI_INVALID_HANDLE);
  EXPECT_EQ(ocs_OCIDescriptorFree(handle, OCI_DTYPE_LOB), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIDescriptorFree(handle, OCI_DTYPE_LOB), OCI_INVALID_HANDLE);
}

TEST_F(OcsTest, ErrorGetNeverWritesPastTheBuffer) {
  EXPECT_EQ(ocs_OCIHandleAlloc(env_, nullptr, OCI_HTYPE_STMT, 0, nullptr), OCI_ERROR);
  OraText buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  sb4 native = 0;
  ASSERT_EQ(ocs_OCIErrorGet(env_, 1, nullptr, &native, buffer, 8, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "ORA-215");
  EXPECT_EQ(buffer[8], 'x');
  EXPECT_EQ(ocs_OCIErrorGet(env_, 0, nullptr, &native, buffer, 8, OCI_HTYPE_ENV), OCI_NO_DATA);
  EXPECT_EQ(ocs_OCIErrorGet(env_, 1, nullptr, &native, buffer, 8, 77), OCI_INVALID_HANDLE);
}

TEST_F(OcsTest, AnAliasAndALoginAreCheckedAgainstTheDirectory) {
  struct Case {
    const char* alias;
    const char* user;
    std::string_view password;
    sword rc;
    sb4 native;
  };
  const Case kCases[] = {
      {"srv1", "alice", kAlicePassword, OCI_SUCCESS, 0},
      {"nowhere", "alice", kAlicePassword, OCI_ERROR, 12154},
      {"srv1", "alice", "wrong", OCI_ERROR, 1017},
      {"srv1", "nobody", kAlicePassword, OCI_ERROR, 1017},
      {"srv1", "", "", OCI_SUCCESS, 0},  // external: the operating-system user
      // An unquoted name is found in any case, a quoted one as written.
      {"srv1", "ALICE", kAlicePassword, OCI_SUCCESS, 0},
      {"srv1", "Alice", kAlicePassword, OCI_SUCCESS, 0},
      {"srv1", "\"alice\"", kAlicePassword, OCI_SUCCESS, 0},
      {"srv1", "\"ALICE\"", kAlicePassword, OCI_ERROR, 1017},
  };
  for (const Case& c : kCases) {
    ASSERT_EQ(MakeEnvironment(OCI_UTF8ID), OCI_SUCCESS);
    EXPECT_EQ(Connect(c.alias, c.user, c.password), c.rc) << c.alias << " " << c.user;
    if (c.rc != OCI_SUCCESS) { EXPECT_EQ(Native(), c.native) << c.alias << " " << c.user; }
  }
}

// Every type of the back end's type map in the client's own DDL: the table
// is made, each column declared as the client spelled it.
TEST_F(OcsTest, EveryTypeOfTheTypeMapIsTakenInTheClientsDdl) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  EXPECT_EQ(Run("CREATE TABLE TYPES (SI SMALLINT, I INTEGER, BF BINARY_FLOAT, BD BINARY_DOUBLE,"
                " FL FLOAT(126), N NUMBER(38), A NUMBER(12,2), DT DATE, TS TIMESTAMP(9),"
                " TZ TIMESTAMP(6) WITH TIME ZONE, LTZ TIMESTAMP(6) WITH LOCAL TIME ZONE,"
                " YM INTERVAL YEAR(9) TO MONTH, DS INTERVAL DAY(9) TO SECOND(9), RW RAW(16),"
                " CH CHAR(10), NC NCHAR(10), VC VARCHAR2(20), VCC VARCHAR2(20 CHAR),"
                " NV NVARCHAR2(20), CL CLOB, NCL NCLOB, BL BLOB, LR LONG RAW)"),
            OCI_SUCCESS)
      << Native();
  ASSERT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from pragma_table_info('TYPES')"),
            "23");
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite",
                             "select type from pragma_table_info('TYPES') where name = 'TZ'"),
            "TIMESTAMP(6) WITH TIME ZONE");
}

TEST_F(OcsTest, ExternalCredentialsNeedAnEntryThatAllowsThem) {
  scratch_.WriteDirectory(StandinScratch::StandardDirectory(false), OCS_DIRECTORY_VARIABLE);
  EXPECT_EQ(Connect("srv1", "", ""), OCI_ERROR);
  EXPECT_EQ(Native(), 1017);
}

TEST_F(OcsTest, TheSessionTimeZoneComesFromDualAndParsesAsAnInterval) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  OCIStmt* stmt = Prepare("SELECT SESSIONTIMEZONE FROM DUAL");
  char zone[33] = {};
  ub2 length = 0;
  sb2 indicator = 7;
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(stmt, &define, err_, 1, zone, 32, SQLT_CHR, &indicator, &length,
                               nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, OCI_EXACT_FETCH),
            OCI_SUCCESS);
  EXPECT_STREQ(zone, "-05:00");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(indicator, 0);
  OCIInterval* interval = nullptr;
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&interval),
                                   OCI_DTYPE_INTERVAL_DS, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIIntervalFromTZ(ses_, err_, Text(zone), length, interval), OCI_SUCCESS);
  for (const char* bad : {"05:00", "+5:00", "+15:00", "+05:60", "+05-00", ""}) {
    EXPECT_EQ(ocs_OCIIntervalFromTZ(env_, err_, Text(bad), std::strlen(bad), interval), OCI_ERROR)
        << bad;
  }
  // The cursor was closed by the exact fetch.
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(Native(), 1002);
}

TEST_F(OcsTest, RowsComeFromFetchesUntilNoDataFound) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  OCIStmt* stmt = Prepare("SELECT id, name FROM T ORDER BY id");
  int32_t id = 0;
  char name[64] = {};
  sb2 indicators[2] = {};
  ub2 lengths[2] = {};
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(stmt, &define, err_, 1, &id, 4, SQLT_INT, &indicators[0], nullptr,
                               nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIDefineByPos(stmt, &define, err_, 2, name, sizeof name, SQLT_STR,
                               &indicators[1], &lengths[1], nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(name, "one");
  ASSERT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Ub4Attribute(stmt, OCI_ATTR_ROW_COUNT), 2u);
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  EXPECT_EQ(Native(), 1403);
  EXPECT_EQ(Ub4Attribute(stmt, OCI_ATTR_ROWS_FETCHED), 0u);

  // A fetch of no rows cancels the cursor.
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 0, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(Native(), 1002);
}

TEST_F(OcsTest, ACutValueWarnsWithItsCodeInTheColumn) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  OCIStmt* stmt = Prepare("SELECT name FROM T WHERE id = 2");
  char name[4] = {};
  sb2 indicator = 0;
  ub2 length = 0, code = 0;
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(stmt, &define, err_, 1, name, sizeof name, SQLT_CHR, &indicator,
                               &length, &code, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT),
            OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(Native(), 24345);
  EXPECT_EQ(code, 1406);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(indicator, 13);
  EXPECT_EQ(std::string(name, 4), "a lo");
  EXPECT_EQ(Ub4Attribute(stmt, OCI_ATTR_ROWS_FETCHED), 1u);
}

TEST_F(OcsTest, StatementsAnswerWithTheClientsCodesAtExecute) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  struct Case {
    const char* sql;
    sword rc;
    sb4 native;
  };
  constexpr Case kCases[] = {
      {"FROB the table", OCI_ERROR, 900},
      {"SELECT * FROM T WHERE", OCI_ERROR, 933},
      {"SELECT * FROM NOPE", OCI_ERROR, 942},
      {"SELECT nope FROM T", OCI_ERROR, 904},
      {"INSERT INTO T VALUES (1, 'again')", OCI_ERROR, 1},
      {"UPDATE T SET name = 'x' WHERE id = 99", OCI_NO_DATA, 1403},
      {"DELETE FROM T WHERE id = 99", OCI_NO_DATA, 1403},
      {"UPDATE T SET name = :n WHERE id = 1", OCI_ERROR, 1008},
      {"UPDATE T SET name = 'uno' WHERE id = 1", OCI_SUCCESS, 0},
  };
  for (const Case& c : kCases) {
    OCIStmt* stmt = Prepare(c.sql);
    EXPECT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT), c.rc)
        << c.sql;
    if (c.rc != OCI_SUCCESS) { EXPECT_EQ(Native(), c.native) << c.sql; }
    if (c.rc == OCI_NO_DATA) { EXPECT_EQ(Ub4Attribute(stmt, OCI_ATTR_ROW_COUNT), 0u); }
    if (c.rc == OCI_SUCCESS) { EXPECT_EQ(Ub4Attribute(stmt, OCI_ATTR_ROW_COUNT), 1u); }
    ocs_OCIHandleFree(stmt, OCI_HTYPE_STMT);
  }
}

TEST_F(OcsTest, WorkIsSeenElsewhereOnlyAfterCommit) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  ASSERT_EQ(Run("UPDATE T SET name = 'uno' WHERE id = 1"), OCI_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select name from \"alice.T\" where id = 1"), "one");
  ASSERT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select name from \"alice.T\" where id = 1"), "uno");
  ASSERT_EQ(Run("DELETE FROM T"), OCI_SUCCESS);
  ASSERT_EQ(ocs_OCITransRollback(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from \"alice.T\""), "2");
  // Ending the session rolls back what was not committed.
  ASSERT_EQ(Run("DELETE FROM T"), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCISessionEnd(svc_, err_, ses_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIServerDetach(srv_, err_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from \"alice.T\""), "2");
  EXPECT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_ERROR);
}

TEST_F(OcsTest, AForUpdateCursorRefusesItsFetchAfterACommit) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  OCIStmt* stmt = Prepare("SELECT id FROM T FOR UPDATE");
  int32_t id = 0;
  sb2 indicator = 0;
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(stmt, &define, err_, 1, &id, 4, SQLT_INT, &indicator, nullptr,
                               nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIStmtFetch2(stmt, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(Native(), 1002);
}

TEST_F(OcsTest, AUtf16EnvironmentTakesItsTextsInUtf16) {
  ASSERT_EQ(MakeEnvironment(OCI_UTF16ID), OCI_SUCCESS);
  const auto utf16 = [](std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
      out.push_back('\0');
      out.push_back(c);
    }
    return out;
  };
  const std::string password(kAlicePassword);
  ASSERT_EQ(Connect(utf16("srv1"), utf16("alice"), utf16(password)), OCI_SUCCESS);
  EXPECT_EQ(Run(utf16("UPDATE T SET name = 'x' WHERE id = 1")), OCI_SUCCESS);
  // A text that is not UTF-16 is refused, not guessed at.
  OCIStmt* stmt = nullptr;
  ASSERT_EQ(Alloc(&stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCIStmtPrepare(stmt, err_, Text("abc"), 3, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_ERROR);
}

TEST_F(OcsTest, ConstraintAndLockFailuresAnswerWithTheClientsCodes) {
  scratch_.MakeDatabase("db1.sqlite",
                        "create table \"alice.P\" (id integer primary key);"
                        "insert into \"alice.P\" values (1);"
                        "create table \"alice.C\" (id integer primary key, "
                        "p integer references \"alice.P\" (id), v integer not null check (v > 0));");
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  struct Case {
    const char* sql;
    sb4 native;
  };
  constexpr Case kCases[] = {{"INSERT INTO C VALUES (1, 1, 0)", 2290},
                             {"INSERT INTO C VALUES (1, 1, NULL)", 1400},
                             {"INSERT INTO C VALUES (1, 2, 1)", 2291}};
  for (const Case& c : kCases) {
    EXPECT_EQ(Run(c.sql), OCI_ERROR) << c.sql;
    EXPECT_EQ(Native(), c.native) << c.sql;
  }
  // Another session holds the table: the wait ends with 54.
  ASSERT_EQ(ocs_OCITransRollback(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(scratch_.PathOf("db1.sqlite").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Run("INSERT INTO C VALUES (2, 1, 1)"), OCI_ERROR);
  EXPECT_EQ(Native(), 54);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// A table is found as the server finds it: an unquoted name in upper
// case, a quoted one as written, and under its owner only.
TEST_F(OcsTest, TablesAreFoundByTheNamesTheServerMatches) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  ASSERT_EQ(Run("create table EMP (k number)"), OCI_SUCCESS);
  ASSERT_EQ(Run("create table \"emp2\" (k number)"), OCI_SUCCESS);
  ASSERT_EQ(Run("create table SCOTT.DEPT (k number)"), OCI_SUCCESS);
  struct Case {
    const char* sql;
    sb4 native;  // 0: found
  };
  const Case cases[] = {
      {"select * from emp", 0},          {"select * from \"EMP\"", 0},
      {"select * from \"emp\"", 942},    {"select * from emp2", 942},
      {"select * from \"emp2\"", 0},     {"select * from scott.dept", 0},
      {"select * from \"SCOTT\".Dept", 0}, {"select * from \"scott\".dept", 942},
      {"select * from scott.\"dept\"", 942}, {"select * from other.dept", 942},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const sword rc = Run(c.sql);
    if (c.native == 0) {
      EXPECT_NE(rc, OCI_ERROR) << Native();  // no rows: OCI_NO_DATA
    } else {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(Native(), c.native);
    }
  }
}

// Values a command writes keep to what the server keeps: a NUMBER rounds
// to its scale and keeps its 38 digits up to its range, a timestamp or
// interval lands in its one text, whether written as a string or as a
// typed literal (read first by its own type's rules), RAW takes hex text,
// lengths count bytes (national types UTF-16 units); what the server
// refuses is refused with its code and nothing stays.
TEST_F(OcsTest, CommandsKeepWhatTheServerKeeps) {
  ASSERT_EQ(ConnectAlice(), OCI_SUCCESS);
  ASSERT_EQ(Run("create table L (k number(10), i integer, n number(12,2), f number, "
                "ts timestamp(9), tz timestamp with time zone, d date, r raw(4), "
                "vc varchar2(100), c char(10), nv nvarchar2(50), ym interval year(3) to month, "
                "ds interval day to second(3))"),
            OCI_SUCCESS);
  using nds::standin::testing::Repeated;
  const std::string kanji33 = Repeated("\xE6\xBC\xA2", 33), kanji36 = Repeated("\xE6\xBC\xA2", 36);
  const std::string emoji25 = Repeated("\xF0\x9F\x98\x80", 25);
  const std::string emoji50 = Repeated("\xF0\x9F\x98\x80", 50);
  const std::string nines = "9." + std::string(37, '9') + "E125";
  struct Case {
    const char* column;
    std::string literal;
    sb4 native;          // 0: written
    std::string stored;  // typeof, then the text or the blob's hex
  };
  const Case cases[] = {
      {"i", std::string(38, '9'), 0, "text:" + std::string(38, '9')},
      {"i", "2.5", 0, "text:3"},
      {"n", "1.234", 0, "text:1.23"},
      {"n", "1.235", 0, "text:1.24"},
      {"n", "9999999999.995", 1438, ""},
      {"f", nines, 0, "text:" + std::string(38, '9') + std::string(88, '0')},
      {"f", "1E126", 1426, ""},
      {"f", "-1.0E126", 1426, ""},
      {"ts", "'2000-02-29 12:34:56.5'", 0, "text:2000-02-29 12:34:56.500000000"},
      {"tz", "'2000-01-01 12:00:00 +05:30'", 0, "text:2000-01-01 12:00:00.000000 +05:30"},
      {"d", "'2000-01-01'", 0, "text:2000-01-01 00:00:00"},
      {"d", "'2000-02-30 00:00:00'", 1847, ""},
      {"d", "'2000-01-01 24:00:00'", 1847, ""},
      {"d", "'2000-01-01 00:00:00.5'", 1861, ""},
      {"r", "'00'", 0, "blob:00"},
      {"r", "'abc'", 0, "blob:0ABC"},
      {"r", "'zz'", 1465, ""},
      {"r", "'0102030405'", 12899, ""},
      {"vc", "'" + kanji33 + "'", 0, "text:" + kanji33},
      {"vc", "'" + kanji36 + "'", 12899, ""},
      {"c", "'\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "ab'", 12899, ""},
      {"nv", "'" + emoji25 + "'", 0, "text:" + emoji25},
      {"nv", "'" + emoji50 + "'", 12899, ""},
      {"ym", "'-1-2'", 0, "text:-001-02"},
      {"ym", "'1000-0'", 1873, ""},
      {"ds", "'1 2:03:04.56789'", 0, "text:+01 02:03:04.568"},
      {"ds", "'1 24:00:00'", 1867, ""},
      // Typed literals, read by their own type's rules before their column's.
      {"d", "DATE '2000-02-29'", 0, "text:2000-02-29 00:00:00"},
      {"d", "date '1999-12-31'", 0, "text:1999-12-31 00:00:00"},
      {"d", "DATE '2000-02-30'", 1847, ""},
      {"d", "DATE '2000-01-01 10:00:00'", 1861, ""},
      {"ts", "TIMESTAMP '2000-02-29 12:34:56.123456789'", 0,
       "text:2000-02-29 12:34:56.123456789"},
      {"ts", "TIMESTAMP '2000-01-01 24:00:00'", 1847, ""},
      {"ts", "TIMESTAMP '2000-01-01 00:00:00.1234567891'", 1861, ""},
      {"ts", "TIMESTAMP '2000-01-01'", 1861, ""},
      {"tz", "TIMESTAMP '2000-01-01 12:00:00 +05:30'", 0,
       "text:2000-01-01 12:00:00.000000 +05:30"},
      {"tz", "TIMESTAMP '2000-01-01 12:00:00 +15:00'", 1861, ""},
      {"ym", "INTERVAL '99-11' YEAR TO MONTH", 0, "text:+099-11"},
      {"ym", "INTERVAL '100-0' YEAR TO MONTH", 1873, ""},
      {"ym", "INTERVAL '100-0' YEAR(3) TO MONTH", 0, "text:+100-00"},
      {"ym", "INTERVAL '1-12' YEAR TO MONTH", 1867, ""},
      {"ds", "INTERVAL '1 2:03:04.5' DAY TO SECOND", 0, "text:+01 02:03:04.500"},
      {"ds", "INTERVAL '1 24:00:00' DAY TO SECOND", 1867, ""},
      {"ds", "INTERVAL '100 0:00:00' DAY TO SECOND", 1873, ""},
      {"nv", "N'" + emoji25 + "'", 0, "text:" + emoji25},
      {"nv", "N'" + emoji50 + "'", 12899, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal.substr(0, 40));
    Run("delete from L");
    const std::string insert =
        "insert into L (k, " + std::string(c.column) + ") values (1, " + c.literal + ")";
    const sword rc = Run(insert);
    const Record record = ReadRecord(err_, OCI_HTYPE_ERROR);
    ASSERT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_SUCCESS);
    const std::string stored = scratch_.ReadOne(
        "db1.sqlite", "select typeof(" + std::string(c.column) + ") || ':' || case typeof(" +
                          c.column + ") when 'blob' then hex(" + c.column + ") else " +
                          c.column + " end from L");
    if (c.native != 0) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(record.native, c.native);
      EXPECT_EQ(stored, "<none>");
    } else {
      EXPECT_EQ(rc, OCI_SUCCESS) << record.message;
      EXPECT_EQ(stored, c.stored);
    }
  }
  EXPECT_EQ(Run("insert into L (k, n, K) values (1, 2, 3)"), OCI_ERROR);
  EXPECT_EQ(Native(), 957);
}

}  // namespace
}  // namespace nds::standin::oci
