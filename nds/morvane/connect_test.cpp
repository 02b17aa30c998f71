// Eds_Connect, Eds_Disconnect and the switch pair through the framework,
// over the stand-in client: the calls made per log mode, the texts and
// their bounds, character sets, session numbers and every failure row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/testing/morvane_fixture.h"
#include "spi/text_codecs.h"

namespace nds::morvane::testing {
namespace {

using Calls = std::vector<std::string>;

std::string Base64(std::string_view text) {
  char out[256] = {};
  const int32_t n = Spi_B64EncodeText(text.data(), static_cast<int32_t>(text.size()), out,
                                      sizeof out, 0);
  return std::string(out, n > 0 ? static_cast<std::size_t>(n) : 0);
}

class MorvaneConnectTest : public MorvaneTest {};

// Which calls each log mode gets, in order, and the block's flags.
TEST_F(MorvaneConnectTest, EachLogModeGetsItsSettingsAndClosingCommit) {
  const struct {
    const char* cstr;
    uint32_t flags;
    Calls work;
  } cases[] = {
      {"ndb@s1", 0, {}},
      {"ldb@s1", kConLogged,
       {"BeginWork", "ExecStatic(isolation)", "ExecStatic(lockmode)", "CommitWork", "BeginWork"}},
      {"adb@s1", kConLogged | kConAnsi,
       {"ExecStatic(isolation)", "ExecStatic(lockmode)", "CommitWork"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstr);
    ClientLog::Clear();
    NDS_CONN_HDL* con = Connect(c.cstr);
    ASSERT_EQ(rc_, 0) << fb_.NdsTxt << " " << ::testing::PrintToString(ClientLog::Calls());
    const EDL_CON_DSC* block = Block(con);
    EXPECT_EQ(block->FMTID, 0x21610030u);
    EXPECT_EQ(block->flags, c.flags);
    EXPECT_STREQ(block->serverName, "s1");
    EXPECT_STREQ(block->versionOwner, "morvane");
    EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EXPECT_EQ(con->pSes->Flags & NDS_SES_DBA, 0u);
    EXPECT_EQ(ClientLog::Only({"BeginWork", "CommitWork", "RollbackWork", "ExecStatic"}), c.work);
    const std::string name = block->connectionName;
    const std::string master = "ZqfM" + name.substr(4);
    const Calls order = {"Connect(sysmaster@s1," + master + ")", "SelectInto(collation)",
                         "Disconnect(" + master + ")", "Connect(" + std::string(c.cstr) + "," +
                         name + ")", "SetOption(1,0,3)", "SelectInto(owner)",
                         "SelectInto(usertype)"};
    EXPECT_EQ(ClientLog::Only({"Connect", "SelectInto", "Disconnect", "SetOption"}), order);
    // The database's locale; the client's takes the session's code set.
    EXPECT_EQ(ClientLog::Only({"PutEnv"}),
              (Calls{"PutEnv(DELIMIDENT=Y)", "PutEnv(CLIENT_LOCALE=en_US.utf8)",
                     "PutEnv(DB_LOCALE=en_US.819)", "PutEnv(CLIENT_LOCALE=en_US.utf8)",
                     "PutEnv(DB_LOCALE=en_US.819)"}));
    ClientLog::Clear();
    EXPECT_EQ(Disconnect(con), 0) << fb_.NdsTxt;
    // A logged database commits without beginning new work, then closes.
    Calls closing;
    if ((c.flags & kConLogged) != 0) closing.push_back("CommitWork");
    closing.push_back("Disconnect(" + name + ")");
    EXPECT_EQ(ClientLog::Only({"CommitWork", "BeginWork", "Disconnect"}), closing);
  }
}

// The database's locale is its collation to the first blank, or the
// default without a row; the client's locale is the collation's language
// in the session's code set, or the collation itself for a code set the
// client has no name of.
TEST_F(MorvaneConnectTest, LocalesAreTheCollationAndItsLanguageInTheSessionsCodeSet) {
  const struct {
    const char* cstr;
    const char* charset;
    const char* client;
    const char* database;
  } cases[] = {
      {"xdb@s1", "UTF-8", "en_US.utf8", "en_US.utf8"},
      {"odb@s1", "UTF-8", "en_US.utf8", "en_US.819"},  // sysdbslocale has no row for it
      {"ldb@s1", "ISO-8859-1", "en_US.819", "en_US.819"},
      {"xdb@s1", "Shift_JIS", "en_US.932", "en_US.utf8"},
      {"ldb@s1", "ibm-964", "en_US.819", "en_US.819"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cstr) + " " + c.charset);
    ClientLog::Clear();
    NDS_CONN_HDL* con = Connect(c.cstr, c.charset);
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
    const Calls puts = ClientLog::Only({"PutEnv"});
    ASSERT_EQ(puts.size(), 5u);
    EXPECT_EQ(puts[3], std::string("PutEnv(CLIENT_LOCALE=") + c.client + ")");
    EXPECT_EQ(puts[4], std::string("PutEnv(DB_LOCALE=") + c.database + ")");
    EXPECT_EQ(Disconnect(con), 0) << fb_.NdsTxt;
  }
}

// The directory's user line says who administers the database, whatever
// the user's name.
TEST_F(MorvaneConnectTest, AnAdministratorIsMarked) {
  using nds::standin::mrv::testing::kKeeperPassword;
  using nds::standin::mrv::testing::kOwnerPassword;
  const struct {
    const char* user;
    std::string password;
    bool administrator;
  } cases[] = {{"morvane", kOwnerPassword, true},
               {"keeper", kKeeperPassword, true},
               {"alice", std::string(kAlicePassword), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    NDS_CONN_HDL* con = Connect("ldb@s1", "UTF-8", c.user, c.password);
    ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
    EXPECT_EQ((con->pSes->Flags & NDS_SES_DBA) != 0, c.administrator);
    EXPECT_EQ(Disconnect(con), 0) << fb_.NdsTxt;
  }
}

TEST_F(MorvaneConnectTest, WithoutUserBothConnectsPassEmptyUserInformation) {
  NDS_CONN_HDL* con = Connect("ldb@s1", "UTF-8", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, 0) << fb_.NdsTxt;  // the operating-system user, logged in externally
  EXPECT_EQ(ClientLog::Only({"UserInfoAlloc"}), (Calls{"UserInfoAlloc(,0)", "UserInfoAlloc(,0)"}));
  EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
}

// Texts the connect refuses before any client call, and their items.
TEST_F(MorvaneConnectTest, BadTextsAreRefusedBeforeAnyClientCall) {
  const std::string k49(49, 'd');
  const struct {
    const char* what;
    std::string cstr, user, pwd;
    uint32_t flags;
    int32_t code;
    const char* item;
  } cases[] = {
      {"no @", "ldb", "alice", "pw", NDS_SES_PLAINTEXT, 202, "Missing @ DLM"},
      {"plain string over 48", std::string(40, 'd') + "@" + std::string(8, 's'), "alice", "pw",
       NDS_SES_PLAINTEXT, 17, "CStr"},
      {"plain user over 128", "ldb@s1", std::string(129, 'u'), "pw", NDS_SES_PLAINTEXT, 17, "CUid"},
      {"plain password over 18", "ldb@s1", "alice", std::string(19, 'p'), NDS_SES_PLAINTEXT, 17,
       "CPwd"},
      {"database over 18", std::string(19, 'd') + "@s1", "alice", "pw", NDS_SES_PLAINTEXT, 17,
       "CStr"},
      {"server over 18", "ldb@" + std::string(19, 's'), "alice", "pw", NDS_SES_PLAINTEXT, 17,
       "CStr"},
      {"decoded string of 49", Base64(std::string(30, 'd') + "@" + std::string(18, 's')),
       Base64("alice"), Base64("pw"), 0, 17, "CStr"},
      {"decoded user of 129", Base64("ldb@s1"), Base64(std::string(129, 'u')), Base64("pw"), 0, 17,
       "CUid"},
      {"decoded password of 19", Base64("ldb@s1"), Base64("alice"), Base64(std::string(19, 'p')),
       0, 17, "CPwd"},
      {"not Base64", "*", Base64("alice"), Base64("pw"), 0, 17, "CStr"},
  };
  for (const auto& c : cases) {
    ClientLog::Clear();
    NDS_CONN_HDL* con = Connect(c.cstr, "UTF-8", c.user, c.pwd, c.flags);
    EXPECT_EQ(rc_, c.code) << c.what;
    EXPECT_EQ(Item(fb_), c.item) << c.what;
    EXPECT_EQ(ClientLog::Only({"Connect", "UserInfoAlloc", "SelectInto"}), Calls{}) << c.what;
    if (con != nullptr) Disconnect(con);
  }
  // Base64 of a good text connects.
  NDS_CONN_HDL* con = Connect(Base64("ldb@s1"), "UTF-8", Base64("alice"),
                              Base64(std::string(kAlicePassword)), 0);
  EXPECT_EQ(rc_, 0) << fb_.NdsTxt;
  EXPECT_NE(con, nullptr);
}

// A session in another character set sends converted texts; a refusing
// conversion names the text it could not convert.
TEST_F(MorvaneConnectTest, OtherCharacterSetsConvertTheTextsAndAFailureNamesIt) {
  NDS_CONN_HDL* con = Connect("ldb@s1", "ISO-8859-1");
  ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
  Disconnect(con);
  const struct {
    int fail_at;
    const char* item;
  } cases[] = {{1, "LclDid"}, {2, "LclMst"}, {3, "LclUid"}, {4, "LclPwd"}};
  MDS_SPI_DSC* vector = hdl_->pCtl->pSpiDsc;
  const auto real = vector->Slots.Spi_Icu_Ut08ToMbds;
  static int countdown = 0;
  static decltype(vector->Slots.Spi_Icu_Ut08ToMbds) through = nullptr;
  through = real;
  vector->Slots.Spi_Icu_Ut08ToMbds = [](MDS_SPI_DSC* dsc, MDS_SPI_ICPC* req,
                                        MDS_FEEDBACK* fb) -> int32_t {
    if (--countdown == 0) {
      fb->RCode = 31;
      std::strcpy(fb->MdsTxt, "refused");
      return 31;
    }
    return through(dsc, req, fb);
  };
  for (const auto& c : cases) {
    countdown = c.fail_at;
    ClientLog::Clear();
    NDS_CONN_HDL* failed = Connect("ldb@s1", "ISO-8859-1");
    EXPECT_EQ(rc_, NDS_RET_SPI) << c.item;
    EXPECT_EQ(Item(fb_), c.item);
    EXPECT_EQ(fb_.ICode, 31);
    EXPECT_EQ(ClientLog::Count("Connect"), 0);
    if (failed != nullptr) Disconnect(failed);
  }
  vector->Slots.Spi_Icu_Ut08ToMbds = real;
}

TEST_F(MorvaneConnectTest, ConnectionNamesCarryTheSessionNumberAndStayUnique) {
  const struct {
    uint32_t number;
    const char* name;
    const char* master;
  } cases[] = {{7, "ZqfC0007", "ZqfM0007"}, {1234, "ZqfC1234", "ZqfM1234"},
               {12345, "ZqfC12345", "ZqfM12345"}};
  for (const auto& c : cases) {
    hdl_->pCtl->ConSeq = c.number - 1;
    ClientLog::Clear();
    NDS_CONN_HDL* con = Connect("ndb@s1");
    ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
    EXPECT_STREQ(Block(con)->connectionName, c.name);
    EXPECT_EQ(ClientLog::Only({"Connect"})[0], std::string("Connect(sysmaster@s1,") + c.master + ")");
    Disconnect(con);
  }
  // Two attachments number their sessions from 1 each: the second first
  // session takes the next free name.
  NDS_ATT_HDL* second = Attach();
  ASSERT_NE(second, nullptr);
  hdl_->pCtl->ConSeq = 0;
  NDS_CONN_HDL* a = Connect("ndb@s1");
  ASSERT_EQ(rc_, 0);
  NDS_CONN_HDL* b = Connect("adb@s1", "UTF-8", "alice", std::string(kAlicePassword),
                            NDS_SES_PLAINTEXT, second);
  ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
  EXPECT_STREQ(Block(a)->connectionName, "ZqfC0001");
  EXPECT_STREQ(Block(b)->connectionName, "ZqfC0002");
  // Ending the first attachment leaves the second's session working.
  Detach(hdl_);
  hdl_ = second;
  EXPECT_EQ(Command(b, "INSERT INTO t VALUES (1, 'still here')"), 0) << fb_.NdsTxt;
  EXPECT_EQ(scratch_.ReadOne("adb.sqlite", "SELECT count(*) FROM t"), "0");  // ANSI: not yet
  EXPECT_EQ(Commit(b), 0);
  EXPECT_EQ(scratch_.ReadOne("adb.sqlite", "SELECT name FROM t"), "still here");
}

// Every failing client call of the connect, with its code, item and the
// operation its diagnostics name.
TEST_F(MorvaneConnectTest, EveryFailingCallGivesItsCodeItemAndOperation) {
  const struct {
    const char* call;
    int nth;
    const char* cstr;
    int32_t code;
    const char* item;
    const char* operation;
    bool connected;
  } cases[] = {
      {"Connect", 1, "ldb@s1", 1007, "sysmaster", "Connect", false},
      {"SelectInto", 1, "ldb@s1", 1006, "dbs_collate", "Select Into", false},
      {"Connect", 2, "ldb@s1", 1007, "CONNECT", "Connect", false},
      {"BeginWork", 1, "ldb@s1", 1005, "BEGIN_WORK", "Begin Work", true},
      {"ExecStatic", 1, "ldb@s1", 1005, "TXN-ISOLATE-RCOMMIT", "Set Isolation", true},
      {"ExecStatic", 2, "adb@s1", 1005, "LOCKMODE", "Set Lock Mode", true},
      {"SelectInto", 2, "ndb@s1", 1006, "VERSION", "Select Into", true},
      {"SelectInto", 3, "ndb@s1", 1006, "USERAUTH", "Select Into", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ClientLog::Clear();
    ClientLog::FailAt(c.call, c.nth);
    NDS_CONN_HDL* con = Connect(c.cstr);
    EXPECT_EQ(rc_, c.code);
    EXPECT_EQ(Item(fb_), c.item);
    ASSERT_NE(con, nullptr);
    const EDS_DIAG_REC* first = First(con->pSes->Diag);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->pApiName, c.operation);
    EXPECT_LT(first->NtvErr, 0);
    EXPECT_EQ((con->pSes->Flags & NDS_SES_CONNECTED) != 0, c.connected);
    if (std::string_view(c.item) == "dbs_collate") {
      // The master connection is closed by name after the collection.
      const Calls closes = ClientLog::Only({"Disconnect"});
      ASSERT_EQ(closes.size(), 1u);
      EXPECT_EQ(closes[0].substr(0, 15), "Disconnect(ZqfM");
    }
    Disconnect(con);
  }
  // Nothing of the failed connects is left in the client: a new session
  // under the first name connects.
  hdl_->pCtl->ConSeq = 0;
  Connect("ndb@s1");
  EXPECT_EQ(rc_, 0) << fb_.NdsTxt;
}

}  // namespace
}  // namespace nds::morvane::testing
