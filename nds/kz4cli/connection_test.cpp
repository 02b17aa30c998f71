// The connection operations on the stand-in client, and their failures
// through the import-table seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/cli/cli_ops.h"
#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

// Every test here attaches through the fixture's Attach and connects through its Connect, which
// leaves the return code in rc_ and the feedback in fb_ for the checks that follow.
class Kz4Connection : public Kz4Test {};

TEST_F(Kz4Connection, ConnectsWithItsBlockFilled) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  ASSERT_NE(hdl, nullptr);
  NDS_CONN_HDL* con = Connect(hdl);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
  EDL_CON_DSC* block = Block(con);
  // The format identifier is compared as one whole word, and the fetch buffer size of 262144 is
  // the same value the 3001 attribute sets below.
  EXPECT_EQ(block->FMTID, 0x21110034u);
  EXPECT_EQ(block->fetchBufferSize, 262144);
  EXPECT_NE(block->connection, nullptr);
  EXPECT_NE(block->utilityStatement, nullptr);
  EXPECT_NE(block->lobStatement, nullptr);
  ASSERT_NE(block->environment, nullptr);
  // A use count of 1 means this connection is the only user of its environment entry.
  EXPECT_EQ(block->environment->useCount, 1);
  EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
  // Autocommit off and read committed, then the client's code page and
  // fetch buffer size.
  const std::vector<std::string> kSet = {"102=0", "108=2", "3002=1208", "3001=262144"};
  // The vector comparison checks order as well as content, so the attributes must be set in
  // exactly this sequence.
  EXPECT_EQ(seam.ConnectAttributes(), kSet);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // After the disconnect, no connection is open and no connection or statement handle is live; the
  // environment handle is not checked, because it stays allocated until Eds_Term.
  EXPECT_EQ(seam.Open(), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
}

// Walks the session's diagnostic chain and gives the API name of the first record with a non-zero
// ApiLen, or "" when there is none, so EXPECT_STREQ never receives null.
const char* FirstApi(NDS_CONN_HDL* con) {
  for (SES_DIAG_DSC* e = con->pSes->Diag.pFirst; e != nullptr; e = e->pNext) {
    if (e->Rec.ApiLen > 0) return e->Rec.pApiName;
  }
  return "";
}

// SqlState is read as exactly 5 characters rather than as a NUL-terminated string; with no
// diagnostic at all the result is "".
std::string FirstState(NDS_CONN_HDL* con) {
  const SES_DIAG_DSC* e = con->pSes->Diag.pFirst;
  return e == nullptr ? "" : std::string(e->Rec.SqlState, 5);
}

// Each failure of the connect answers its code, item and diagnostics, and
// gives back every handle and the environment use it took.
TEST_F(Kz4Connection, AFailedConnectAnswersItsCodeAndGivesBackWhatItTook) {
  // Each case injects one fault through the seam and names the return code, feedback item and
  // first diagnostic's API it must produce.
  struct Case {
    const char* name;
    ClientFaults faults;
    int32_t code;
    const char* item;
    const char* api;  // the first diagnostic's, or "" for none at all
  };
  const Case kCases[] = {
      {"environment", {.allocHandleType = SQL_HANDLE_ENV}, NDS_RET_EDS_ENVACQ, "", ""},
      {"ODBC 3", {.envAttribute = 200}, NDS_RET_EDS_ENVSET, "ODBC_VERSION", ""},
      {"unterminated output", {.envAttribute = 10001}, NDS_RET_EDS_ENVSET, "NULL_TERM_STR", ""},
      // No connection handle: nothing to read diagnostics from.
      {"connection handle", {.allocHandleType = SQL_HANDLE_DBC}, NDS_RET_EDS_CONACQ, "", ""},
      {"autocommit", {.connectAttribute = 102}, NDS_RET_EDS_CONSET, "AUTO-COMMIT-OFF",
       "SQLSetConnectAttr"},
      {"isolation", {.connectAttribute = 108}, NDS_RET_EDS_CONSET, "TXN-ISOLATE-RCOMMIT",
       "SQLSetConnectAttr"},
      {"client code page", {.connectAttribute = 3002}, NDS_RET_EDS_CONSET, "CLIENT_CODEPAGE",
       "SQLSetConnectAttr"},
      {"fetch buffer", {.connectAttribute = 3001}, NDS_RET_EDS_CONSET, "FET_BUF_SIZE",
       "SQLSetConnectAttr"},
      {"connect", {.connect = true}, NDS_RET_EDS_CONCON, "CONNECT", "SQLConnect"},
      {"utility statement", {.allocHandleType = SQL_HANDLE_STMT, .allocStatementAt = 1},
       NDS_RET_EDS_STMACQ, "UTL_STMT", "SQLAllocHandle"},
      {"LOB statement", {.allocHandleType = SQL_HANDLE_STMT, .allocStatementAt = 2},
       NDS_RET_EDS_STMACQ, "LOB_STMT", "SQLAllocHandle"},
  };
  // A fresh seam for each case keeps one case's fault from carrying into the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientSeam seam;
    seam.faults() = c.faults;
    NDS_ATT_HDL* hdl = Attach();
    NDS_CONN_HDL* con = Connect(hdl);
    EXPECT_EQ(rc_, c.code);
    EXPECT_EQ(ItemOf(fb_), c.item);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    // An empty api means the failure comes before there is a connection handle to read diagnostics
    // from, so no diagnostic may be counted.
    if (*c.api == '\0') {
      EXPECT_EQ(fb_.CntEDiag, 0);
    } else {
      EXPECT_GE(fb_.CntEDiag, 1);
      EXPECT_STREQ(FirstApi(con), c.api);
    }
    EXPECT_EQ(seam.Open(), 0);
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
    EXPECT_EQ(Block(con)->connection, nullptr);
    EXPECT_EQ(Block(con)->environment, nullptr);
    // No entry is left in use; one that failed to be set up is free again.
    for (const EDL_ENV& entry : Environments().entries) EXPECT_EQ(entry.useCount, 0);
    // When the environment itself failed, its handle and entry are given back, so 0 ENV handles
    // and 0 entries are expected; in every other case the environment stays allocated, leaving one
    // live ENV handle and one entry counted by EntriesInUse.
    const bool environmentFailed = c.code == NDS_RET_EDS_ENVACQ || c.code == NDS_RET_EDS_ENVSET;
    EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), environmentFailed ? 0 : 1);
    EXPECT_EQ(EntriesInUse(), environmentFailed ? 0 : 1);
    // Detaching on each pass means the next case starts from a new attachment.
    Disconnect(con);
    Detach(hdl);
  }
}

// Both texts get through to SQLConnect and answer CONCON; the two cases differ only in the first
// diagnostic's SQLSTATE and native code.
TEST_F(Kz4Connection, TheClientRefusesAnUnknownAliasAndABadPassword) {
  struct Case {
    const char* alias;
    const char* password;
    const char* state;
    int32_t native;
  };
  const Case kCases[] = {
      {"nosuch", kAlicePassword.data(), "08001", -1013},
      {"srv1", "wrong-password", "28000", -30082},
  };
  // Both cases share one attachment, each with its own seam.
  NDS_ATT_HDL* hdl = Attach();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alias);
    ClientSeam seam;
    NDS_CONN_HDL* con = Connect(hdl, "UTF-8", c.alias, "alice", c.password);
    EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
    EXPECT_EQ(ItemOf(fb_), "CONNECT");
    EXPECT_STREQ(FirstApi(con), "SQLConnect");
    EXPECT_EQ(FirstState(con), c.state);
    ASSERT_NE(con->pSes->Diag.pFirst, nullptr);
    EXPECT_EQ(con->pSes->Diag.pFirst->Rec.NtvErr, c.native);
    // Even when the client refuses the connect, no connection handle is left live.
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
    Disconnect(con);
  }
}

// Flag 1: the operating-system user, no user or password sent.
TEST_F(Kz4Connection, ASessionWithoutUserSendsEmptyTexts) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  // With NDS_SES_NOUSER, Take returns before it reads the user and password, so both reach the
  // client with length 0.
  NDS_CONN_HDL* con = Connect(hdl, "UTF-8", "srv1", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(seam.Connects().size(), 1u);
  EXPECT_EQ(seam.Connects()[0].alias, "srv1");
  EXPECT_EQ(seam.Connects()[0].userLength, 0);
  EXPECT_EQ(seam.Connects()[0].passwordLength, 0);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(Kz4Connection, TextsThatDoNotDecodeOrDoNotFitAreRefused) {
  struct Case {
    std::string alias;
    std::string user;
    std::string pwd;
    uint32_t flags;
    const char* item;  // "" : taken
  };
  constexpr uint32_t kPlain = NDS_SES_PLAINTEXT;
  // The connect string buffer is 9 bytes with one kept free, leaving room for 8: the Base64 text
  // decoding to 9 bytes is refused, and so is the plain text of 9. The same rule gives user and
  // password a limit of 30, so 31 is refused.
  const Case kCases[] = {
      {"====", "YWxpY2U=", "cHc=", 0, "CStr"},  // decodes to nothing
      {"c3J2MQ==", "====", "cHc=", 0, "CUid"},
      {"c3J2MQ==", "YWxpY2U=", "====", 0, "CPwd"},
      {"MTIzNDU2Nzg5", "YWxpY2U=", "cHc=", 0, "CStr"},  // "123456789": 9 bytes
      {std::string(9, 'a'), "alice", "pw", kPlain, "CStr"},
      {"srv1", std::string(31, 'u'), "pw", kPlain, "CUid"},
      {"srv1", "alice", std::string(31, 'p'), kPlain, "CPwd"},
      // The longest taken: 8, 30 and 30 bytes.
      {std::string(8, 'a'), std::string(30, 'u'), std::string(30, 'p'), kPlain, ""},
      {"MTIzNDU2Nzg=", "YWxpY2U=", "cHc=", 0, ""},  // "12345678"
  };
  NDS_ATT_HDL* hdl = Attach();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alias + " " + c.item);
    ClientSeam seam;
    NDS_CONN_HDL* con = Connect(hdl, "UTF-8", c.alias, c.user, c.pwd, c.flags);
    // A refused text answers with no diagnostics and never reaches the client. The block already
    // has its format identifier, but no environment has been taken.
    if (*c.item != '\0') {
      EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT);
      EXPECT_EQ(ItemOf(fb_), c.item);
      EXPECT_EQ(fb_.CntEDiag, 0);
      EXPECT_TRUE(seam.Connects().empty());
      EXPECT_EQ(Block(con)->FMTID, 0x21110034u);
      EXPECT_EQ(Block(con)->environment, nullptr);
    } else {
      // Sent whole (the client then refuses the alias).
      EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
      ASSERT_EQ(seam.Connects().size(), 1u);
      // An alias length of 8 shows the longest text that is accepted, plain or decoded, was sent
      // in full.
      EXPECT_EQ(seam.Connects()[0].aliasLength, 8);
    }
    EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
    Disconnect(con);
  }
}

// Runs `sql` on the client connection directly.
bool RunSql(SQLHDBC dbc, const char* sql) {
  // Runs the statement on the client connection handle directly through kzs_ calls, bypassing the
  // back end. The statement is freed whatever the execute returns, and success with info also
  // counts as success.
  SQLHSTMT stmt = nullptr;
  if (kzs_SQLAllocHandle(KZS_HANDLE_STMT, dbc, &stmt) != KZS_SUCCESS) return false;
  const KZSRETURN rc =
      kzs_SQLExecDirect(stmt, reinterpret_cast<KZSCHAR*>(const_cast<char*>(sql)), KZS_NTS);
  kzs_SQLFreeHandle(KZS_HANDLE_STMT, stmt);
  return rc == KZS_SUCCESS || rc == KZS_SUCCESS_WITH_INFO;
}

TEST_F(Kz4Connection, DisconnectCommitsTheWork) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  NDS_CONN_HDL* con = Connect(hdl);
  ASSERT_EQ(rc_, NDS_RET_OK);
  ASSERT_TRUE(RunSql(Block(con)->connection, "INSERT INTO only_db1 (id, v) VALUES (7, 'kept')"));
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "SELECT v FROM only_db1 WHERE id = 7"), "<none>");
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(con->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "SELECT v FROM only_db1 WHERE id = 7"), "kept");
  // The block is compared byte for byte with a value-initialised one because Eds_Disconnect wipes
  // it with explicit_bzero.
  const EDL_CON_DSC zero{};
  EXPECT_EQ(std::memcmp(Block(con), &zero, sizeof zero), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  Disconnect(con);
}

TEST_F(Kz4Connection, AFailedDisconnectAnswersItAndStillFreesTheHandles) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  NDS_CONN_HDL* con = Connect(hdl);
  ASSERT_EQ(rc_, NDS_RET_OK);
  // The entry is saved before the disconnect because the block holding the pointer is zeroed
  // afterwards; its use count must still drop to 0 when the disconnect fails.
  EDL_ENV* entry = Block(con)->environment;
  seam.faults().disconnect = true;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(con->pSes, &fb, 0), NDS_RET_EDS_CONDIS);
  EXPECT_EQ(ItemOf(fb), "DISCONNECT");
  EXPECT_STREQ(FirstApi(con), "SQLDisconnect");
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  EXPECT_EQ(entry->useCount, 0);
  const EDL_CON_DSC zero{};
  EXPECT_EQ(std::memcmp(Block(con), &zero, sizeof zero), 0);
  Disconnect(con);
}

TEST_F(Kz4Connection, AFailedCommitOrRollbackAnswersWithTheConnectionsDiagnostics) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  NDS_CONN_HDL* con = Connect(hdl);
  ASSERT_EQ(rc_, NDS_RET_OK);
  // The fault applies to every SQLEndTran, so it makes both the commit and the rollback fail.
  seam.faults().endTran = true;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_TxnCommit(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNC);
  EXPECT_EQ(ItemOf(fb), "COMMIT");
  EXPECT_STREQ(FirstApi(con), "SQLEndTran");
  // Fresh feedback keeps the rollback's item and count apart from the commit's.
  fb = PrivateFeedback();
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNA);
  EXPECT_EQ(ItemOf(fb), "ROLLBACK");
  // The fault is cleared so the commit inside Disconnect succeeds and the disconnect can answer
  // OK.
  seam.faults().endTran = false;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

}  // namespace
}  // namespace nds::kz4cli::testing
