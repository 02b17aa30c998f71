// The frame every connection operation shares, over all nineteen: the
// record and handle checks, the zero-token test, resolution with the
// operation's class, and the busy refusal that leaves the descriptor and
// the back end untouched. Also the slots as the handle carries them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/eds_contract.h"
#include "nds/testing/connection_fixture.h"
#include "spi/tick.h"

namespace {

using nds::testing::Script;

// What an operation checks of its token.
enum class Tok { kNone, kRefusesZero, kResolvesZero, kDiagCursor, kRetain };

// What the table's adapters need: the connection's slots and a row table for the two prepare
// operations.
struct Ctx {
  const NDS_CONN_SLOTS& slots;
  MDS_RRS_TBL* rtbl;
};

// One row per connection operation, read by every test below to decide which checks apply to it.
struct OpCase {
  const char* name;
  int32_t cls;       // the class it resolves with (0: none)
  Tok tok;
  int32_t busyCode;  // 0: no busy test
  // Maps a uniform (token, record) call onto the slot's own signature; rows without a token ignore
  // it.
  int32_t (*call)(const Ctx&, NDS_CONN_HDL*, NDS_TOKEN, NDS_FEEDBACK*);
};

// Written by every making operation; the tests never read it.
NDS_TOKEN g_out;  // where the making operations put their tokens

// The diagnostics rows have class -1 and busy code 0, so the class and busy tests skip them. The
// unit-of-work and making rows have class 0 and take no token.
const OpCase kOps[] = {
    {"GetDiag", -1, Tok::kDiagCursor, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       NDS_DIAG_REF ref{};
       ref.Token = t;
       return c.slots.Nds_GetDiag(con, &ref, fb);
     }},
    {"DiagRetain", -1, Tok::kRetain, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_DiagRetain(con, t, fb, NDS_DIAG_RETAIN);
     }},
    {"TxnCommit", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_TxnCommit(con, fb, 0);
     }},
    {"TxnAbort", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_TxnAbort(con, fb, 0);
     }},
    {"CmdExecute", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_CmdExecute(con, 1, "x", &g_out, fb, 0);
     }},
    {"CmdFree", 1, Tok::kRefusesZero, NDS_RET_STMBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_CmdFree(con, t, fb, 0);
     }},
    {"StmPrepare", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_StmPrepare(con, c.rtbl, &g_out, fb, 0);
     }},
    {"StmExecute", 2, Tok::kResolvesZero, NDS_RET_PSMBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_StmExecute(con, t, fb);
     }},
    {"StmFree", 2, Tok::kRefusesZero, NDS_RET_PSMBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_StmFree(con, t, fb, 0);
     }},
    {"PrcPrepare", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_PrcPrepare(con, 1, "p", nullptr, &g_out, fb, 0);
     }},
    {"PrcCall", 3, Tok::kRefusesZero, NDS_RET_SPCBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_PrcCall(con, t, fb);
     }},
    {"PrcFree", 3, Tok::kRefusesZero, NDS_RET_SPCBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_PrcFree(con, t, fb, 0);
     }},
    {"QryPrepare", 0, Tok::kNone, 0,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryPrepare(con, c.rtbl, &g_out, fb, 0);
     }},
    {"QryOpen", 4, Tok::kRefusesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryOpen(con, t, fb, 0);
     }},
    {"QryClose", 4, Tok::kRefusesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryClose(con, t, fb);
     }},
    {"QryFetch", 4, Tok::kResolvesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryFetch(con, t, fb);
     }},
    {"QryUpdate", 4, Tok::kResolvesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryUpdate(con, t, fb);
     }},
    {"QryDelete", 4, Tok::kResolvesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryDelete(con, t, fb);
     }},
    {"QryFree", 4, Tok::kRefusesZero, NDS_RET_QRYBUSY,
     [](const Ctx& c, NDS_CONN_HDL* con, NDS_TOKEN t, NDS_FEEDBACK* fb) {
       return c.slots.Nds_QryFree(con, t, fb, 0);
     }},
};
// A row added or dropped without changing this count stops the build.
static_assert(std::size(kOps) == 19);

// Rows of Tok::kNone get token 0 and no target descriptor in the loops below.
bool TakesToken(const OpCase& op) { return op.tok != Tok::kNone; }

class NdsConnectionFrameTest : public nds::testing::ConnectionTest {
 protected:
  Ctx ctx() { return Ctx{slots(), &rtbl_}; }

  // A live descriptor of the class the operation works on (a query for
  // those that take any class).
  NDS_TOKEN Target(const OpCase& op) { return Make(op.cls > 0 ? op.cls : 4); }

  // Copies a block's raw bytes, so a refused call can be shown to have changed none of them.
  std::vector<uint8_t> Bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
  }
};

TEST_F(NdsConnectionFrameTest, AMissingRecordIsRefusedWithNothingWritten) {
  for (const OpCase& op : kOps) {
    SCOPED_TRACE(op.name);
    const NDS_TOKEN tok = TakesToken(op) ? Target(op) : 0;
    Script::Reset();
    NDS_FEEDBACK foreign;
    // A record filled with 0x5A is expected to fail the feedback check; EnterConnection then
    // returns before ClearFeedback, so memcmp with the copy shows that nothing was written.
    std::memset(&foreign, 0x5A, sizeof foreign);
    const NDS_FEEDBACK before = foreign;
    EXPECT_EQ(op.call(ctx(), con_, tok, &foreign), NDS_RET_IVL_EHR);
    EXPECT_EQ(std::memcmp(&foreign, &before, sizeof foreign), 0);
    // A null record takes the same early return.
    EXPECT_EQ(op.call(ctx(), con_, tok, nullptr), NDS_RET_IVL_EHR);
    EXPECT_TRUE(Script::Calls().empty());
    if (TakesToken(op)) {
      EXPECT_NE(Find(tok), nullptr) << "the descriptor stays";
    }
  }
}

TEST_F(NdsConnectionFrameTest, AWrongHandleIsRefusedWith12) {
  NDS_CONN_HDL foreign{};
  foreign.FMTID = 0x020100F5;
  // pSes is non-null, so a refusal of this handle must come from its FMTID comparison.
  foreign.pSes = reinterpret_cast<NDS_SES_DSC*>(uintptr_t{0x10});  // never followed
  for (const OpCase& op : kOps) {
    SCOPED_TRACE(op.name);
    const NDS_TOKEN tok = TakesToken(op) ? Target(op) : 0;
    Script::Reset();
    // A null handle and the foreign one must both give 12 with item "NDS_CONN_HDL".
    for (NDS_CONN_HDL* bad : {static_cast<NDS_CONN_HDL*>(nullptr), &foreign}) {
      // Cleared before each call, so the item checked is the one this call wrote.
      nds::ClearFeedback(&fb_);
      EXPECT_EQ(op.call(ctx(), bad, tok, &fb_), NDS_RET_IVL_HDL);
      EXPECT_EQ(Item(fb_), "NDS_CONN_HDL");
    }
    EXPECT_TRUE(Script::Calls().empty());
  }
}

// Rows of kRefusesZero stop in Enter before resolution, with item "Tok"; rows of kResolvesZero
// pass 0 on to Nds_Tok_Resolve, so QryFetch (class 4) expects the detail "Tok=00000000 Cls=4".
TEST_F(NdsConnectionFrameTest, TokenZeroIsRefusedWhereTheTableSaysAndLeftToTheResolutionElsewhere) {
  for (const OpCase& op : kOps) {
    // No token is taken (kNone), or token 0 names the connection's own list (kDiagCursor).
    if (op.tok == Tok::kNone || op.tok == Tok::kDiagCursor) continue;
    SCOPED_TRACE(op.name);
    nds::ClearFeedback(&fb_);
    const int32_t rc = op.call(ctx(), con_, 0, &fb_);
    if (op.tok == Tok::kResolvesZero) {
      EXPECT_EQ(rc, NDS_RET_IVL_TOKCLS);
      char detail[64];
      std::snprintf(detail, sizeof detail, "Tok=00000000 Cls=%d", op.cls);
      EXPECT_EQ(Item(fb_), detail);
    } else {
      EXPECT_EQ(rc, NDS_RET_IVL_REF);
      EXPECT_EQ(Item(fb_), "Tok");
    }
  }
  // Checked once after the loop, with no reset in between: no row may reach the back end.
  EXPECT_TRUE(Script::Calls().empty());
}

TEST_F(NdsConnectionFrameTest, ATokenOfAnotherClassIsRefusedWith15) {
  for (const OpCase& op : kOps) {
    if (op.cls <= 0) continue;  // the diagnostics take the class from the token
    SCOPED_TRACE(op.name);
    // Class 4 for the class-2 rows and class 2 for all others, so the token never matches the
    // operation's class.
    const NDS_TOKEN other = Make(op.cls == 2 ? 4 : 2);
    const NDS_TOKEN mine = Target(op);
    Script::Reset();
    nds::ClearFeedback(&fb_);
    EXPECT_EQ(op.call(ctx(), con_, other, &fb_), NDS_RET_IVL_TOKCLS);
    char detail[64];
    // The detail names the token given, in eight hex digits, and the class the operation resolved
    // with.
    std::snprintf(detail, sizeof detail, "Tok=%08X Cls=%d", other, op.cls);
    EXPECT_EQ(Item(fb_), detail);
    EXPECT_TRUE(Script::Calls().empty());
    // Both descriptors stay after the refusal.
    EXPECT_NE(Find(other), nullptr);
    EXPECT_NE(Find(mine), nullptr);
  }
}

TEST_F(NdsConnectionFrameTest, AStaleTokenIsRefusedWith16) {
  for (const OpCase& op : kOps) {
    if (!TakesToken(op)) continue;
    SCOPED_TRACE(op.name);
    const NDS_TOKEN stale = Target(op);
    ASSERT_EQ(Free(stale), NDS_RET_OK) << fb_.NdsTxt;
    const NDS_TOKEN next = Target(op);  // the same element, one sequence on
    // The two tokens share an element but differ, so the expected 16 can only come from the
    // sequence check.
    ASSERT_EQ(nds::TokenElement(next), nds::TokenElement(stale));
    ASSERT_NE(next, stale);
    Script::Reset();
    nds::ClearFeedback(&fb_);
    EXPECT_EQ(op.call(ctx(), con_, stale, &fb_), NDS_RET_IVL_TOKSEQ);
    EXPECT_TRUE(Script::Calls().empty());
    // The refusal leaves the element's new owner in place.
    EXPECT_NE(Find(next), nullptr);
    ASSERT_EQ(Free(next), NDS_RET_OK);
  }
}

TEST_F(NdsConnectionFrameTest, ABusyDescriptorIsRefusedWithItsClassCodeAndLeftUntouched) {
  for (const OpCase& op : kOps) {
    if (op.busyCode == 0) continue;
    SCOPED_TRACE(op.name);
    const NDS_TOKEN tok = Target(op);
    NDS_DSC_HEAD* head = Find(tok);
    ASSERT_NE(head, nullptr);
    // An entry of the running operation, which the refusal must not clear.
    EDS_DIAG_REC rec{};
    rec.pMsgText = "running";
    ASSERT_EQ(Nds_DiagAdd(ses_, head->pEle, &rec, &fb_), NDS_RET_OK);
    // A nonzero mark makes Enter's compare-exchange from 0 fail, so the call must be refused.
    head->BusyMark = 4711;
    // Snapshots of the block and of its token element; neither may change.
    const auto before = Bytes(head, static_cast<std::size_t>(head->BlockSize));
    const SES_TOK_ELE element = *head->pEle;
    Script::Reset();
    nds::ClearFeedback(&fb_);
    EXPECT_EQ(op.call(ctx(), con_, tok, &fb_), op.busyCode);
    EXPECT_TRUE(Script::Calls().empty());
    EXPECT_EQ(Bytes(head, static_cast<std::size_t>(head->BlockSize)), before);
    EXPECT_EQ(std::memcmp(head->pEle, &element, sizeof element), 0);
    // The entry added above survives: the resolution keeps diagnostics, and the clearing after the
    // busy test spares this entry.
    EXPECT_EQ(head->pEle->Diag.Count, 1);
    // Reset by hand: no operation took this mark, so no EndBusy will clear it.
    head->BusyMark = 0;
  }
}

TEST_F(NdsConnectionFrameTest, TheHandleCarriesEveryOperationInItsSlotAndNothingElse) {
  const NDS_CONN_SLOTS& s = slots();
  EXPECT_EQ(s.Nds_GetDiag, &Nds_GetDiag);
  EXPECT_EQ(s.Nds_DiagRetain, &Nds_DiagRetain);
  EXPECT_EQ(s.Nds_TxnCommit, &Nds_TxnCommit);
  EXPECT_EQ(s.Nds_TxnAbort, &Nds_TxnAbort);
  EXPECT_EQ(s.Nds_CmdExecute, &Nds_CmdExecute);
  EXPECT_EQ(s.Nds_CmdFree, &Nds_CmdFree);
  EXPECT_EQ(s.Nds_StmPrepare, &Nds_StmPrepare);
  EXPECT_EQ(s.Nds_StmExecute, &Nds_StmExecute);
  EXPECT_EQ(s.Nds_StmFree, &Nds_StmFree);
  EXPECT_EQ(s.Nds_PrcPrepare, &Nds_PrcPrepare);
  EXPECT_EQ(s.Nds_PrcCall, &Nds_PrcCall);
  EXPECT_EQ(s.Nds_PrcFree, &Nds_PrcFree);
  EXPECT_EQ(s.Nds_QryPrepare, &Nds_QryPrepare);
  EXPECT_EQ(s.Nds_QryOpen, &Nds_QryOpen);
  EXPECT_EQ(s.Nds_QryClose, &Nds_QryClose);
  EXPECT_EQ(s.Nds_QryFetch, &Nds_QryFetch);
  EXPECT_EQ(s.Nds_QryUpdate, &Nds_QryUpdate);
  EXPECT_EQ(s.Nds_QryDelete, &Nds_QryDelete);
  EXPECT_EQ(s.Nds_QryFree, &Nds_QryFree);
  // The slot numbers the header leaves out (4, 7, 10, 11, 15, 19) must stay null.
  for (void* empty : {s.Empty4, s.Empty7, s.Empty10, s.Empty11, s.Empty15, s.Empty19}) {
    EXPECT_EQ(empty, nullptr);
  }
  // Indexed by class minus one: class 1 (commands) at 0 up to class 4 (queries) at 3.
  PFN_Nds_ClassFree* frees = nds::ClassFreeTable();
  EXPECT_EQ(frees[0], &Nds_CmdFree);
  EXPECT_EQ(frees[1], &Nds_StmFree);
  EXPECT_EQ(frees[2], &Nds_PrcFree);
  EXPECT_EQ(frees[3], &Nds_QryFree);
}

TEST_F(NdsConnectionFrameTest, DescriptorsCarryTheirHeaderAndTextCopies) {
  struct Case {
    int32_t cls;
    FMTID fmtid;
    std::size_t size;
  };
  // Class 1 adds 14 bytes, "DELETE FROM t" (13) plus the terminator; class 3 adds 7, "CALL p" (6)
  // plus the terminator, as Nds_CmdExecute sizes the block with len + 1.
  const Case cases[] = {
      {1, SES_STM_DSC_FMTID, sizeof(SES_STM_DSC) + 14},
      {2, SES_PSM_DSC_FMTID, sizeof(SES_PSM_DSC)},
      {3, SES_PRC_DSC_FMTID, sizeof(SES_PRC_DSC) + 7},
      {4, SES_QRY_DSC_FMTID, sizeof(SES_QRY_DSC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // Read before Make, to bound CreClock from below.
    const uint32_t before = spi::TickMs();
    const NDS_TOKEN tok = Make(c.cls);
    ASSERT_NE(tok, 0u);
    EXPECT_EQ(nds::TokenClass(tok), c.cls);
    const NDS_DSC_HEAD* head = Find(tok);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->FMTID, c.fmtid);
    EXPECT_EQ(head->pSes, ses_);
    EXPECT_EQ(head->Token, tok);
    EXPECT_EQ(head->pEle->pDsc, head);
    EXPECT_EQ(head->BlockSize, static_cast<int32_t>(c.size));
    EXPECT_EQ(head->CallCount, 1) << "the operation that made it";
    EXPECT_EQ(head->BusyMark, 0u);
    EXPECT_GE(head->CreClock, before);
    EXPECT_LE(head->CreClock, spi::TickMs());
  }
  const auto* cmd = Find<SES_STM_DSC>(Make(1));
  EXPECT_STREQ(cmd->pText, "DELETE FROM t");
  // The text lives in the same block, right after the descriptor struct.
  EXPECT_EQ(cmd->pText, reinterpret_cast<const char*>(cmd + 1));
  EXPECT_EQ(cmd->TextLen, 13);
  const auto* prc = Find<SES_PRC_DSC>(Make(3));
  EXPECT_STREQ(prc->pText, "CALL p");
  EXPECT_EQ(prc->TextLen, 6);
  EXPECT_EQ(prc->pText, reinterpret_cast<const char*>(prc + 1));
}

}  // namespace
