// The connection and the call-level layer against a real PostgreSQL server
// through psqlODBC (the ctest fixture nds_pg starts it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "nds/cli/cli_ops.h"
#include "nds/framework/diag_list.h"
#include "nds/framework/eds_contract.h"
#include "nds/testing/odbc_sql.h"
#include "nds/testing/sqlserver_fixture.h"

namespace nds::testing {
namespace {

class PgConnection : public SqlServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PostgresPort().has_value()) << "the nds_pg fixture wrote no port";
    SqlServerTest::SetUp();
    ASSERT_EQ(rc_, NDS_RET_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    ::SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_DBC, env_, &admin_)));
    const std::string admin = std::string(kPostgresSource) + ";UID=" + kPostgresSuperuser + ";";
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLDriverConnect(
        admin_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(admin.c_str())), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  }
  void TearDown() override {
    SqlServerTest::TearDown();
    for (const std::string& role : roles_) RunSql(admin_, "DROP ROLE IF EXISTS " + role);
    if (admin_ != SQL_NULL_HDBC) {
      ::SQLDisconnect(admin_);
      ::SQLFreeHandle(SQL_HANDLE_DBC, admin_);
    }
    if (env_ != SQL_NULL_HENV) ::SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // A role of this process that logs in with `password`.
  std::string PasswordRole(const std::string& stem, const std::string& password) {
    const std::string role = stem + "_" + std::to_string(getpid());
    EXPECT_TRUE(RunSql(admin_, "CREATE ROLE " + role + " LOGIN PASSWORD '" + password +
                                   "' IN ROLE " + kPostgresPasswordGroup));
    roles_.push_back(role);
    return role;
  }
  NDS_CONN_HDL* ConnectAsSuperuser() {
    return Connect(kPostgresSource, kPostgresSuperuser, "unused");
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC admin_ = SQL_NULL_HDBC;
  std::vector<std::string> roles_;
};

TEST_F(PgConnection, ValuesThatCouldAddAttributesAreRefusedOthersLogInAsThemselves) {
  const std::string semicolon = PasswordRole("kyo_semi", "p;w}d=x");
  const std::string plain = PasswordRole("kyo_plain", "plainpw");
  struct Case {
    std::string user;
    std::string pwd;
    int32_t code;
    const char* item;
  };
  const Case kCases[] = {
      {semicolon, "p;w}d=x", NDS_RET_IVL_CTLTXT, "CPwd"},
      {plain, "a{b", NDS_RET_IVL_CTLTXT, "CPwd"},
      // Sent, the later UID=evil could win and log in by trust.
      {"x;UID=evil", "x", NDS_RET_IVL_CTLTXT, "CUid"},
      {plain, "plainpw", NDS_RET_OK, ""},
      {plain, "wrong", NDS_RET_EDS_CONCON, "CONNECT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.user + " " + c.pwd);
    NDS_CONN_HDL* con = Connect(kPostgresSource, c.user, c.pwd);
    EXPECT_EQ(rc_, c.code) << fb_.NdsTxt << " " << fb_.IntTxt;
    if (rc_ == NDS_RET_OK) {
      EXPECT_EQ(FirstValue(Block(con)->connection, "SELECT current_user"), c.user);
    } else {
      EXPECT_EQ(ItemOf(fb_), c.item);
      EXPECT_EQ(Block(con)->connection, nullptr);
    }
    Disconnect(con);
  }
}

TEST_F(PgConnection, ConnectsWithAutocommitOffAndReadCommittedInForce) {
  NDS_CONN_HDL* con = ConnectAsSuperuser();
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
  SQLULEN autocommit = 99;
  SQLULEN isolation = 99;
  ::SQLGetConnectAttr(Block(con)->connection, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
  ::SQLGetConnectAttr(Block(con)->connection, SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr);
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_OFF);
  EXPECT_EQ(isolation, static_cast<SQLULEN>(SQL_TXN_READ_COMMITTED));
  EXPECT_EQ(FirstValue(Block(con)->connection, "SHOW transaction_isolation"), "read committed");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(PgConnection, WorkIsSeenElsewhereOnlyAfterCommitAndAbortUndoesIt) {
  const std::string table = "kyo_txn_" + std::to_string(getpid());
  ASSERT_TRUE(RunSql(admin_, "CREATE TABLE " + table + " (a INTEGER)"));
  NDS_CONN_HDL* writer = ConnectAsSuperuser();
  ASSERT_EQ(rc_, NDS_RET_OK);
  SQLHDBC w = Block(writer)->connection;
  NDS_FEEDBACK fb = PrivateFeedback();
  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (1)"));
  EXPECT_EQ(CountRows(admin_, table), 0);
  EXPECT_EQ(Eds_TxnCommit(writer->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(CountRows(admin_, table), 1);
  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (2)"));
  EXPECT_EQ(Eds_TxnAbort(writer->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(CountRows(admin_, table), 1);
  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (3)"));
  EXPECT_EQ(Disconnect(writer), NDS_RET_OK);  // commits
  EXPECT_EQ(CountRows(admin_, table), 2);
  RunSql(admin_, "DROP TABLE " + table);
}

TEST_F(PgConnection, ADuplicateGivesOneRecordWithoutPosition) {
  const std::string table = "kyo_dup_" + std::to_string(getpid());
  ASSERT_TRUE(RunSql(admin_, "CREATE TABLE " + table + " (a INTEGER PRIMARY KEY)"));
  NDS_CONN_HDL* con = ConnectAsSuperuser();
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_SES_DSC* ses = con->pSes;

  SES_TOK_ELE element{};
  InitDiagList(element.Diag);
  SES_STM_DSC stm{};
  stm.Head.FMTID = SES_STM_DSC_FMTID;
  stm.Head.pEle = &element;
  element.pDsc = &stm;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  NDS_FEEDBACK fb = PrivateFeedback();
  // Under the profile psqlODBC's refusal of 1232 counts as success.
  ASSERT_EQ(EdsCli_StmAcquire(ses, ses->EdlCon, &stm, &handle, &fb, cli::kAcquireNoDeferPrepare),
            NDS_RET_OK);
  std::memcpy(stm.EdlStm + offsetof(sqlserver::EDL_STM_DSC, statement), &handle, sizeof handle);
  const std::string insert = "INSERT INTO " + table + " VALUES (1)";
  auto* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(insert.c_str()));
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecDirect(handle, text, SQL_NTS)));
  ASSERT_EQ(::SQLExecDirect(handle, text, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(EdsCli_DiagCollect(ses, &stm, 11, &fb, cli::kDiagStatement), NDS_RET_OK);
  ASSERT_EQ(element.Diag.Count, 1);
  const EDS_DIAG_REC& rec = element.Diag.pFirst->Rec;
  EXPECT_EQ(std::string(rec.SqlState, 5), "23505");
  EXPECT_EQ(rec.Ordinal, 1);
  EXPECT_STREQ(rec.pApiName, "SQLExecDirect");
  EXPECT_EQ(rec.Validity & (EDS_DIAG_ROWNUM | EDS_DIAG_COLNUM), 0u);
  EXPECT_NE(std::strstr(rec.pMsgText, "duplicate key"), nullptr);
  EXPECT_EQ(EdsCli_StmRelease(ses, ses->EdlCon, &stm, handle, &fb, 7), NDS_RET_OK);
  Nds_DiagFree(ses, &element);
  NDS_FEEDBACK abort = PrivateFeedback();
  Eds_TxnAbort(ses, &abort, 0);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  RunSql(admin_, "DROP TABLE " + table);
}

// Strict, psqlODBC's refusal of 1232 (HYC00) answers 1013; it
// takes SQL_ATTR_NOSCAN.
TEST_F(PgConnection, StrictlyTheDriversRefusalOfDeferPrepareAnswers1013) {
  SqlServerTest::TearDown();
  Attach(true);
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_CONN_HDL* con = ConnectAsSuperuser();
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_SES_DSC* ses = con->pSes;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(EdsCli_StmAcquire(ses, ses->EdlCon, nullptr, &handle, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(EdsCli_StmRelease(ses, ses->EdlCon, nullptr, handle, &fb, 0), NDS_RET_OK);
  fb = PrivateFeedback();
  EXPECT_EQ(EdsCli_StmAcquire(ses, ses->EdlCon, nullptr, &handle, &fb,
                              cli::kAcquireNoDeferPrepare),
            NDS_RET_EDS_STMSET);
  EXPECT_EQ(ItemOf(fb), "DEFER_PREP");
  EXPECT_EQ(handle, nullptr);
  const auto diags = SessionDiags(con);
  ASSERT_GE(diags.size(), 1u);
  EXPECT_EQ(std::string(diags[0]->SqlState, 5), "HYC00");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}


// Connected, psqlODBC refuses SQL Server's attributes (HYC00): the profile
// turns exactly 1202 and 1204 into 1, and strict they stay refused.
TEST_F(PgConnection, TheProfileTurnsExactlySqlServersAttributesIntoInformation) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "profile");
    SqlServerTest::TearDown();
    Attach(strict);
    ASSERT_EQ(rc_, NDS_RET_OK);
    NDS_CONN_HDL* con = ConnectAsSuperuser();
    ASSERT_EQ(rc_, NDS_RET_OK);
    const cli::CliImports& call = sqlserver::ImportsOf(con->pSes).calls;
    SQLHDBC dbc = Block(con)->connection;
    const SQLRETURN sqlServers = strict ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    EXPECT_EQ(call.SQLSetConnectAttr(dbc, 1202, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER),
              sqlServers);
    EXPECT_EQ(call.SQLSetConnectAttr(dbc, 1204, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER),
              sqlServers);
    // Another attribute the driver does not know stays refused.
    EXPECT_EQ(call.SQLSetConnectAttr(dbc, 1205, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER),
              SQL_ERROR);
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
}

}  // namespace
}  // namespace nds::testing
