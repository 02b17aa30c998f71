/*
 * Exercises Nds_Connect and Nds_Disconnect through the attachment fixture and the scripted back
 * end, whose call log shows which back-end operations ran. A connect copies its texts into a new
 * session descriptor, links it at the tail of the attachment's session list and counts it in
 * SesCount. A disconnect unlinks and uncounts it even when the back end answers with a failure.
 * Each refusal is checked for its code, the text or item it writes into the feedback record, and
 * what it leaves behind: no session, an unchanged list, or a session kept for the disconnect.
 * Nds_TextToLocal is tested last.
 */
#include "nds/framework/session_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nds/framework/eds_contract.h"
#include "nds/testing/framework_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;

class NdsSessionTest : public nds::testing::AttachmentTest {
 protected:
  // Walks from pSesFirst along pNext, so the vector gives the sessions in list order for
  // comparison with the expected order.
  std::vector<NDS_SES_DSC*> ListedSessions() {
    std::vector<NDS_SES_DSC*> out;
    for (NDS_SES_DSC* s = ctl()->pSesFirst; s != nullptr; s = s->pNext) out.push_back(s);
    return out;
  }
};

TEST_F(NdsSessionTest, ConnectBuildsAListedSessionWithItsCopies) {
  NDS_CONN_HDL* con = Connect("db", "UTF-8", "scott", "tiger");
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_NE(con, nullptr);
  NDS_SES_DSC* ses = con->pSes;
  EXPECT_EQ(ses->FMTID, NDS_SES_DSC_FMTID);
  EXPECT_EQ(con->FMTID, NDS_CONN_HDL_FMTID);
  EXPECT_EQ(ses->pAttHdl, hdl_);
  EXPECT_STREQ(ses->pCStr, "db");
  EXPECT_STREQ(ses->pChrS, "UTF-8");
  EXPECT_STREQ(ses->pCUid, "scott");
  // LCPwd holds the password length, 5 for "tiger"; the password text itself is not compared here.
  EXPECT_EQ(ses->LCPwd, 5);
  // The caller's plain-text bit is kept and the connected bit added; no other bit is set.
  EXPECT_EQ(ses->Flags, NDS_SES_PLAINTEXT | NDS_SES_CONNECTED);
  EXPECT_EQ(ses->SeqNo, 1);
  EXPECT_NE(ses->ConClock, 0u);
  EXPECT_NE(con->pCharset, nullptr);
  EXPECT_NE(con->pConverter, nullptr);
  EXPECT_EQ(con->pStdCharset[1], ctl()->pSpiDsc->pCsUtf8);
  EXPECT_EQ(con->Slots.Nds_Disconnect, &Nds_Disconnect);
  // Each class slot points into the session's own TokPools, so the first pools need no allocation;
  // index 3 is the fourth class.
  EXPECT_EQ(ses->pTokCls[3], &ses->TokPools[3].Pool);
  EXPECT_EQ(ctl()->SesCount, 1);
  ASSERT_EQ(Script::Connects().size(), 1u);
  EXPECT_EQ(Script::Connects()[0].user, "scott");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(ctl()->SesCount, 0);
  // The call log holds exactly one connect and one disconnect, in that order.
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::Connect, EdsOp::Disconnect}));
}

// One connect attempt per row; item is the name the refusal must write into NdsTxt.
struct MissingText {
  const char* label;
  const char* cstr;
  const char* chrs;
  const char* uid;
  const char* pwd;
  uint32_t flags;
  const char* item;  // null: the connect succeeds
};

// The rows follow the order of the checks: with both user and password null the refusal names
// pCUid, so the user is checked first. An empty connect string (length 0) counts as missing, like
// a null one.
const MissingText kMissing[] = {
    {"no connect string", nullptr, "UTF-8", "u", "p", 0, "pCStr"},
    {"empty connect string", "", "UTF-8", "u", "p", 0, "pCStr"},
    {"no character set", "db", nullptr, "u", "p", 0, "pChrS"},
    {"user before password", "db", "UTF-8", nullptr, nullptr, 0, "pCUid"},
    {"no password", "db", "UTF-8", "u", nullptr, 0, "pCPwd"},
    {"flag 1 needs neither", "db", "UTF-8", nullptr, nullptr, NDS_SES_NOUSER, nullptr},
};

TEST_F(NdsSessionTest, ChecksTheTextsInOrder) {
  for (const MissingText& c : kMissing) {
    SCOPED_TRACE(c.label);
    // Preset to a non-null address so that a refusal is seen to write null into the handle.
    NDS_CONN_HDL* con = reinterpret_cast<NDS_CONN_HDL*>(&fb_);
    auto len = [](const char* t) { return t != nullptr ? static_cast<int32_t>(std::strlen(t)) : 0; };
    // Lengths come from strlen, and 0 for a null text, so the empty-string row passes length 0.
    const int32_t rc = Nds_Connect(hdl_, len(c.cstr), c.cstr, len(c.chrs), c.chrs, len(c.uid),
                                   c.uid, len(c.pwd), c.pwd, &con,
                                   &fb_, c.flags | NDS_SES_PLAINTEXT);
    // With NDS_SES_NOUSER neither user nor password is needed; the session has no user copy and
    // the flag reaches the back end.
    if (c.item == nullptr) {
      ASSERT_EQ(rc, NDS_RET_OK) << fb_.NdsTxt;
      EXPECT_EQ(con->pSes->pCUid, nullptr);
      EXPECT_EQ(con->pSes->Flags & NDS_SES_NOUSER, NDS_SES_NOUSER);
      EXPECT_EQ(Script::Connects().back().flags & NDS_SES_NOUSER, NDS_SES_NOUSER);
      EXPECT_EQ(Disconnect(con), NDS_RET_OK);
    } else {
      // Every refusal leaves no session behind, so SesCount stays 0 across all rows.
      EXPECT_EQ(rc, NDS_RET_IVL_REF);
      EXPECT_EQ(con, nullptr);
      EXPECT_NE(std::strstr(fb_.NdsTxt, c.item), nullptr) << fb_.NdsTxt;
      EXPECT_EQ(ctl()->SesCount, 0);
    }
  }
}

TEST_F(NdsSessionTest, RefusesAForeignAttachmentHandle) {
  // A zero-filled handle lacks the attachment's FMTID and is refused with IVL_HDL. A null output
  // pointer with a valid handle is refused with IVL_REF instead.
  NDS_ATT_HDL forged{};
  NDS_CONN_HDL* con = nullptr;
  EXPECT_EQ(Nds_Connect(&forged, 2, "db", 5, "UTF-8", 1, "u", 1, "p", &con, &fb_, 0),
            NDS_RET_IVL_HDL);
  EXPECT_STREQ(fb_.NdsTxt, "NDS_RET_IVL_HDL(12)  Required Handle bad FMTID (NDS_ATT_HDL)");
  EXPECT_EQ(Nds_Connect(hdl_, 2, "db", 5, "UTF-8", 1, "u", 1, "p", nullptr, &fb_, 0),
            NDS_RET_IVL_REF);
}

TEST_F(NdsSessionTest, TheSeventeenthConnectIsRefusedUntilOneEnds) {
  std::vector<NDS_CONN_HDL*> cons;
  // NDS_MAX_SESSIONS connects fill the attachment; the next one must fail.
  for (int i = 0; i < NDS_MAX_SESSIONS; ++i) {
    cons.push_back(Connect());
    ASSERT_EQ(rc_, NDS_RET_OK);
  }
  {
    // The heap counter shows that the limit is checked before anything is allocated.
    nds::testing::HeapCounter heap;
    EXPECT_EQ(Connect(), nullptr);
    EXPECT_EQ(rc_, NDS_RET_SESMAXSES);
    EXPECT_EQ(heap.allocs(), 0);
  }
  EXPECT_STREQ(fb_.NdsTxt, "NDS_RET_SESMAXSES(200)  Maximum Connections");
  // Ending any one session frees a place, and the next connect succeeds.
  EXPECT_EQ(Disconnect(cons[5]), NDS_RET_OK);
  EXPECT_NE(Connect(), nullptr);
  EXPECT_EQ(rc_, NDS_RET_OK);
}

TEST_F(NdsSessionTest, AFailedSessionAllocationLeavesNothing) {
  {
    // The failed allocation is the session descriptor's, as the SES_DSC text shows. Nothing is
    // counted or linked afterwards.
    nds::testing::FailingAlloc failing(1);
    EXPECT_EQ(Connect(), nullptr);
  }
  EXPECT_EQ(rc_, NDS_RET_OS_MALLOC);
  EXPECT_STREQ(fb_.NdsTxt, "NDS_RET_OS_MALLOC(800)  CRT malloc (SES_DSC)");
  EXPECT_EQ(ctl()->SesCount, 0);
  // An empty list has its tail pointer back on the head field, so the next session is linked as
  // the first.
  EXPECT_EQ(ctl()->ppSesTail, &ctl()->pSesFirst);
}

// The refused character set is reported as a services failure with the services code and text. The
// session stays counted so the caller can disconnect it.
TEST_F(NdsSessionTest, ARefusedCharacterSetKeepsTheSessionForTheDisconnect) {
  NDS_CONN_HDL* con = Connect("db", "no-such-charset-at-all");
  EXPECT_EQ(rc_, NDS_RET_SPI);
  ASSERT_NE(con, nullptr);
  EXPECT_NE(fb_.ICode, 0) << "the services code";
  EXPECT_NE(fb_.IntTxt[0], '\0') << "the services text";
  EXPECT_EQ(ctl()->SesCount, 1);
  // The call log is cleared so that the check after the disconnect sees only the disconnect's
  // calls.
  Script::Reset();
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_TRUE(Script::Calls().empty()) << "never connected, never disconnected";
  EXPECT_EQ(ctl()->SesCount, 0);
}

TEST_F(NdsSessionTest, AFailedBackEndConnectSkipsTheBackEndDisconnect) {
  // The back end refuses the connect; the session is still returned, and its disconnect skips the
  // back-end disconnect.
  Script::Push(EdsOp::Connect, Answers(NDS_RET_EDS_CONCON, 0, "Connect"));
  NDS_CONN_HDL* con = Connect();
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::Connect}));
}

// A back end may call back into the framework while it connects (a client
// callback that opens a second connection): the list stays sound.
TEST_F(NdsSessionTest, ABackEndThatReentersTheFrameworkWhileConnecting) {
  NDS_CONN_HDL* inner = nullptr;
  nds::testing::Step step = Answers(NDS_RET_OK);
  // Runs while the outer connect is inside the back-end connect. A private feedback record keeps
  // the outer call's record untouched.
  step.action = [&] {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    EXPECT_EQ(Nds_Connect(hdl_, 5, "inner", 5, "UTF-8", 1, "u", 1, "p", &inner, &fb,
                          NDS_SES_PLAINTEXT),
              NDS_RET_OK);
  };
  Script::Push(EdsOp::Connect, step);
  NDS_CONN_HDL* outer = Connect("outer");
  ASSERT_EQ(rc_, NDS_RET_OK);
  ASSERT_NE(inner, nullptr);
  // The outer session is listed before the inner one, so it was linked before the back end was
  // called. The inner session gets sequence number 2.
  EXPECT_EQ(ListedSessions(), (std::vector<NDS_SES_DSC*>{outer->pSes, inner->pSes}));
  EXPECT_EQ(inner->pSes->SeqNo, 2);
  EXPECT_EQ(Disconnect(outer), NDS_RET_OK);
  EXPECT_EQ(Disconnect(inner), NDS_RET_OK);
  EXPECT_EQ(ctl()->SesCount, 0);
}

TEST_F(NdsSessionTest, TheBackEndsDisconnectCodeIsTheResultAndTheSessionGoes) {
  NDS_CONN_HDL* con = Connect();
  // The back end's disconnect failure becomes the result, yet the session is removed all the same.
  Script::Push(EdsOp::Disconnect, Answers(NDS_RET_EDS_CONDIS, 0, "Dis"));
  EXPECT_EQ(Disconnect(con), NDS_RET_EDS_CONDIS);
  EXPECT_EQ(ctl()->SesCount, 0);
}

// Removing the tail session c must move ppSesTail back to b's pNext; otherwise d would be linked
// behind the removed session.
TEST_F(NdsSessionTest, RemovingTheLastOfThreeKeepsTheListSound) {
  NDS_CONN_HDL* a = Connect();
  NDS_CONN_HDL* b = Connect();
  NDS_CONN_HDL* c = Connect();
  EXPECT_EQ(Disconnect(c), NDS_RET_OK);
  NDS_CONN_HDL* d = Connect();
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(ListedSessions(), (std::vector<NDS_SES_DSC*>{a->pSes, b->pSes, d->pSes}));
  EXPECT_EQ(ctl()->ppSesTail, &d->pSes->pNext);
  // Each ppBack points at the predecessor's pNext, or at pSesFirst for the first session, as the
  // check after removing a shows.
  EXPECT_EQ(d->pSes->ppBack, &b->pSes->pNext);
  EXPECT_EQ(Disconnect(a), NDS_RET_OK);
  EXPECT_EQ(b->pSes->ppBack, &ctl()->pSesFirst);
  EXPECT_EQ(ListedSessions(), (std::vector<NDS_SES_DSC*>{b->pSes, d->pSes}));
}

// A wrong FMTID writes only NdsTxt: ICode, CntEDiag and IntTxt keep the values set here. The FMTID
// is restored afterwards so the session can still be ended.
TEST_F(NdsSessionTest, AForeignConnectionHandleIsRefusedAndTheRestOfTheRecordStays) {
  NDS_CONN_HDL* con = Connect();
  fb_.ICode = 77;
  fb_.CntEDiag = 3;
  std::strcpy(fb_.IntTxt, "kept");
  con->FMTID = 0x020100F0;
  EXPECT_EQ(Disconnect(con), NDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.ICode, 77);
  EXPECT_EQ(fb_.CntEDiag, 3);
  EXPECT_STREQ(fb_.IntTxt, "kept");
  EXPECT_STREQ(fb_.NdsTxt, "NDS_RET_IVL_HDL(12)  Required Handle bad FMTID (NDS_CONN_HDL)");
  con->FMTID = NDS_CONN_HDL_FMTID;
}

// A session whose pAttHdl names another attachment is refused with SESNOTACTV and stays counted.
// Its owner is restored before the second attachment is terminated.
TEST_F(NdsSessionTest, ASessionOfAnotherAttachmentIsNotActiveHere) {
  NDS_CONN_HDL* con = Connect();
  NDS_ATT_HDL* other = nullptr;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  ASSERT_EQ(NDS_Initialize(&other, &fb, 0), NDS_RET_OK);
  NDS_ATT_HDL* mine = con->pSes->pAttHdl;
  con->pSes->pAttHdl = other;
  EXPECT_EQ(Disconnect(con), NDS_RET_SESNOTACTV);
  con->pSes->pAttHdl = mine;
  EXPECT_EQ(ctl()->SesCount, 1);
  Nds_Terminate(other, &fb, 0);
}

TEST_F(NdsSessionTest, TextToLocalConvertsIntoANulTerminatedBuffer) {
  NDS_CONN_HDL* con = Connect("db", "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  // A 5-byte UTF-8 text whose last character takes two bytes becomes 4 bytes in ISO-8859-1. The
  // buffer size leaves room for the terminating zero.
  const char text[] = "caf\xC3\xA9";
  char* out = nullptr;
  int32_t len = 0, size = 0;
  ASSERT_EQ(Nds_TextToLocal(con->pSes, ctl(), text, 5, &out, &len, &size, &fb_), NDS_RET_OK);
  EXPECT_EQ(len, 4);
  EXPECT_GE(size, 5);
  EXPECT_STREQ(out, "caf\xE9");
  // The caller owns the converted buffer and frees it with nds::Free.
  nds::Free(out);
}

TEST_F(NdsSessionTest, TextToLocalReportsItsTwoFailures) {
  NDS_CONN_HDL* con = Connect("db", "ISO-8859-1");
  // Junk output values are preset to show that each failure resets them to null and 0.
  char* out = reinterpret_cast<char*>(&fb_);
  int32_t len = 9, size = 9;
  {
    nds::testing::FailingAlloc failing(1);
    EXPECT_EQ(Nds_TextToLocal(con->pSes, ctl(), "abc", 3, &out, &len, &size, &fb_),
              NDS_RET_OS_MALLOC);
  }
  EXPECT_STREQ(fb_.NdsWrn, "pLclText");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
  // The record is cleared so that the second failure's item and code are seen alone.
  nds::ClearFeedback(&fb_);
  // These bytes are not valid UTF-8, so the services conversion fails and the item is pUText.
  const char bad[] = "a\xFF\xFE";
  EXPECT_EQ(Nds_TextToLocal(con->pSes, ctl(), bad, 3, &out, &len, &size, &fb_), NDS_RET_SPI);
  EXPECT_STREQ(fb_.NdsWrn, "pUText");
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
