// Reading diagnostics through the cursor, retaining a descriptor's
// entries, and when the lists are cleared.
#include <gtest/gtest.h>

#include <vector>

#include "nds/framework/driver_kind.h"
#include "nds/testing/connection_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;

// Query tokens whose scripted fetch leaves numbered entries on the element, plus readers of those
// lists.
class NdsDiagReadTest : public nds::testing::ConnectionTest {
 protected:
  // A query whose last fetch left `n` entries on it.
  NDS_TOKEN QueryWithEntries(int n) {
    const NDS_TOKEN tok = Make(4);
    Script::Push(EdsOp::QryFetch, WithDiags(Answers(NDS_RET_EDS_CSRFETCH), n));
    slots().Nds_QryFetch(con_, tok, &fb_);
    EXPECT_EQ(fb_.CntEDiag, n);
    return tok;
  }
  // Reads a list to its end; the native errors in order.
  std::vector<int32_t> ReadAll(NDS_TOKEN tok) {
    NDS_DIAG_REF ref{};
    ref.Token = tok;
    std::vector<int32_t> out;
    while (slots().Nds_GetDiag(con_, &ref, &fb_) == NDS_RET_OK) out.push_back(ref.pCurrent->NtvErr);
    EXPECT_EQ(fb_.RCode, NDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
    return out;
  }
  int32_t Count(NDS_TOKEN tok) { return Element(tok)->Diag.Count; }
};

// A fresh cursor on an empty session list is still started: State 19, pList set, not-found
// warning. The cursor is reset before the second read, because a started cursor whose pCurrent is
// null finds nothing. Count is filled in when each record is handed out.
TEST_F(NdsDiagReadTest, TheCursorHandsOutEachRecordThenTheEnd) {
  NDS_DIAG_REF ref{};
  EXPECT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_WARN) << "an empty list";
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(ref.pCurrent, nullptr);
  EXPECT_EQ(ref.State, 19);
  EXPECT_EQ(ref.pList, &ses_->Diag);

  Script::Push(EdsOp::TxnCommit, WithDiags(Answers(NDS_RET_WARN, 0), 3));
  ASSERT_EQ(slots().Nds_TxnCommit(con_, &fb_, 0), NDS_RET_WARN);
  ref = {};
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_NE(ref.pCurrent, nullptr);
    EXPECT_EQ(ref.pCurrent->Ordinal, i);
    EXPECT_EQ(ref.pCurrent->Count, 3);
    EXPECT_EQ(ref.pCurrent->NtvErr, i);
    EXPECT_EQ(ref.pCurrent->OwnerToken, NDS_CONN_OWNER_TOKEN);
    EXPECT_EQ(ref.pCurrent->Kind, NdsDriverKind) << "the library's kind";
    EXPECT_EQ(ref.Handed, i);
  }
  EXPECT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(ref.pCurrent, nullptr);
  EXPECT_EQ(ses_->Diag.Count, 3) << "reading clears nothing";
}

// A null cursor and a cursor whose State is neither 0 nor 19 are refused before pList is set.
TEST_F(NdsDiagReadTest, ABadCursorIsRefused) {
  EXPECT_EQ(slots().Nds_GetDiag(con_, nullptr, &fb_), NDS_RET_IVL_REF);
  EXPECT_EQ(Item(fb_), "pDRef");
  NDS_DIAG_REF ref{};
  ref.State = 7;
  EXPECT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_IVL_REF);
  EXPECT_EQ(Item(fb_), "pDRef-NOT-INIT");
  EXPECT_EQ(ref.pList, nullptr);
}

// The abort adds its entry to the session without clearing the query's entries. Each fresh cursor
// reads a list from its start, and token 0 reads the session's list.
TEST_F(NdsDiagReadTest, ADescriptorsEntriesAreReadByItsTokenWithoutClearingAnything) {
  const NDS_TOKEN tok = QueryWithEntries(2);
  Script::Push(EdsOp::TxnAbort, WithDiags(Answers(NDS_RET_OK), 1));
  ASSERT_EQ(slots().Nds_TxnAbort(con_, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(ReadAll(tok), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ReadAll(tok), (std::vector<int32_t>{1, 2})) << "a fresh cursor reads them again";
  EXPECT_EQ(ReadAll(0), std::vector<int32_t>{1}) << "the session's stay too";
  NDS_DIAG_REF ref{};
  ref.Token = tok;
  ASSERT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_OK);
  EXPECT_EQ(ref.pCurrent->OwnerToken, tok);
}

// Transaction operations add to the session's list without clearing it: 1, then 3, then a commit
// with no script keeps 3. The next descriptor operation clears it.
TEST_F(NdsDiagReadTest, CommitsCollectConnectionEntriesUntilTheNextDescriptorOperation) {
  const NDS_TOKEN tok = Make(4);
  Script::Push(EdsOp::TxnCommit, WithDiags(Answers(NDS_RET_OK), 1));
  Script::Push(EdsOp::TxnAbort, WithDiags(Answers(NDS_RET_OK), 2));
  ASSERT_EQ(slots().Nds_TxnCommit(con_, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(fb_.CntEDiag, 1);
  ASSERT_EQ(slots().Nds_TxnAbort(con_, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(fb_.CntEDiag, 3) << "the session's count, earlier entries kept";
  ASSERT_EQ(slots().Nds_TxnCommit(con_, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(fb_.CntEDiag, 3);
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_WARN);
  EXPECT_EQ(ses_->Diag.Count, 0) << "the descriptor operation's resolution clears them";
}

// A non-zero mark makes the fetch refuse before resolution, so the entries survive. Once the mark
// is 0, the fetch clears them.
TEST_F(NdsDiagReadTest, ABusyDescriptorsEntriesSurviveARefusedOperation) {
  const NDS_TOKEN tok = QueryWithEntries(2);
  Find(tok)->BusyMark = 1;
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_QRYBUSY);
  EXPECT_EQ(Count(tok), 2);
  Find(tok)->BusyMark = 0;
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_WARN);
  EXPECT_EQ(Count(tok), 0);
}

// A retain keeps the entries across an open and a close. A release clears only the flag, and the
// next open empties the list. Retaining an element with no entries sets nothing.
TEST_F(NdsDiagReadTest, RetainedEntriesSurviveOperationsUntilTheRetainIsReleased) {
  const NDS_TOKEN tok = QueryWithEntries(2);
  ASSERT_EQ(slots().Nds_DiagRetain(con_, tok, &fb_, NDS_DIAG_RETAIN), NDS_RET_OK);
  EXPECT_EQ(Element(tok)->State & NDS_ELE_RETAINED, NDS_ELE_RETAINED);
  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.CntEDiag, 2);
  EXPECT_EQ(ReadAll(tok), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(slots().Nds_DiagRetain(con_, tok, &fb_, NDS_DIAG_RELEASE), NDS_RET_OK);
  EXPECT_EQ(Element(tok)->State & NDS_ELE_RETAINED, 0);
  EXPECT_EQ(Count(tok), 2) << "the release itself clears nothing";
  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(Count(tok), 0);

  const NDS_TOKEN empty = Make(4);
  ASSERT_EQ(slots().Nds_DiagRetain(con_, empty, &fb_, NDS_DIAG_RETAIN), NDS_RET_OK);
  EXPECT_EQ(Element(empty)->State & NDS_ELE_RETAINED, 0) << "nothing to retain";
}

// Freeing the descriptor empties its list and State, even with a retain held.
TEST_F(NdsDiagReadTest, ReleasingTheTokenEmptiesItsList) {
  const NDS_TOKEN tok = QueryWithEntries(3);
  SES_TOK_ELE* ele = Element(tok);
  ASSERT_EQ(slots().Nds_DiagRetain(con_, tok, &fb_, NDS_DIAG_RETAIN), NDS_RET_OK);
  ASSERT_EQ(Free(tok), NDS_RET_OK);
  EXPECT_EQ(ele->Diag.Count, 0);
  EXPECT_EQ(ele->Diag.pFirst, nullptr);
  EXPECT_EQ(ele->State, 0);
}

// Record, handle and token are checked whatever bits come with the flags: null, foreign handles, a
// null feedback and token 0 are all refused, and nothing is retained. A valid call with an extra
// bit still retains.
TEST_F(NdsDiagReadTest, TheRetainSlotChecksEverythingWhateverTheFlags) {
  const NDS_TOKEN tok = QueryWithEntries(1);
  NDS_CONN_HDL foreign{};
  foreign.FMTID = NDS_ATT_HDL_FMTID;
  foreign.pSes = reinterpret_cast<NDS_SES_DSC*>(uintptr_t{0x10});  // never followed
  for (uint32_t internal : {0x10000u, 0x100000u, NDS_DIAG_INTERNAL}) {
    SCOPED_TRACE(internal);
    const uint32_t flags = internal | NDS_DIAG_RETAIN;
    EXPECT_EQ(slots().Nds_DiagRetain(nullptr, tok, &fb_, flags), NDS_RET_IVL_HDL);
    EXPECT_EQ(Item(fb_), "NDS_CONN_HDL");
    EXPECT_EQ(slots().Nds_DiagRetain(&foreign, tok, &fb_, flags), NDS_RET_IVL_HDL);
    EXPECT_EQ(slots().Nds_DiagRetain(con_, tok, nullptr, flags), NDS_RET_IVL_EHR);
    EXPECT_EQ(slots().Nds_DiagRetain(con_, 0, &fb_, flags), NDS_RET_IVL_REF);
    EXPECT_EQ(Item(fb_), "Tok");
    EXPECT_EQ(Element(tok)->State & NDS_ELE_RETAINED, 0);
  }
  EXPECT_EQ(slots().Nds_DiagRetain(con_, tok, &fb_, 0x10000 | NDS_DIAG_RETAIN), NDS_RET_OK);
  EXPECT_EQ(Element(tok)->State & NDS_ELE_RETAINED, NDS_ELE_RETAINED);
}

// The mover's form only resolves the token. A token changed in one bit fails its sequence check,
// and no message is worded because RetainDiagnostics does not report.
TEST_F(NdsDiagReadTest, TheMoversRetainResolvesTheTokenOnly) {
  const NDS_TOKEN tok = QueryWithEntries(1);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  EXPECT_EQ(nds::RetainDiagnostics(ses_, tok, &fb, NDS_DIAG_INTERNAL | NDS_DIAG_RETAIN),
            NDS_RET_OK);
  EXPECT_EQ(Element(tok)->State & NDS_ELE_RETAINED, NDS_ELE_RETAINED);
  EXPECT_EQ(nds::RetainDiagnostics(ses_, tok ^ 0x00010000, &fb, NDS_DIAG_RELEASE),
            NDS_RET_IVL_TOKSEQ);
  EXPECT_EQ(fb.NdsTxt[0], '\0') << "no message worded";
}

}  // namespace
