// The connection operations on SQLite's ODBC driver, and their failures
// through the import-table seam.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "nds/cli/cli_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/testing/exchange_fixture.h"
#include "nds/testing/odbc_seam.h"
#include "nds/testing/odbc_sql.h"
#include "nds/testing/sqlserver_fixture.h"

namespace nds::testing {
namespace {

const char* FirstApi(NDS_CONN_HDL* con) {
  for (const EDS_DIAG_REC* rec : SessionDiags(con)) {
    if (rec->ApiLen > 0) return rec->pApiName;
  }
  return "";
}

constexpr char kPassword[] = "Zq7-secret-pw";

// Counts the framework's freed blocks that still hold kPassword.
struct PasswordInspector {
  static void Look(void* block) {
    const std::size_t size = malloc_usable_size(block);
    if (memmem(block, size, kPassword, sizeof kPassword - 1) != nullptr) ++found;
  }
  static inline int found = 0;
};

class SqliteConnection : public SqlServerTest {};

TEST_F(SqliteConnection, ConnectsWithAutocommitOffAndReadCommittedAsked) {
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_CONN_HDL* con = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
  sqlserver::EDL_CON_DSC* block = Block(con);
  EXPECT_EQ(block->FMTID, 0x21510010u);
  EXPECT_EQ(block->reserved, 0u);
  EXPECT_NE(block->connection, nullptr);
  EXPECT_NE(block->utilityStatement, nullptr);
  EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
  SQLULEN autocommit = 99;
  SQLULEN isolation = 99;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLGetConnectAttr(block->connection, SQL_ATTR_AUTOCOMMIT,
                                                &autocommit, 0, nullptr)));
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLGetConnectAttr(block->connection, SQL_ATTR_TXN_ISOLATION,
                                                &isolation, 0, nullptr)));
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_OFF);
  EXPECT_EQ(isolation, static_cast<SQLULEN>(SQL_TXN_SERIALIZABLE));  // SQLite's only level
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(SqliteConnection, WorkIsSeenElsewhereOnlyAfterCommitAndAbortUndoesIt) {
  NDS_CONN_HDL* writer = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_CONN_HDL* reader = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK);
  SQLHDBC w = Block(writer)->connection;
  SQLHDBC r = Block(reader)->connection;
  const std::string table = "txn_" + std::to_string(getpid());
  ASSERT_TRUE(RunSql(w, "CREATE TABLE " + table + " (a INTEGER)"));
  NDS_FEEDBACK fb = PrivateFeedback();
  ASSERT_EQ(Eds_TxnCommit(writer->pSes, &fb, 0), NDS_RET_OK);

  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (1)"));
  EXPECT_EQ(CountRows(r, table), 0);
  ASSERT_EQ(Eds_TxnCommit(writer->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(fb.RCode, NDS_RET_OK);
  EXPECT_EQ(CountRows(r, table), 1);

  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (2)"));
  ASSERT_EQ(Eds_TxnAbort(writer->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(CountRows(w, table), 1);
  EXPECT_EQ(CountRows(r, table), 1);

  // The disconnect commits.
  ASSERT_TRUE(RunSql(w, "INSERT INTO " + table + " VALUES (3)"));
  EXPECT_EQ(Disconnect(writer), NDS_RET_OK);
  EXPECT_EQ(CountRows(r, table), 2);
  ASSERT_TRUE(RunSql(r, "DROP TABLE " + table));
  EXPECT_EQ(Disconnect(reader), NDS_RET_OK);
}

TEST_F(SqliteConnection, SendsTheConnectStringUserAndPasswordAsBuilt) {
  struct Case {
    const char* cstr;
    const char* uid;
    const char* pwd;
    uint32_t flags;
    const char* sent;
  };
  constexpr uint32_t kPlain = NDS_SES_PLAINTEXT;
  const Case kCases[] = {
      {"DSN=lite", "scott", "tiger", kPlain, "DSN=lite;UID=scott;PWD=tiger;"},
      {"DSN=lite;", "scott", "tiger", kPlain, "DSN=lite;;UID=scott;PWD=tiger;"},
      {"DSN=lite", "scott", "tiger", kPlain | NDS_SES_NOUSER, "DSN=lite;UID=;PWD=;"},
      {"DSN=lite", "\tscott", "tiger ", kPlain, "DSN=lite;UID={\tscott};PWD={tiger };"},
      // Base64: "DSN=lite", "scott", "tiger".
      {"RFNOPWxpdGU=", "c2NvdHQ=", "dGlnZXI=", 0, "DSN=lite;UID=scott;PWD=tiger;"},
      // The longest plain texts taken: 32, 30 and 30 characters.
      {"DSN=lite;Timeout=100000000000000", "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuu",
       "pppppppppppppppppppppppppppppp", kPlain,
       "DSN=lite;Timeout=100000000000000;UID=uuuuuuuuuuuuuuuuuuuuuuuuuuuuuu;"
       "PWD=pppppppppppppppppppppppppppppp;"},
  };
  for (const Case& c : kCases) {
    OdbcSeam seam;
    NDS_CONN_HDL* con = Connect(c.cstr, c.uid, c.pwd, c.flags);
    EXPECT_EQ(rc_, NDS_RET_OK) << c.cstr << " " << fb_.NdsTxt;
    ASSERT_EQ(seam.Sent().size(), 1u);
    EXPECT_EQ(seam.Sent()[0], c.sent);
    Disconnect(con);
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  }
}

// SQLite's driver splits its connection string at every ';', braces or
// not: a user or password that holds one could open another database file
// (or load a library). It is refused before any connection is made.
TEST_F(SqliteConnection, AUserOrPasswordCannotOpenAnotherDatabaseFile) {
  const std::string file = "kyo_inj_" + std::to_string(getpid()) + ".db";
  const std::string attribute = "x;Database=" + file;
  for (const bool asUser : {true, false}) {
    SCOPED_TRACE(asUser ? "user" : "password");
    NDS_CONN_HDL* con = Connect(kSqliteSource, asUser ? attribute : "scott",
                                asUser ? "tiger" : attribute);
    EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT);
    EXPECT_EQ(ItemOf(fb_), asUser ? "CUid" : "CPwd");
    const bool opened = access(file.c_str(), F_OK) == 0;
    EXPECT_FALSE(opened);
    if (opened) unlink(file.c_str());
    Disconnect(con);
  }
}

TEST_F(SqliteConnection, RefusesTextsThatDoNotDecodeOrDoNotFit) {
  struct Case {
    const char* cstr;
    const char* uid;
    const char* pwd;
    uint32_t flags;
    const char* item;
  };
  const std::string cstr33(33, 'c');
  const std::string text31(31, 't');
  const Case kCases[] = {
      {"====", "c2NvdHQ=", "dGlnZXI=", 0, "CStr"},      // decodes to nothing
      {"RFNOPWxpdGU=", "====", "dGlnZXI=", 0, "CUid"},
      {"RFNOPWxpdGU=", "c2NvdHQ=", "====", 0, "CPwd"},
      {cstr33.c_str(), "scott", "tiger", NDS_SES_PLAINTEXT, "CStr"},
      {"DSN=lite", text31.c_str(), "tiger", NDS_SES_PLAINTEXT, "CUid"},
      {"DSN=lite", "scott", text31.c_str(), NDS_SES_PLAINTEXT, "CPwd"},
      // A user or password that could add an attribute to the string.
      {"DSN=lite", "x;UID=evil", "tiger", NDS_SES_PLAINTEXT, "CUid"},
      {"DSN=lite", "scott", "p;w}d=x", NDS_SES_PLAINTEXT, "CPwd"},
      {"DSN=lite", "a{b", "tiger", NDS_SES_PLAINTEXT, "CUid"},
      {"DSN=lite", "scott", "x}", NDS_SES_PLAINTEXT, "CPwd"},
      // Base64: "DSN=lite", "a;b", "tiger", then "scott", "{pw".
      {"RFNOPWxpdGU=", "YTti", "dGlnZXI=", 0, "CUid"},
      {"RFNOPWxpdGU=", "c2NvdHQ=", "e3B3", 0, "CPwd"},
  };
  for (const Case& c : kCases) {
    OdbcSeam seam;
    NDS_CONN_HDL* con = Connect(c.cstr, c.uid, c.pwd, c.flags);
    EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT) << c.item;
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_EQ(fb_.CntEDiag, 0);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(Block(con)->FMTID, 0x21510010u);
    EXPECT_EQ(Block(con)->connection, nullptr);
    EXPECT_TRUE(seam.Sent().empty());
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
    Disconnect(con);
  }
}

// Each failure of the connect answers its code, item and diagnostics, and
// gives back every handle it took.
TEST_F(SqliteConnection, AFailedConnectAnswersItsCodeAndGivesBackWhatItTook) {
  struct Case {
    const char* name;
    OdbcFaults faults;
    int32_t code;
    const char* item;
    const char* api;  // the first diagnostic's, or "" for none
  };
  const Case kCases[] = {
      {"connection handle", {.allocHandleType = SQL_HANDLE_DBC}, NDS_RET_EDS_CONACQ, "", ""},
      {"1202", {.connectAttribute = 1202}, NDS_RET_EDS_CONSET, "TXN-ISOLATE-RCOMMIT",
       "SQLSetConnectAttr"},
      {"1204", {.connectAttribute = 1204}, NDS_RET_EDS_CONSET, "TXN-ISOLATE-RCOMMIT",
       "SQLSetConnectAttr"},
      {"cursors", {.connectAttribute = SQL_ATTR_ODBC_CURSORS}, NDS_RET_EDS_CONSET,
       "TXN-ISOLATE-RCOMMIT", "SQLSetConnectAttr"},
      {"autocommit", {.connectAttribute = SQL_ATTR_AUTOCOMMIT}, NDS_RET_EDS_CONSET,
       "AUTO-COMMIT-OFF", "SQLSetConnectAttr"},
      {"isolation", {.connectAttribute = SQL_ATTR_TXN_ISOLATION}, NDS_RET_EDS_CONSET,
       "TXN-ISOLATE-RCOMMIT", "SQLSetConnectAttr"},
      {"driver connect", {.driverConnect = true}, NDS_RET_EDS_CONCON, "CONNECT",
       "SQLDriverConnect"},
      {"utility statement", {.allocHandleType = SQL_HANDLE_STMT}, NDS_RET_EDS_STMACQ,
       "UTILITY_STMT", "SQLAllocHandle"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OdbcSeam seam;
    seam.faults() = c.faults;
    NDS_CONN_HDL* con = Connect(kSqliteSource, "scott", "tiger");
    EXPECT_EQ(rc_, c.code);
    EXPECT_EQ(ItemOf(fb_), c.item);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    if (*c.api != '\0') {
      EXPECT_GE(fb_.CntEDiag, 1);
      EXPECT_STREQ(FirstApi(con), c.api);
    }
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
    EXPECT_EQ(Block(con)->connection, nullptr);
    EXPECT_EQ(Block(con)->utilityStatement, nullptr);
    Disconnect(con);
  }
}

TEST_F(SqliteConnection, AnUnknownDataSourceAnswersConnectWithTheManagersDiagnostic) {
  NDS_CONN_HDL* con = Connect("DSN=no_such_source", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  EXPECT_EQ(ItemOf(fb_), "CONNECT");
  const auto diags = SessionDiags(con);
  ASSERT_GE(diags.size(), 1u);
  EXPECT_EQ(std::string(diags[0]->SqlState, 5), "IM002");
  EXPECT_STREQ(diags[0]->pApiName, "SQLDriverConnect");
  EXPECT_EQ(diags[0]->Validity & (EDS_DIAG_SQLSTATE | EDS_DIAG_NTVERR | EDS_DIAG_API),
            EDS_DIAG_SQLSTATE | EDS_DIAG_NTVERR | EDS_DIAG_API);
  Disconnect(con);
}

TEST_F(SqliteConnection, DisconnectCommitsAndAnswersTheDisconnectEvenWhenTheCommitFails) {
  OdbcSeam seam;
  NDS_CONN_HDL* con = Connect(kSqliteSource, "scott", "tiger");
  ASSERT_EQ(rc_, NDS_RET_OK);
  seam.faults().endTran = true;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(con->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(fb.RCode, NDS_RET_OK);
  EXPECT_EQ(ItemOf(fb), "COMMIT");
  EXPECT_STREQ(FirstApi(con), "SQLEndTran");
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  const sqlserver::EDL_CON_DSC zero{};
  EXPECT_EQ(std::memcmp(Block(con), &zero, sizeof zero), 0);
  Disconnect(con);
}

TEST_F(SqliteConnection, AFailedDisconnectAnswersItAndStillFreesTheHandles) {
  OdbcSeam seam;
  NDS_CONN_HDL* con = Connect(kSqliteSource, "scott", "tiger");
  ASSERT_EQ(rc_, NDS_RET_OK);
  seam.faults().disconnect = true;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(con->pSes, &fb, 0), NDS_RET_EDS_CONDIS);
  EXPECT_EQ(ItemOf(fb), "DISCONNECT");
  EXPECT_STREQ(FirstApi(con), "SQLDisconnect");
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  const sqlserver::EDL_CON_DSC zero{};
  EXPECT_EQ(std::memcmp(Block(con), &zero, sizeof zero), 0);
  Disconnect(con);
}

TEST_F(SqliteConnection, AFailedCommitOrRollbackAnswersWithTheConnectionsDiagnostics) {
  OdbcSeam seam;
  NDS_CONN_HDL* con = Connect(kSqliteSource, "scott", "tiger");
  ASSERT_EQ(rc_, NDS_RET_OK);
  seam.faults().endTran = true;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_TxnCommit(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNC);
  EXPECT_EQ(fb.RCode, NDS_RET_EDS_CONTXNC);
  EXPECT_EQ(ItemOf(fb), "COMMIT");
  EXPECT_STREQ(FirstApi(con), "SQLEndTran");
  fb = PrivateFeedback();
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNA);
  EXPECT_EQ(ItemOf(fb), "ROLLBACK");
  seam.faults().endTran = false;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(SqliteConnection, NoFreedBlockHoldsThePassword) {
  PasswordInspector::found = 0;
  const FreeInspectFn previous = SetFreeInspectHook(&PasswordInspector::Look);
  NDS_CONN_HDL* con = Connect(kSqliteSource, "scott", kPassword);
  EXPECT_EQ(rc_, NDS_RET_OK);
  Disconnect(con);
  // A failed connect too.
  OdbcSeam seam;
  seam.faults().driverConnect = true;
  con = Connect(kSqliteSource, "scott", kPassword);
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  Disconnect(con);
  SetFreeInspectHook(previous);
  EXPECT_EQ(PasswordInspector::found, 0);
}

// What a session's binding decisions left in a SQLite table, through one
// insert the test prepared and bound by EdsCli_BindParms, executed twice:
// MONEY's bytes (its 8, or the 19 of a numeric structure), a LOB sent
// empty after one sent at execution, a VARBINARY longer than the one
// before; and whether decimals go through the profile's binders (which
// SQLite's driver makes no difference for: data_exchange_pg_test.cpp sees
// psqlODBC take or refuse them).
struct Bindings {
  std::string moneyLength;
  std::string emptyLob;
  std::string longerVarbinary;
  bool decimalsAsNumeric;
  bool operator==(const Bindings&) const = default;
};
void PrintTo(const Bindings& b, std::ostream* os) {
  *os << "money " << b.moneyLength << ", empty LOB " << b.emptyLob << ", VARBINARY "
      << b.longerVarbinary << ", decimals " << (b.decimalsAsNumeric ? "numeric" : "binary");
}

class Environment : public ExchangeTest {
 protected:
  void SetUp() override {}

  Bindings BindingsOf(NDS_CONN_HDL* con) {
    con_ = con;
    ses_ = con->pSes;
    dbc_ = Block(con)->connection;
    const std::string table = "profile_" + std::to_string(getpid());
    Sql("DROP TABLE IF EXISTS " + table);
    Sql("CREATE TABLE " + table + " (ID INTEGER, M BLOB, L BLOB, B BLOB)");
    {
      ExchangeRow row({{3, 1, 4, 0x2},
                       {30, 3, 8, 0, 0, 19, 4},
                       {150, 15, 4, MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE},
                       {126, 11, 4, MDS_COLOPT_VARYING, SQL_VARBINARY}});
      MemoryLobList lob;
      row.col(2).pLobRead = lob.handle();
      ExchangeDescriptors d(ses_, row.table());
      SQLHSTMT stm = Prepare("INSERT INTO " + table + " (ID, M, L, B) VALUES (?, ?, ?, ?)");
      d.psmBlock().statement = stm;
      fb_ = PrivateFeedback();
      EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
      for (const auto& [id, content, varbinary] :
           {std::tuple{1, "hello", "ab"}, std::tuple{2, "", "abcd"}}) {
        row.PutValue<int32_t>(0, id);
        row.PutValue<int64_t>(1, 12345);
        lob.data = content;
        lob.handle()->length = static_cast<uint32_t>(lob.data.size());
        lob.handle()->state = MDS_LOB_EOL;
        row.PutVarying(3, varbinary);
        EXPECT_EQ(Execute(d.psm, stm), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
      }
    }
    const std::string where = " FROM " + table + " WHERE ID = ";
    const Bindings bindings{
        FirstValue(dbc_, "SELECT length(M)" + where + "1"),
        FirstValue(dbc_, "SELECT COALESCE(length(L), 'NULL')" + where + "2"),
        FirstValue(dbc_, "SELECT CAST(B AS TEXT)" + where + "2"),
        &sqlserver::ImportsOf(ses_) == &sqlserver::Imports(/*genericProfile=*/true)};
    Sql("DROP TABLE " + table);
    for (SQLHSTMT stm : statements_) ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
    statements_.clear();
    con_ = nullptr;
    return bindings;
  }
};

TEST_F(Environment, InitHoldsOneEnvironmentAndTermGivesItBack) {
  Attach();
  ASSERT_EQ(rc_, NDS_RET_OK);
  auto* gbl = sqlserver::GlobalOf(hdl_->pCtl);
  EXPECT_EQ(gbl->FMTID, 0x13510008u);
  EXPECT_NE(gbl->environment, nullptr);
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Term(hdl_->pCtl, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(gbl->FMTID, 0u);
  EXPECT_EQ(gbl->environment, nullptr);
  // Nothing held: 0 again.
  EXPECT_EQ(Eds_Term(hdl_->pCtl, &fb, 0), NDS_RET_OK);
}

// The driver profile is the attachment's: one that starts later with the
// other choice leaves the earlier one's sessions as they were, and each
// session's work follows its attachment's choice whatever the environment
// says by then. Strictly, SQLite's driver refuses SQL_ATTR_NOSCAN and a
// command answers 1013; MONEY goes as its 8 bytes, an empty LOB bound with
// length 0 after one sent at execution is stored as NULL, and a VARBINARY
// keeps the length of the execution before. Under the profile the command
// runs, MONEY goes as a numeric structure, decimals as SQL_C_NUMERIC, and
// each value arrives as it is.
TEST_F(Environment, EachAttachmentKeepsTheProfileItStartedWith) {
  Attach(/*strict=*/false);
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_ATT_HDL* generic = hdl_;
  NDS_CONN_HDL* underProfile = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK);
  Attach(/*strict=*/true);
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_CONN_HDL* strict = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK);

  const struct {
    NDS_CONN_HDL* con;
    int32_t command;
    Bindings bindings;
    bool environmentSaysGeneric;  // the other choice than the attachment's
  } sessions[] = {{underProfile, NDS_RET_OK, {"19", "0", "abcd", true}, false},
                  {strict, NDS_RET_EDS_STMSET, {"8", "NULL", "ab", false}, true}};
  for (const auto& s : sessions) {
    if (s.environmentSaysGeneric) {
      setenv(sqlserver::kProfileVariable, sqlserver::kGenericProfile, 1);
    } else {
      unsetenv(sqlserver::kProfileVariable);
    }
    NDS_FEEDBACK fb = PrivateFeedback();
    NDS_TOKEN command = 0;
    const char text[] = "SELECT 1";
    EXPECT_EQ(s.con->Slots.Nds_CmdExecute(s.con, sizeof text - 1, text, &command, &fb, 0),
              s.command)
        << fb.NdsTxt;
    fb = PrivateFeedback();
    s.con->Slots.Nds_CmdFree(s.con, command, &fb, 0);
    EXPECT_EQ(BindingsOf(s.con), s.bindings);
    EXPECT_EQ(Disconnect(s.con), NDS_RET_OK);
  }
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Nds_Terminate(generic, &fb, 0), NDS_RET_OK);
}

TEST_F(Environment, FailuresOfInitAndTerm) {
  {
    OdbcSeam seam;
    seam.faults().allocHandleType = SQL_HANDLE_ENV;
    Attach();
    EXPECT_EQ(rc_, NDS_RET_EDS_ENVACQ);
    EXPECT_EQ(fb_.CntEDiag, 0);
    EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 0);
  }
  {
    OdbcSeam seam;
    seam.faults().setEnvAttr = true;
    Attach();
    EXPECT_EQ(rc_, NDS_RET_EDS_ENVSET);
    EXPECT_EQ(ItemOf(fb_), "ODBC_VERSION");
    EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 0);
  }
  {
    OdbcSeam seam;
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK);
    seam.faults().freeEnvironment = true;
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(Eds_Term(hdl_->pCtl, &fb, 0), NDS_RET_EDS_ENVFREE);
    EXPECT_EQ(sqlserver::GlobalOf(hdl_->pCtl)->environment, nullptr);
  }
}

}  // namespace
}  // namespace nds::testing
