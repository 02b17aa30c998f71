// Eds_Connect and Eds_Disconnect through the framework, on the Open Client
// stand-in: where a connect lands, what each failure answers, and that no
// failure keeps a client object.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "nds/framework/nds_return_codes.h"
#include "nds/standin/ct/ct_profile.h"
#include "nds/sybase/connection_ops.h"
#include "nds/sybase/sybase_fixture.h"
#include "spi/text_codecs.h"

namespace nds::sybase::testing {
namespace {

using nds::standin::testing::kAlicePassword;

std::string Base64(const std::string& plain) {
  char text[256] = {};
  const int32_t n = Spi_B64EncodeText(plain.data(), static_cast<int32_t>(plain.size()), text,
                                      sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

class SybaseConnection : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  }
  void TearDown() override {
    SybaseTest::TearDown();
    seam_.reset();
  }
  CtSeam& seam() { return *seam_; }
};

TEST_F(SybaseConnection, AConnectLandsWhereItsStringSays) {
  struct Case {
    const char* name;
    const char* cstr;
    uint32_t flags;
    const char* found;  // a table only the database landed in has
  };
  const Case cases[] = {
      {"the login's default database", "srv1", NDS_SES_PLAINTEXT, "only_db1"},
      {"a database after @", "srv1@db2", NDS_SES_PLAINTEXT, "only_db2"},
      {"no user or password: the operating-system user's default", "srv1",
       NDS_SES_PLAINTEXT | NDS_SES_NOUSER, "only_db2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NDS_CONN_HDL* con = Connect(c.cstr, "alice", std::string(kAlicePassword), c.flags);
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EDL_CON_DSC* block = Block(con);
    EXPECT_EQ(block->FMTID, 0x21410034u);
    EXPECT_NE(block->command, nullptr);
    EXPECT_EQ(FirstResult(con, (std::string("select * from ") + c.found).c_str()),
              CS_ROW_RESULT);
    NDS_SES_DSC* linked = nullptr;
    cts_ct_con_props(block->connection, CS_GET, CS_USERDATA, &linked, sizeof linked, nullptr);
    EXPECT_EQ(linked, con->pSes);
    EXPECT_EQ(seam().connections(), 1);
    EXPECT_EQ(seam().commands(), 1);
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
    EXPECT_EQ(seam().connections(), 0);
    EXPECT_EQ(seam().commands(), 0);
  }
}

TEST_F(SybaseConnection, TheConnectionRunsWithItsOptions) {
  NDS_CONN_HDL* con = Connect("srv1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  const std::pair<CS_INT, CS_INT> expected[] = {
      {CS_OPT_TEXTSIZE, 2147483647}, {CS_OPT_ANSINULL, CS_TRUE},   {CS_OPT_ARITHABORT, CS_FALSE},
      {CS_OPT_CHAINXACTS, CS_TRUE},  {CS_OPT_CURCLOSEONXACT, CS_FALSE},
      {CS_OPT_QUOTED_IDENT, CS_TRUE}, {CS_OPT_STR_RTRUNC, CS_TRUE}, {CS_OPT_TRUNCIGNORE, CS_TRUE}};
  for (const auto& [option, value] : expected) {
    CS_INT read = -1;
    EXPECT_EQ(cts_ct_options(Block(con)->connection, CS_GET, option, &read, sizeof read, nullptr),
              CS_SUCCEED);
    EXPECT_EQ(read, value) << option;
  }
  CS_BOOL binds = CS_FALSE;
  cts_ct_con_props(Block(con)->connection, CS_GET, CS_ANSI_BINDS, &binds, sizeof binds, nullptr);
  EXPECT_EQ(binds, CS_TRUE);
  // Chained: the insert waits for the commit the disconnect makes.
  EXPECT_EQ(FirstResult(con, "insert into only_db1 values (1, 'a')"), CS_CMD_SUCCEED);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "0");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "1");
}

// Texts that do not decode, that do not fit their buffers, or a database
// name that is not one, are refused before anything is taken.
TEST_F(SybaseConnection, RefusesTextsThatDoNotDecodeOrDoNotFit) {
  struct Case {
    std::string cstr, uid, pwd;
    uint32_t flags;
    const char* item;
  };
  const std::string pwd(kAlicePassword);
  const Case cases[] = {
      {"====", Base64("alice"), Base64(pwd), 0, "CStr"},  // decodes to nothing
      {Base64(std::string(33, 's')), Base64("alice"), Base64(pwd), 0, "CStr"},
      {Base64("srv1"), Base64(std::string(31, 'u')), Base64(pwd), 0, "CUid"},
      {Base64("srv1"), Base64("alice"), Base64(std::string(31, 'p')), 0, "CPwd"},
      {Base64("srv1"), "====", Base64(pwd), 0, "CUid"},
      {std::string(33, 's'), "alice", pwd, NDS_SES_PLAINTEXT, "CStr"},
      {"srv1", std::string(31, 'u'), pwd, NDS_SES_PLAINTEXT, "CUid"},
      {"srv1", "alice", std::string(31, 'p'), NDS_SES_PLAINTEXT, "CPwd"},
      {"srv1@db;delete from only_db1", "alice", pwd, NDS_SES_PLAINTEXT, "CStr"},
      {"srv1@db2 x", "alice", pwd, NDS_SES_PLAINTEXT, "CStr"},
      {Base64("srv1@db;x"), Base64("alice"), Base64(pwd), 0, "CStr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cstr + " " + c.item);
    NDS_CONN_HDL* con = Connect(c.cstr, c.uid, c.pwd, c.flags);
    EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT);
    EXPECT_EQ(ItemOf(fb_), c.item);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EXPECT_EQ(Block(con)->connection, nullptr);
    EXPECT_EQ(seam().connections(), 0);
    Disconnect(con);
  }
}

// The longest texts taken: 32, 30 and 30 bytes, plain and decoded.
TEST_F(SybaseConnection, TakesTheLongestTextsThatFit) {
  const std::string cstr = "srv1@" + std::string(27, 'd');  // 32: no such database
  const std::string uid(30, 'u'), pwd(30, 'p');              // no such user
  for (const uint32_t flags : {uint32_t{NDS_SES_PLAINTEXT}, uint32_t{0}}) {
    const bool plain = flags != 0;
    NDS_CONN_HDL* con = Connect(plain ? cstr : Base64(cstr), plain ? "alice" : Base64("alice"),
                                plain ? std::string(kAlicePassword)
                                      : Base64(std::string(kAlicePassword)),
                                flags);
    EXPECT_EQ(rc_, NDS_RET_EDS_CONSET) << fb_.NdsTxt;
    EXPECT_EQ(ItemOf(fb_), "USE DB");
    Disconnect(con);
    con = Connect(plain ? "srv1" : Base64("srv1"), plain ? uid : Base64(uid),
                  plain ? pwd : Base64(pwd), flags);
    EXPECT_EQ(rc_, NDS_RET_EDS_CONCON) << fb_.NdsTxt;
    Disconnect(con);
  }
  EXPECT_EQ(seam().connections(), 0);
}

TEST_F(SybaseConnection, AWrongPasswordNamesTheUserOnly) {
  NDS_CONN_HDL* con = Connect("srv1", "alice", "Not-The-Password");
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  EXPECT_EQ(ItemOf(fb_), "CONNECT");
  const auto diags = SessionDiags(con);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].native, nds::standin::ct::kLoginFailed);
  EXPECT_EQ(fb_.ICode, nds::standin::ct::kLoginFailed);
  EXPECT_NE(diags[0].message.find("alice"), std::string::npos);
  EXPECT_EQ(diags[0].message.find("Not-The"), std::string::npos);
  EXPECT_EQ(diags[0].api, "srv1");
  EXPECT_EQ(seam().connections(), 0);
  Disconnect(con);
}

// A directory that cannot be read fails the connect with the client's
// code and a text that says why, as a wrong server or password does.
TEST_F(SybaseConnection, ADirectoryThatCannotBeReadIsNamedInTheAnswer) {
  const std::string empty_file = scratch_.PathOf("empty.txt");
  FILE* made = fopen(empty_file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  fclose(made);
  struct Case {
    const char* name;
    std::optional<std::string> path;  // the variable's value; none: unset
  };
  const Case cases[] = {
      {"unset", std::nullopt},
      {"set to nothing", ""},
      {"a missing file", scratch_.PathOf("no-such-directory.txt")},
      {"a folder", scratch_.PathOf("")},
      {"an empty file", empty_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path) setenv(CTS_DIRECTORY_VARIABLE, c.path->c_str(), 1);
    else unsetenv(CTS_DIRECTORY_VARIABLE);
    NDS_CONN_HDL* con = Connect("srv1");
    EXPECT_EQ(rc_, NDS_RET_EDS_CONCON) << fb_.NdsTxt;
    EXPECT_NE(fb_.ICode, 0) << fb_.NdsTxt;
    EXPECT_NE(std::string(fb_.IntTxt), "") << fb_.NdsTxt;
    EXPECT_FALSE(SessionDiags(con).empty());
    Disconnect(con);
  }
  WriteDirectory(true);
  EXPECT_EQ(seam().connections(), 0);
}

TEST_F(SybaseConnection, AMissingDatabaseFailsTheSwitch) {
  NDS_CONN_HDL* con = Connect("srv1@nodb");
  EXPECT_EQ(rc_, NDS_RET_EDS_CONSET);
  EXPECT_EQ(ItemOf(fb_), "USE DB");
  // 911 is never recorded; the aborted batch's 3621 always is.
  const auto diags = SessionDiags(con);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].native, nds::standin::ct::kBatchAborted);
  EXPECT_EQ(seam().connections(), 0);
  EXPECT_EQ(seam().commands(), 0);
  Disconnect(con);
}

// Each failing step answers its code and item, and gives back what the
// connect took.
TEST_F(SybaseConnection, AFailedConnectAnswersItsStepAndGivesBackWhatItTook) {
  struct Case {
    CtFault fault;
    const char* cstr;
    int32_t code;
    const char* item;
  };
  const Case cases[] = {
      {{"ct_con_alloc"}, "srv1", NDS_RET_EDS_CONACQ, ""},
      {{"ct_con_props", CS_USERDATA}, "srv1", NDS_RET_EDS_CONSET, "CON USERDATA"},
      {{"ct_capability"}, "srv1", NDS_RET_EDS_CONSET, "CAPABILITY NOEED"},
      {{"ct_con_props", CS_USERNAME}, "srv1", NDS_RET_EDS_CONSET, "CON USER"},
      {{"ct_con_props", CS_PASSWORD}, "srv1", NDS_RET_EDS_CONSET, "CON PASSWORD"},
      {{"ct_connect"}, "srv1", NDS_RET_EDS_CONCON, "CONNECT"},
      {{"ct_cmd_alloc"}, "srv1", NDS_RET_EDS_STMACQ, "Conn Imm->Cmd"},
      {{"ct_command"}, "srv1@db2", NDS_RET_EDS_CONSET, "USE DB"},
      {{"ct_send"}, "srv1@db2", NDS_RET_EDS_CONSET, "USE DB"},
      {{"ct_options", CS_OPT_TEXTSIZE}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_ANSINULL}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_ARITHABORT}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_CHAINXACTS}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_CURCLOSEONXACT}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_QUOTED_IDENT}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_STR_RTRUNC}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_options", CS_OPT_TRUNCIGNORE}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
      {{"ct_con_props", CS_ANSI_BINDS}, "srv1", NDS_RET_EDS_CONSET, "Set Options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.call + " " + std::to_string(c.fault.argument));
    seam().fault() = c.fault;
    NDS_CONN_HDL* con = Connect(c.cstr);
    seam().fault() = {};
    EXPECT_EQ(rc_, c.code);
    EXPECT_EQ(ItemOf(fb_), c.item);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EXPECT_EQ(Block(con)->connection, nullptr);
    EXPECT_EQ(Block(con)->command, nullptr);
    EXPECT_EQ(seam().connections(), 0);
    EXPECT_EQ(seam().commands(), 0);
    Disconnect(con);
  }
}

TEST_F(SybaseConnection, EdsSybConOptionsNamesTheTextSizeStep) {
  NDS_CONN_HDL* con = Connect("srv1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  for (const auto& [option, item] : {std::pair{CS_OPT_TEXTSIZE, "Text Size"},
                                     std::pair{CS_OPT_STR_RTRUNC, "Set Options"}}) {
    seam().fault() = {"ct_options", option};
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    EXPECT_EQ(EdsSyb_ConOptions(con->pSes, &fb), NDS_RET_EDS_CONSET);
    EXPECT_STREQ(fb.NdsWrn, item);
  }
  seam().fault() = {};
  Disconnect(con);
}

TEST_F(SybaseConnection, DisconnectCommitsClosesAndDrops) {
  NDS_CONN_HDL* con = Connect("srv1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  seam().ClearCalls();
  // A failing commit does not fail the disconnect.
  seam().fault() = {"ct_command"};
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(seam().calls().front(), "ct_command");
  EXPECT_EQ(seam().calls().back(), "ct_con_drop");
  EXPECT_EQ(seam().connections(), 0);
  EXPECT_EQ(seam().commands(), 0);
}

TEST_F(SybaseConnection, AFailingCloseOrDropKeepsTheBlock) {
  for (const auto& [call, code, item] :
       {std::tuple{"ct_close", NDS_RET_EDS_CONDIS, "CLOSE"},
        std::tuple{"ct_con_drop", NDS_RET_EDS_CONFREE, "DROP"}}) {
    SCOPED_TRACE(call);
    NDS_CONN_HDL* con = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK);
    NDS_SES_DSC* ses = con->pSes;
    const EDL_CON_DSC before = *Block(con);
    seam().fault() = {call};
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    EXPECT_EQ(Eds_Disconnect(ses, &fb, 0), code);
    EXPECT_STREQ(fb.NdsWrn, item);
    EXPECT_EQ(Block(con)->FMTID, before.FMTID);
    EXPECT_EQ(Block(con)->connection, before.connection);
    EXPECT_EQ(ses->Flags & NDS_SES_CONNECTED, 0u);
    seam().fault() = {};
    // What the client still holds goes at the end of the attachment.
    Disconnect(con);
  }
}

TEST_F(SybaseConnection, AnUnconnectedSessionsBlockIsOnlyCleared) {
  NDS_CONN_HDL* con = Connect("srv1", "alice", "wrong");
  ASSERT_NE(con, nullptr);
  seam().ClearCalls();
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(con->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_TRUE(seam().calls().empty());
  EXPECT_EQ(Block(con)->FMTID, 0u);
  Disconnect(con);
}

}  // namespace
}  // namespace nds::sybase::testing

namespace nds::sybase::testing {
namespace {

// COMMIT and ROLLBACK on the session command; a commit the server rejects
// (a deferred foreign key still unmet) is reported, not answered 0.
TEST_F(SybaseConnection, TransactionEndsReportWhatTheServerRejects) {
  NDS_CONN_HDL* con = Connect("srv1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  EXPECT_EQ(Eds_TxnCommit(con->pSes, &fb, 0), NDS_RET_OK);  // nothing open
  FirstResult(con, "insert into only_db1 values (1, 'a')");
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "0");

  FirstResult(con, "create table parent (id integer primary key)");
  FirstResult(con, "create table child (id integer, parent integer references parent (id) "
                   "deferrable initially deferred)");
  EXPECT_EQ(Eds_TxnCommit(con->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(FirstResult(con, "insert into child values (1, 99)"), CS_CMD_SUCCEED);
  fb = nds::PrivateFeedback();
  EXPECT_EQ(Eds_TxnCommit(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNC);
  EXPECT_STREQ(fb.NdsWrn, "COMMIT");
  EXPECT_GE(fb.CntEDiag, 1);
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb, 0), NDS_RET_OK);

  seam().fault() = {"ct_command"};
  fb = nds::PrivateFeedback();
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb, 0), NDS_RET_EDS_CONTXNA);
  EXPECT_STREQ(fb.NdsWrn, "ROLLBACK");
  seam().fault() = {};
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

}  // namespace
}  // namespace nds::sybase::testing
