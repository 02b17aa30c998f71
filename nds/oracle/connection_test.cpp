// The Oracle back end's environments, connect and disconnect on the OCI
// stand-in, and their failures through the import-table seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/framework/eds_contract.h"
#include "nds/oracle/testing/oci_seam.h"
#include "nds/oracle/testing/oracle_fixture.h"

namespace nds::oracle::testing {
namespace {

class OracleConnection : public OracleTest {};

// Each distinct character set takes the next table entry, and the repeated ISO-8859-1 case reuses
// entry 2 instead of creating another one; no case disconnects, so every connection stays open.
TEST_F(OracleConnection, EachCharacterSetTakesItsOwnEnvironment) {
  struct Case {
    const char* charset;
    int entry;
    int32_t csid;
    const char* native;
  };
  constexpr Case kCases[] = {{"UTF-8", 0, 873, "AL32UTF8"},
                             {"UTF-16BE", 1, 1000, "AL16UTF16"},
                             {"ISO-8859-1", 2, 31, "WE8ISO8859P1"},
                             {"Shift_JIS", 3, 832, "JA16SJIS"},
                             {"ISO-8859-1", 2, 31, "WE8ISO8859P1"}};
  for (const Case& c : kCases) {
    NDS_CONN_HDL* con = Connect("srv1", c.charset);
    // The message carries the set's name and both feedback texts, so a failing case shows which
    // set failed and why.
    ASSERT_EQ(rc_, NDS_RET_OK) << c.charset << " " << fb_.NdsTxt << " " << fb_.IntTxt;
    EDL_CON_DSC* block = Block(con);
    EXPECT_EQ(block->FMTID, 0x21310034u);
    EXPECT_EQ(block->prefetchRows, 131072u);
    EXPECT_EQ(block->environment, Entry(c.entry)) << c.charset;
    EXPECT_EQ(con->pCharset->NativeCsid, c.csid);
    EXPECT_STREQ(con->pCharset->NativeName, c.native);
    EXPECT_EQ(con->pCharset->FamilyFlags & SPI_ICU_NATIVE_FILLED, SPI_ICU_NATIVE_FILLED);
    EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EXPECT_NE(block->timeZone, nullptr);
    EXPECT_NE(block->emptyLob, nullptr);
  }
  // The table holds sixteen entries, and only four were created because the fifth case found
  // ISO-8859-1 already present in entry 2.
  EXPECT_EQ(GlobalOf(hdl_->pCtl)->FMTID, 0x13310014u);
  EXPECT_EQ(GlobalOf(hdl_->pCtl)->capacity, 16u);
  EXPECT_EQ(GlobalOf(hdl_->pCtl)->created, 4u);
  EXPECT_EQ(Entry(0)->useCount, 2);  // the attachments' 1 and one connection
  EXPECT_EQ(Entry(2)->useCount, 2);
}

// Entries 0 and 1 plus fourteen new sets fill all sixteen entries, so a seventeenth set answers
// NDS_RET_EDLMAXENV, while a set already in the table (KOI8-R) still connects.
TEST_F(OracleConnection, ASeventeenthCharacterSetFindsNoEnvironment) {
  // Entries 0 and 1 serve UTF-8 and UTF-16BE; fourteen more fill the table.
  constexpr const char* kSets[] = {"ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",  "ISO-8859-7",
                                   "ISO-8859-9",   "ISO-8859-15",  "windows-1250", "windows-1251",
                                   "windows-1253", "windows-1254", "windows-1252", "KOI8-R",
                                   "EUC-JP",       "Shift_JIS"};
  for (const char* set : kSets) {
    Connect("srv1", set);
    ASSERT_EQ(rc_, NDS_RET_OK) << set << " " << fb_.NdsTxt;
  }
  // Connect returns a handle even when it fails, and disconnecting that handle still answers OK.
  EXPECT_EQ(Disconnect(Connect("srv1", "EUC-KR")), NDS_RET_OK);
  EXPECT_EQ(rc_, NDS_RET_EDLMAXENV);
  EXPECT_EQ(ItemOf(fb_), "EDL ORA ENV");
  Connect("srv1", "KOI8-R");
  EXPECT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
}

// A set the client cannot name, or a name lookup forced to fail once, leaves entry 2 empty again,
// so a later ISO-8859-1 connect takes the entry with a single use.
TEST_F(OracleConnection, ACharacterSetTheClientCannotNameFailsAndFreesItsEntry) {
  EXPECT_EQ(Disconnect(Connect("srv1", "IBM037")), NDS_RET_OK);
  EXPECT_EQ(rc_, NDS_RET_EDLCSET) << fb_.NdsTxt;
  EXPECT_EQ(Entry(2)->charset, nullptr);
  {
    OciSeam seam;
    // Only the first kNameToId call fails, and only within this seam's block; the connect outside
    // the block succeeds.
    seam.FailNth(OciCall::kNameToId, 1);
    EXPECT_EQ(Disconnect(Connect("srv1", "ISO-8859-1")), NDS_RET_OK);
    EXPECT_EQ(rc_, NDS_RET_EDLCSID);
    EXPECT_EQ(Entry(2)->charset, nullptr);
  }
  Connect("srv1", "ISO-8859-1");
  EXPECT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Entry(2)->useCount, 1);
}

// When creating the environment or allocating its error handle fails, the half-made entry is
// emptied with no live handles, and the same set connects on the next try.
TEST_F(OracleConnection, ANewSetWhoseEnvironmentFailsConnectsOnTheNextTry) {
  struct Case {
    OciCall call;
    const char* item;
    const char* charset;
    int entry;
  };
  constexpr Case kCases[] = {{OciCall::kEnvNlsCreate, "OCI ENV Hdl", "windows-1252", 2},
                             {OciCall::kHandleAlloc, "ENV ERR Hdl", "KOI8-R", 3}};
  for (const Case& c : kCases) {
    {
      OciSeam seam;
      seam.FailNth(c.call, 1);
      EXPECT_EQ(Disconnect(Connect("srv1", c.charset)), NDS_RET_OK);
      EXPECT_EQ(rc_, NDS_RET_EDS_ENVACQ);
      EXPECT_EQ(ItemOf(fb_), c.item);
      EXPECT_EQ(Entry(c.entry)->charset, nullptr) << c.item;
      EXPECT_EQ(seam.live(), 0) << c.item;
    }
    NDS_CONN_HDL* con = Connect("srv1", c.charset);
    ASSERT_EQ(rc_, NDS_RET_OK) << c.item << " " << fb_.NdsTxt;
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
}

// An empty user and password with NDS_SES_NOUSER connect by external credentials, but only while
// the directory allows it. After the rewrite with StandardDirectory(false), the same connect
// answers NDS_RET_EDS_CONCON with 1017, the wrong-password refusal.
TEST_F(OracleConnection, ExternalCredentialsConnectWithoutUserOrPassword) {
  NDS_CONN_HDL* con = Connect("srv1", "UTF-8", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // The directory's entry must allow them.
  scratch_.WriteDirectory(StandinScratch::StandardDirectory(false), OCS_DIRECTORY_VARIABLE);
  EXPECT_EQ(Disconnect(Connect("srv1", "UTF-8", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER)),
            NDS_RET_OK);
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  EXPECT_EQ(fb_.ICode, 1017);
}

// A wrong password fails at OCISessionBegin and an unknown alias fails at OCIServerAttach. Each
// failure leaves exactly one diagnostic, holding the native code, the failing API, the text
// OCI_ERROR and the ORA message.
TEST_F(OracleConnection, RefusalsOfTheClientAnswerWithTheirStepAndNativeCode) {
  struct Case {
    const char* alias;
    const char* password;
    int32_t rc;
    int32_t native;
    const char* api;
  };
  const std::string good(kAlicePassword);
  const Case kCases[] = {{"srv1", "not-it", NDS_RET_EDS_CONCON, 1017, "OCISessionBegin"},
                         {"nowhere", good.c_str(), NDS_RET_EDS_CONACQ, 12154, "OCIServerAttach"}};
  for (const Case& c : kCases) {
    OciSeam seam;
    NDS_CONN_HDL* con = Connect(c.alias, "UTF-8", "alice", c.password);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(rc_, c.rc) << c.alias;
    EXPECT_EQ(fb_.ICode, c.native) << c.alias;
    const auto diags = SessionDiags(con->pSes);
    ASSERT_EQ(diags.size(), 1u) << c.alias;
    EXPECT_EQ(diags[0]->NtvErr, c.native);
    EXPECT_EQ(std::string(diags[0]->pApiName, diags[0]->ApiLen), c.api);
    EXPECT_EQ(std::string(diags[0]->pSupText, diags[0]->SupLen), "OCI_ERROR");
    // Worked example: 1017 plus 100000 gives 101017, and its substring from index 1 is 01017, so
    // the first ten characters must read ORA-01017: (12154 likewise gives ORA-12154:).
    EXPECT_EQ(std::string(diags[0]->pMsgText, 10), "ORA-" + std::to_string(100000 + c.native).substr(1) + ":");
    // No handle stays live, and entry 0 is back to the attachments' single use, so the failed
    // connect gave its use back.
    EXPECT_EQ(seam.live(), 0) << c.alias;
    EXPECT_EQ(Entry(0)->useCount, 1) << c.alias;
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
}

// Each case forces one OCI call of the connect to fail. Every failure must leave no live handle,
// no extra use of entry 0, no connected flag and no session in the block. Cases with an empty item
// expect the feedback to carry no item text.
TEST_F(OracleConnection, EveryFailingStepGivesBackWhatTheConnectTook) {
  struct Case {
    OciCall call;
    int nth;
    int32_t rc;
    const char* item;
  };
  constexpr Case kCases[] = {
      {OciCall::kHandleAlloc, 1, NDS_RET_EDS_CONACQ, "SES ERR Hdl"},
      {OciCall::kHandleAlloc, 2, NDS_RET_EDS_CONACQ, "SRV Hdl"},
      {OciCall::kHandleAlloc, 3, NDS_RET_EDS_CONACQ, "SVC Hdl"},
      {OciCall::kHandleAlloc, 4, NDS_RET_EDS_CONACQ, "SES Hdl"},
      {OciCall::kServerAttach, 1, NDS_RET_EDS_CONACQ, ""},
      {OciCall::kAttrSet, 1, NDS_RET_EDS_CONSET, ""},
      {OciCall::kAttrSet, 2, NDS_RET_EDS_CONSET, ""},
      {OciCall::kAttrSet, 3, NDS_RET_EDS_CONSET, ""},
      {OciCall::kSessionBegin, 1, NDS_RET_EDS_CONCON, ""},
      {OciCall::kAttrSet, 4, NDS_RET_EDS_CONSET, ""},
      {OciCall::kDescriptorAlloc, 1, NDS_RET_EDS_CONACQ, "SES Empty LOB"},
      {OciCall::kAttrSet, 5, NDS_RET_EDS_CONSET, "Set LOB Empty"},
      {OciCall::kDescriptorAlloc, 2, NDS_RET_EDS_CONACQ, "SES TZ"},
      {OciCall::kHandleAlloc, 5, NDS_RET_EDS_CONACQ, "Temp Stmt"},
      {OciCall::kHandleAlloc, 6, NDS_RET_EDS_CONACQ, "Temp Err"},
      {OciCall::kStmtPrepare, 1, NDS_RET_EDS_STMEXEC, "SQL Prep"},
      {OciCall::kDefineByPos, 1, NDS_RET_EDS_STMEXEC, "Temp Define"},
      {OciCall::kStmtExecute, 1, NDS_RET_EDS_STMEXEC, "SQL Exec"},
      {OciCall::kIntervalFromTz, 1, NDS_RET_EDS_STMEXEC, "Itv TZone"},
  };
  for (const Case& c : kCases) {
    OciSeam seam;
    // nth counts calls of that kind, so kHandleAlloc 5 is the fifth handle allocation, which the
    // table names Temp Stmt.
    seam.FailNth(c.call, c.nth);
    NDS_CONN_HDL* con = Connect();
    ASSERT_NE(con, nullptr) << c.item << " " << c.nth;
    EXPECT_EQ(rc_, c.rc) << c.item << " " << c.nth;
    EXPECT_EQ(ItemOf(fb_), c.item) << c.nth;
    EXPECT_EQ(seam.live(), 0) << c.item << " " << c.nth;
    EXPECT_EQ(Entry(0)->useCount, 1) << c.item << " " << c.nth;
    EXPECT_EQ(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
    EXPECT_EQ(Block(con)->session, nullptr);
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
  // Nothing was left behind: a connect now succeeds and its disconnect
  // frees every handle.
  OciSeam seam;
  NDS_CONN_HDL* con = Connect();
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(seam.live(), 0);
}

// A connect string, user and password of 128, 31 and 31 bytes are refused with NDS_RET_IVL_CTLTXT,
// and the item names the field that failed.
TEST_F(OracleConnection, PlainTextsLongerThanTheirBuffersAreRefused) {
  struct Case {
    std::string cstr, user, pwd;
    const char* item;
  };
  const std::string pwd(kAlicePassword);
  const Case kCases[] = {{std::string(128, 's'), "alice", pwd, "CStr"},
                         {"srv1", std::string(31, 'u'), pwd, "CUid"},
                         {"srv1", "alice", std::string(31, 'p'), "CPwd"}};
  for (const Case& c : kCases) {
    NDS_CONN_HDL* con = Connect(c.cstr, "UTF-8", c.user, c.pwd);
    EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT) << c.item;
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
  // One byte shorter each is taken, and then refused by the client.
  NDS_CONN_HDL* con =
      Connect(std::string(127, 's'), "UTF-8", std::string(30, 'u'), std::string(30, 'p'));
  EXPECT_EQ(rc_, NDS_RET_EDS_CONACQ);
  EXPECT_EQ(fb_.ICode, 12154);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // With a known alias, the 30-byte user and password get as far as session begin and are refused
  // there.
  con = Connect("srv1", "UTF-8", std::string(30, 'u'), std::string(30, 'p'));
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(OracleConnection, Base64TextsAreDecodedAndBadOnesRefused) {
  // "srv1", "alice", kAlicePassword ("Wonder-Land-9").
  NDS_CONN_HDL* con = Connect("c3J2MQ==", "UTF-8", "YWxpY2U=", "V29uZGVyLUxhbmQtOQ==", 0);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // A connect string that does not decode is refused with item CStr.
  EXPECT_EQ(Disconnect(Connect("!!!!", "UTF-8", "YWxpY2U=", "V29uZGVyLUxhbmQtOQ==", 0)), NDS_RET_OK);
  EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT);
  EXPECT_EQ(ItemOf(fb_), "CStr");
}

// Disconnect commits the open update, as the changed name shows, and frees the connection's
// handles. The environment made for ISO-8859-1 stays in entry 2 with no users.
TEST_F(OracleConnection, DisconnectCommitsAndFreesEverythingButTheEnvironment) {
  OciSeam seam;
  NDS_CONN_HDL* con = Connect("srv1", "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(RunOnSession(con, "UPDATE T SET name = 'uno' WHERE id = 1"), OCI_SUCCESS);
  EXPECT_EQ(NameOf(1), "one");
  EDL_ENV* entry = Block(con)->environment;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(NameOf(1), "uno");
  // Only the new environment's own error handle stays, with it.
  EXPECT_EQ(seam.live(), 1);
  EXPECT_EQ(entry, Entry(2));
  EXPECT_EQ(entry->useCount, 0);
  EXPECT_NE(entry->environment, nullptr);
}

TEST_F(OracleConnection, AFailedCommitAtDisconnectLeavesItsDiagnosticsAndStillFrees) {
  OciSeam seam;
  NDS_CONN_HDL* con = Connect();
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_SES_DSC* ses = con->pSes;
  // The third argument is the code the failing call returns, which reappears as the diagnostic's
  // native error.
  seam.FailNth(OciCall::kTransCommit, 1, OCI_INVALID_HANDLE);
  NDS_FEEDBACK fb = PrivateFeedback();
  // Called directly with private feedback, so the commit failure is reported only as a diagnostic
  // while the answer stays OK.
  EXPECT_EQ(Eds_Disconnect(ses, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(fb.RCode, NDS_RET_OK);
  const auto diags = SessionDiags(ses);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0]->NtvErr, OCI_INVALID_HANDLE);
  EXPECT_EQ(std::string(diags[0]->pApiName, diags[0]->ApiLen), "OCITransCommit");
  EXPECT_EQ(seam.live(), 0);
  // The zeroed FMTID shows that the block was reset even though the commit failed.
  EXPECT_EQ(Block(con)->FMTID, 0u);
  // The framework's own disconnect finds a session no longer connected.
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

// A second attachment connects on the same ISO-8859-1 entry, then disconnects and detaches. The
// first attachment's connection must still update and commit afterwards.
TEST_F(OracleConnection, AnotherAttachmentsEndLeavesLiveConnectionsWorking) {
  NDS_ATT_HDL* other = Attach();
  ASSERT_NE(other, nullptr);
  NDS_CONN_HDL* mine = Connect("srv1", "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_CONN_HDL* theirs = Connect("srv1", "ISO-8859-1", "alice", kAlicePassword,
                                 NDS_SES_PLAINTEXT, other);
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(Disconnect(theirs), NDS_RET_OK);
  Detach(other);
  // Entry 0 still serves; entry 2 is used by this attachment's connection.
  EXPECT_NE(Entry(0)->environment, nullptr);
  // Only this attachment's connection still uses entry 2, so its count is 1.
  EXPECT_EQ(Entry(2)->useCount, 1);
  ASSERT_EQ(RunOnSession(mine, "UPDATE T SET name = 'uno' WHERE id = 1"), OCI_SUCCESS);
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_TxnCommit(mine->pSes, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(NameOf(1), "uno");
  EXPECT_EQ(Disconnect(mine), NDS_RET_OK);
  // A second Eds_Init created nothing again.
  EXPECT_EQ(GlobalOf(hdl_->pCtl)->created, 3u);
}

// A detach that is not the last keeps entry 0 but frees entry 2, which no connection uses. The
// last detach empties every entry of the table.
TEST_F(OracleConnection, TheLastAttachmentFreesEveryEnvironment) {
  NDS_CONN_HDL* con = Connect("srv1", "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  NDS_ATT_HDL* other = Attach();
  Detach(other);
  EXPECT_NE(Entry(0)->environment, nullptr);
  EXPECT_EQ(Entry(2)->charset, nullptr);  // no connection used it
  Detach(hdl_);
  for (int index = 0; index < kEnvironmentCapacity; ++index) {
    EXPECT_EQ(Entry(index)->charset, nullptr) << index;
    EXPECT_EQ(Entry(index)->environment, nullptr) << index;
  }
}

// Replacing the -05:00 setting with a region name makes the time-zone interval conversion fail.
// Its diagnostic, 1857 from OCIITVDSFTZONE, is read from the temporary error handle before the
// temporaries are freed.
TEST_F(OracleConnection, ATimeZoneTheClientCannotReadIsReportedFromItsOwnErrorHandle) {
  std::string directory = StandinScratch::StandardDirectory();
  const std::string zone = "setting time_zone -05:00";
  directory.replace(directory.find(zone), zone.size(), "setting time_zone Europe/Paris");
  scratch_.WriteDirectory(directory, OCS_DIRECTORY_VARIABLE);
  OciSeam seam;
  NDS_CONN_HDL* con = Connect();
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(rc_, NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(ItemOf(fb_), "Itv TZone");
  // The record of the failing call sits on the temporary error handle.
  const auto diags = SessionDiags(con->pSes);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0]->NtvErr, 1857);
  EXPECT_EQ(std::string(diags[0]->pApiName, diags[0]->ApiLen), "OCIITVDSFTZONE");
  EXPECT_EQ(seam.live(), 0);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

// Under ISO-8859-1, a euro sign in the connect string, user or password cannot be converted. The
// connect then answers NDS_RET_SPI, names the local field, sets a non-zero internal code and holds
// no handle.
TEST_F(OracleConnection, ATextTheSessionCharacterSetCannotHoldIsRefused) {
  struct Case {
    std::string cstr, user, pwd;
    const char* item;
  };
  const std::string euro = "\xE2\x82\xAC";  // not in ISO-8859-1
  const std::string pwd(kAlicePassword);
  const Case kCases[] = {{"srv" + euro, "alice", pwd, "LclDsn"},
                         {"srv1", "alice" + euro, pwd, "LclUid"},
                         {"srv1", "alice", pwd + euro, "LclPwd"}};
  for (const Case& c : kCases) {
    OciSeam seam;
    NDS_CONN_HDL* con = Connect(c.cstr, "ISO-8859-1", c.user, c.pwd);
    EXPECT_EQ(rc_, NDS_RET_SPI) << c.item;
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_NE(fb_.ICode, 0) << c.item;
    EXPECT_EQ(seam.live(), 0);
    EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  }
}

}  // namespace
}  // namespace nds::oracle::testing
