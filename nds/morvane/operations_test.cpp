// The switch pair, the disconnect, transactions and immediate commands
// through the framework, over the stand-in: the calls each makes per log
// mode, and what their failures answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nds/framework/nds_return_codes.h"
#include "nds/framework/token_pool.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/testing/morvane_fixture.h"

namespace nds::morvane::testing {
namespace {

using Calls = std::vector<std::string>;

class MorvaneOperationsTest : public MorvaneTest {
 protected:
  std::string Name(NDS_CONN_HDL* con) { return Block(con)->connectionName; }
  std::string Read(const char* file, const char* sql) { return scratch_.ReadOne(file, sql); }
};

TEST_F(MorvaneOperationsTest, TheSwitchCallsTheClientOnlyWhenItMust) {
  NDS_CONN_HDL* con = Connect("ldb@s1");
  ASSERT_EQ(rc_, 0);
  NDS_SES_DSC* ses = con->pSes;
  ClientLog::Clear();
  NDS_FEEDBACK fb = PrivateFeedback();
  // Left current by the connect's closing commit? It ended dormant.
  EXPECT_EQ(EdsZqf_ConCurrent(ses, &fb, 0), 0);
  EXPECT_EQ(ClientLog::Calls(), (Calls{"CurrentConnName", "SetConnection(" + Name(con) + ",0)"}));
  ClientLog::Clear();
  EXPECT_EQ(EdsZqf_ConCurrent(ses, &fb, 0), 0);  // already current
  EXPECT_EQ(ClientLog::Calls(), Calls{"CurrentConnName"});
  EXPECT_EQ(EdsZqf_ConDormant(ses, &fb, 0), 0);

  // An unconnected session: no client call at all.
  NDS_SES_DSC unconnected{};
  ClientLog::Clear();
  EXPECT_EQ(EdsZqf_ConCurrent(&unconnected, &fb, 0), 0);
  EXPECT_EQ(EdsZqf_ConDormant(&unconnected, &fb, 0), 0);
  EXPECT_EQ(ClientLog::Calls(), Calls{});
}

TEST_F(MorvaneOperationsTest, ABusyConnectionIsAskedAgainThenGivenUp) {
  NDS_CONN_HDL* con = Connect("ndb@s1");  // left current: no closing commit
  ASSERT_EQ(rc_, 0);
  NDS_FEEDBACK fb = PrivateFeedback();
  EdsZqf_ConDormant(con->pSes, &fb, 0);
  ClientLog::Clear();
  ClientLog::BusyFor(2);
  EXPECT_EQ(EdsZqf_ConCurrent(con->pSes, &fb, 0), 0);
  EXPECT_EQ(ClientLog::Count("SetConnection"), 3);
  EdsZqf_ConDormant(con->pSes, &fb, 0);

  ClientLog::Clear();
  ClientLog::BusyFor(-1);
  EXPECT_EQ(EdsZqf_ConCurrent(con->pSes, &fb, 0), NDS_RET_EDS_CONSET);
  EXPECT_STREQ(fb.NdsWrn, "CONN-CURR");
  EXPECT_EQ(ClientLog::Count("SetConnection"), 51);
  ClientLog::BusyFor(0);
}

// Commit and abort per log mode: the calls and what a reader past the
// client sees.
TEST_F(MorvaneOperationsTest, CommitAndAbortFollowTheLogMode) {
  const struct {
    const char* cstr;
    const char* file;
    Calls commit;
    Calls abort;
    const char* kept_after_abort;
  } cases[] = {
      {"ndb@s1", "ndb.sqlite", {}, {}, "1"},
      {"ldb@s1", "ldb.sqlite", {"CommitWork", "BeginWork"}, {"RollbackWork", "BeginWork"}, "1"},
      {"adb@s1", "adb.sqlite", {"CommitWork"}, {"RollbackWork"}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstr);
    NDS_CONN_HDL* con = Connect(c.cstr);
    ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
    ASSERT_EQ(Command(con, "INSERT INTO t VALUES (1, 'kept')"), 0) << fb_.NdsTxt;
    ClientLog::Clear();
    EXPECT_EQ(Commit(con), 0) << fb_.NdsTxt;
    EXPECT_EQ(ClientLog::Only({"CommitWork", "RollbackWork", "BeginWork"}), c.commit);
    EXPECT_EQ(Read(c.file, "SELECT count(*) FROM t"), "1");
    ASSERT_EQ(Command(con, "INSERT INTO t VALUES (2, 'undone')"), 0) << fb_.NdsTxt;
    ClientLog::Clear();
    EXPECT_EQ(Abort(con), 0) << fb_.NdsTxt;
    EXPECT_EQ(ClientLog::Only({"CommitWork", "RollbackWork", "BeginWork"}), c.abort);
    // Without a log the second row stood alone and stays.
    EXPECT_EQ(Read(c.file, "SELECT count(*) FROM t"),
              std::string(c.commit.empty() ? "2" : c.kept_after_abort));
    Disconnect(con);
  }
}

TEST_F(MorvaneOperationsTest, FailedTransactionCallsAnswerTheirCodesAndItems) {
  const struct {
    bool commit;
    const char* call;
    int32_t code;
    const char* item;
    const char* operation;
  } cases[] = {
      {true, "CommitWork", 1009, "COMMIT", "Commit"},
      {true, "BeginWork", 1009, "BEGIN WORK COMMIT", "Begin Work"},
      {false, "RollbackWork", 1010, "ROLLBACK", "Rollback"},
      {false, "BeginWork", 1010, "BEGIN WORK AFTER ROLLBACK", "Begin Work"},
  };
  for (const auto& c : cases) {
    NDS_CONN_HDL* con = Connect("ldb@s1");
    ASSERT_EQ(rc_, 0);
    ClientLog::Clear();
    ClientLog::FailAt(c.call);
    EXPECT_EQ(c.commit ? Commit(con) : Abort(con), c.code) << c.item;
    EXPECT_EQ(Item(fb_), c.item);
    const EDS_DIAG_REC* first = First(con->pSes->Diag);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->pApiName, c.operation);
    // The connection still goes dormant.
    EXPECT_EQ(ClientLog::Only({"SetConnection"}).back(), "SetConnection(" + Name(con) + ",1)");
    Disconnect(con);
  }
}

TEST_F(MorvaneOperationsTest, ACommandReportsItsRowsOrNoRowOrItsFailure) {
  NDS_CONN_HDL* con = Connect("ndb@s1");
  ASSERT_EQ(rc_, 0);
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, 'a'), (2, 'b')"), 0) << fb_.NdsTxt;
  EXPECT_EQ(fb_.ICode, 2);
  EXPECT_EQ(fb_.SmtField1, 2);

  NDS_TOKEN tok = 0;
  EXPECT_EQ(Command(con, "DELETE FROM t WHERE id = 9", &tok), 0);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(fb_.ICode, 0);  // not set

  tok = 0;
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, 'again')", &tok), NDS_RET_EDS_STMEXEC);
  ASSERT_NE(tok, 0u);
  NDS_FEEDBACK fb = PrivateFeedback();
  SES_TOK_ELE* element = nullptr;
  ASSERT_EQ(Nds_Tok_Resolve(con->pSes, tok, -1, &element, &fb,
                            NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN),
            0);
  const EDS_DIAG_REC* first = First(element->Diag);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->pApiName, "Execute Immediate");
  EXPECT_EQ(first->NtvErr, -2239);
  EXPECT_EQ(element->Diag.Count, 2);  // the duplicate and its inner exception
  EXPECT_EQ(first->RawLen, 0);        // UTF-8: the text is the caller's own
  auto* stm = static_cast<SES_STM_DSC*>(element->pDsc);
  EXPECT_EQ(stm->pDiagText, nullptr);
  EXPECT_EQ(reinterpret_cast<const EDL_STM_DSC*>(stm->EdlStm)->FMTID, kStmId);
  fb = PrivateFeedback();
  ClientLog::Clear();
  EXPECT_EQ(con->Slots.Nds_CmdFree(con, tok, &fb, 0), 0);
  EXPECT_EQ(ClientLog::Calls(), Calls{});  // no client call, no switch
}

TEST_F(MorvaneOperationsTest, AConvertedCommandTextGoesWithItsDiagnostics) {
  NDS_CONN_HDL* con = Connect("ndb@s1", "ISO-8859-1");
  ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, 'caf\xC3\xA9')"), 0) << fb_.NdsTxt;
  EXPECT_EQ(Read("ndb.sqlite", "SELECT hex(name) FROM t"), "636166C3A9");
  NDS_TOKEN tok = 0;
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, 'caf\xC3\xA9')", &tok), NDS_RET_EDS_STMEXEC);
  NDS_FEEDBACK fb = PrivateFeedback();
  SES_TOK_ELE* element = nullptr;
  ASSERT_EQ(Nds_Tok_Resolve(con->pSes, tok, -1, &element, &fb,
                            NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN),
            0);
  const EDS_DIAG_REC* first = First(element->Diag);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->RawLen, 0);
  EXPECT_EQ(std::string(first->pRawText, strnlen(first->pRawText, first->RawLen)),
            "INSERT INTO t VALUES (1, 'caf\xE9')");
  EXPECT_EQ(static_cast<SES_STM_DSC*>(element->pDsc)->pDiagText, nullptr);  // cleared after
}

TEST_F(MorvaneOperationsTest, ACommandTextThatCannotBeConvertedSendsNothing) {
  NDS_CONN_HDL* con = Connect("ldb@s1", "ISO-8859-1");
  ASSERT_EQ(rc_, 0) << fb_.NdsTxt;
  ClientLog::Clear();
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, '\xE2\x82\xAC')"), NDS_RET_SPI);  // a euro sign
  EXPECT_EQ(Item(fb_), "pUText");
  EXPECT_EQ(ClientLog::Count("ExecuteImmediate"), 0);
  EXPECT_EQ(ClientLog::Only({"SetConnection"}).back(), "SetConnection(" + Name(con) + ",1)");
}

TEST_F(MorvaneOperationsTest, AFailedSwitchEndsTheCommandAndStillGoesDormant) {
  NDS_CONN_HDL* con = Connect("ldb@s1");  // left dormant by the closing commit
  ASSERT_EQ(rc_, 0);
  ClientLog::Clear();
  ClientLog::BusyFor(-1);
  EXPECT_EQ(Command(con, "INSERT INTO t VALUES (1, 'a')"), NDS_RET_EDS_CONSET);
  EXPECT_EQ(ClientLog::Count("ExecuteImmediate"), 0);
  EXPECT_EQ(ClientLog::Only({"SetConnection"}).back(), "SetConnection(" + Name(con) + ",1)");
  ClientLog::BusyFor(0);
}

TEST_F(MorvaneOperationsTest, AFailedDisconnectKeepsTheBlock) {
  NDS_CONN_HDL* con = Connect("ldb@s1");
  ASSERT_EQ(rc_, 0);
  NDS_SES_DSC* ses = con->pSes;
  const std::string name = Name(con);
  ClientLog::FailAt("Disconnect");
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_Disconnect(ses, &fb, 0), NDS_RET_EDS_CONDIS);
  EXPECT_STREQ(fb.NdsWrn, "DISCONNECT");
  EXPECT_EQ(Block(con)->FMTID, kConId);
  EXPECT_EQ(std::string(Block(con)->connectionName), name);
  ASSERT_NE(First(ses->Diag), nullptr);
  EXPECT_STREQ(First(ses->Diag)->pApiName, "Disconnect");
  // The session is no longer marked connected: the framework frees it
  // without another disconnect, and the attachment's end closes the rest.
  EXPECT_EQ(ses->Flags & NDS_SES_CONNECTED, 0u);
  Disconnect(con);
}

// The framework frees the session whatever the disconnect answers: a
// failed switch still closes the connection by name.
TEST_F(MorvaneOperationsTest, AFailedSwitchStillDisconnects) {
  NDS_CONN_HDL* con = Connect("ldb@s1");
  ASSERT_EQ(rc_, 0);
  ASSERT_EQ(Command(con, "INSERT INTO t VALUES (1, 'open work')"), 0);
  const std::string name = Name(con);
  ClientLog::Clear();
  ClientLog::BusyFor(-1);
  EXPECT_EQ(Disconnect(con), NDS_RET_EDS_CONSET);
  ClientLog::BusyFor(0);
  EXPECT_EQ(ClientLog::Only({"Disconnect"}), Calls{"Disconnect(" + name + ")"});
  Mrvc_SetConnection(0, name.c_str(), MRVC_MAKE_CURRENT);
  EXPECT_EQ(*Mrvc_SqlcodeAddr(), -1803);  // gone from the client
  // Its open transaction went with it: the file is free for others.
  NDS_CONN_HDL* other = Connect("ldb@s1");
  ASSERT_EQ(rc_, 0);
  EXPECT_EQ(Command(other, "INSERT INTO t VALUES (2, 'x')"), 0) << fb_.NdsTxt;
  EXPECT_EQ(Commit(other), 0);
  EXPECT_EQ(Read("ldb.sqlite", "SELECT group_concat(id) FROM t"), "2");
}

// An operation runs only while no other operation of the library does:
// it waits for the library's lock from its switch to its switch back.
TEST_F(MorvaneOperationsTest, AnOperationWaitsForTheLibraryLock) {
  NDS_CONN_HDL* con = Connect("ndb@s1");
  ASSERT_EQ(rc_, 0);
  std::unique_lock held(LibraryLock());
  int32_t answer = -1;
  std::thread command([&] {
    NDS_FEEDBACK fb = PrivateFeedback();
    NDS_TOKEN tok = 0;
    const std::string text = "INSERT INTO t VALUES (1, 'after')";
    answer = con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(text.size()), text.c_str(),
                                       &tok, &fb, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Read("ndb.sqlite", "SELECT count(*) FROM t"), "0");
  held.unlock();
  command.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(Read("ndb.sqlite", "SELECT count(*) FROM t"), "1");
}

// Two sessions on two threads each write their own connection; a
// conflict on one file waits at most the lock wait, then answers.
TEST_F(MorvaneOperationsTest, SessionsOnTwoThreadsKeepToTheirOwnConnections) {
  NDS_CONN_HDL* a = Connect("ndb@s1");
  ASSERT_EQ(rc_, 0);
  NDS_CONN_HDL* b = Connect("adb@s1");
  ASSERT_EQ(rc_, 0);
  auto writer = [this](NDS_CONN_HDL* con, int first, int* failures) {
    for (int i = first; i < first + 20; ++i) {
      NDS_FEEDBACK fb = PrivateFeedback();
      NDS_TOKEN tok = 0;
      const std::string text = "INSERT INTO t VALUES (" + std::to_string(i) + ", 'w')";
      if (con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(text.size()), text.c_str(), &tok,
                                    &fb, 0) != 0) {
        ++*failures;
      }
      con->Slots.Nds_CmdFree(con, tok, &fb, 0);
    }
    NDS_FEEDBACK fb = PrivateFeedback();
    if (con->Slots.Nds_TxnCommit(con, &fb, 0) != 0) ++*failures;
  };
  int failures_a = 0, failures_b = 0;
  std::thread ta(writer, a, 100, &failures_a);
  std::thread tb(writer, b, 200, &failures_b);
  ta.join();
  tb.join();
  EXPECT_EQ(failures_a, 0);
  EXPECT_EQ(failures_b, 0);
  EXPECT_EQ(Read("ndb.sqlite", "SELECT count(*) FROM t WHERE id BETWEEN 100 AND 119"), "20");
  EXPECT_EQ(Read("adb.sqlite", "SELECT count(*) FROM t WHERE id BETWEEN 200 AND 219"), "20");
  EXPECT_EQ(Read("ndb.sqlite", "SELECT count(*) FROM t WHERE id >= 200"), "0");

  // b's open ANSI transaction holds adb; a second session's write there
  // waits its lock wait and answers the lock timeout.
  ASSERT_EQ(Command(b, "INSERT INTO t VALUES (300, 'held')"), 0);
  NDS_CONN_HDL* c = Connect("adb@s1");
  ASSERT_EQ(rc_, 0);
  NDS_TOKEN tok = 0;
  std::thread tc([&] { Command(c, "INSERT INTO t VALUES (301, 'blocked')", &tok); });
  tc.join();
  EXPECT_EQ(rc_, NDS_RET_EDS_STMEXEC);
  NDS_FEEDBACK fb = PrivateFeedback();
  SES_TOK_ELE* element = nullptr;
  ASSERT_EQ(Nds_Tok_Resolve(c->pSes, tok, -1, &element, &fb,
                            NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN),
            0);
  ASSERT_NE(First(element->Diag), nullptr);
  EXPECT_EQ(First(element->Diag)->NtvErr, -2244);
  EXPECT_EQ(element->Diag.Count, 3);
  EXPECT_EQ(Commit(b), 0);
  EXPECT_EQ(Command(c, "INSERT INTO t VALUES (301, 'now')"), 0) << fb_.NdsTxt;
}

}  // namespace
}  // namespace nds::morvane::testing
