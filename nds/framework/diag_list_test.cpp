/*
 * Tests Nds_DiagAdd and Nds_DiagFree on a connected session: how texts are cut, replaced or left
 * absent, reads of unterminated buffers, which fields are copied, the feedback's count, ICode and
 * IntTxt, owner tokens, a failed allocation, and the entries a connect collects. Entries pile up
 * on the session list within a test, and Last picks the newest.
 */
#include "nds/framework/diag_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/driver_kind.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/token_pool.h"
#include "nds/testing/framework_fixture.h"

namespace {

// Each test starts with a live connection, its session and a cleared feedback record.
class NdsDiagTest : public nds::testing::AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    con_ = Connect();
    ASSERT_NE(con_, nullptr);
    ses_ = con_->pSes;
    nds::ClearFeedback(&fb_);
  }

  // Walks the list to its end and needs at least one entry, because pFirst is dereferenced at
  // once.
  const EDS_DIAG_REC& Last(const SES_DIAG_LIST& list) {
    const SES_DIAG_DSC* e = list.pFirst;
    while (e->pNext != nullptr) e = e->pNext;
    return e->Rec;
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

struct TextCase {
  const char* label;
  // The sentinel stands for a null pointer, which differs from an empty string.
  std::string msg;      // "<null>" for no pointer
  std::string api;
  std::size_t wantMsgLen;
  std::size_t wantApiLen;
  const char* wantMsg;  // null: compare only the length
  uint32_t wantBits;
};

// Three cases: 10000 and 60 bytes are cut to 8192 and 48. Empty texts become the 7-byte
// replacements with their bits set. Null texts stay at length 0 with no bits, yet each still gets
// its NUL.
const TextCase kTexts[] = {
    {"long texts cut at their limits", std::string(10000, 'm'), std::string(60, 'a'), 8192, 48,
     nullptr, EDS_DIAG_MSG | EDS_DIAG_API},
    {"empty texts named bad", "", "", 7, 7, "bad_msg", EDS_DIAG_MSG | EDS_DIAG_API},
    {"absent texts", "<null>", "<null>", 0, 0, "", 0},
};

TEST_F(NdsDiagTest, MeasuresTextsWithinTheirLimits) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.label);
    EDS_DIAG_REC in{};
    in.pMsgText = c.msg == "<null>" ? nullptr : c.msg.c_str();
    in.pApiName = c.api == "<null>" ? nullptr : c.api.c_str();
    ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
    const EDS_DIAG_REC& rec = Last(ses_->Diag);
    EXPECT_EQ(static_cast<std::size_t>(rec.MsgLen), c.wantMsgLen);
    EXPECT_EQ(std::strlen(rec.pMsgText), c.wantMsgLen);
    EXPECT_EQ(static_cast<std::size_t>(rec.ApiLen), c.wantApiLen);
    EXPECT_EQ(std::strlen(rec.pApiName), c.wantApiLen);
    if (c.wantMsg != nullptr) {
      EXPECT_STREQ(rec.pMsgText, c.wantMsg);
    }
    EXPECT_EQ(rec.Validity, c.wantBits);
    // The block size is the header, the two stored lengths, and five NULs, because the absent sup,
    // prc and raw texts add only their NULs.
    EXPECT_EQ(rec.pEntry->Size,
              static_cast<int32_t>(sizeof(SES_DIAG_DSC) + c.wantMsgLen + c.wantApiLen + 5));
  }
}

// A back end's buffer filled to the limit without a NUL is read no further
// than the limit (AddressSanitizer watches the byte behind each buffer).
TEST_F(NdsDiagTest, ReadsNoTextPastItsLimit) {
  // Each buffer is exactly its limit long and has no NUL, so any read past the limit would leave
  // the vector.
  std::vector<char> msg(NDS_DIAG_MSG_MAX, 'm');
  std::vector<char> sup(NDS_DIAG_SUP_MAX, 's');
  std::vector<char> api(NDS_DIAG_API_MAX, 'a');
  std::vector<char> prc(NDS_DIAG_PRC_MAX, 'p');
  EDS_DIAG_REC in{};
  in.pMsgText = msg.data();
  in.pSupText = sup.data();
  in.pApiName = api.data();
  in.pPrcName = prc.data();
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
  const EDS_DIAG_REC& rec = Last(ses_->Diag);
  EXPECT_EQ(rec.MsgLen, 8192);
  EXPECT_EQ(rec.SupLen, 8192);
  EXPECT_EQ(rec.ApiLen, 48);
  EXPECT_EQ(rec.PrcLen, 128);
}

// An empty supplement is replaced and a raw text is copied by length across its NUL. OpsErr has no
// bit and is not copied; ReqSize has a bit and is still neither copied nor kept in Validity.
TEST_F(NdsDiagTest, CopiesTheOtherTextsAndTheFieldsTheBackEndFilled) {
  EDS_DIAG_REC in{};
  in.pSupText = "";
  in.pPrcName = "proc";
  const char raw[] = {'r', '\0', 'w'};
  in.pRawText = raw;
  in.RawLen = 3;
  in.Validity = EDS_DIAG_NTVERR | EDS_DIAG_SQLSTATE | EDS_DIAG_REQSIZE;
  in.NtvErr = -803;
  in.OpsErr = 5;  // not marked: not copied
  std::memcpy(in.SqlState, "23505", 5);
  in.ReqSize = 9;
  in.Options = 3;
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
  const EDS_DIAG_REC& rec = Last(ses_->Diag);
  EXPECT_STREQ(rec.pSupText, "bad_sup");
  EXPECT_STREQ(rec.pPrcName, "proc");
  EXPECT_EQ(std::memcmp(rec.pRawText, raw, 3), 0);
  EXPECT_EQ(rec.RawLen, 3);
  EXPECT_EQ(rec.NtvErr, -803);
  EXPECT_EQ(rec.OpsErr, 0);
  EXPECT_EQ(std::memcmp(rec.SqlState, "23505", 5), 0);
  EXPECT_EQ(rec.ReqSize, 0);
  EXPECT_EQ(rec.Validity, EDS_DIAG_NTVERR | EDS_DIAG_SQLSTATE | EDS_DIAG_SUP | EDS_DIAG_PRC |
                              EDS_DIAG_RAW);
  EXPECT_EQ(rec.Options, 3);
  EXPECT_EQ(rec.Version, 1);
  EXPECT_EQ(rec.Kind, NdsDriverKind);
  EXPECT_EQ(rec.FMTID, EDS_DIAG_REC_FMTID);
  EXPECT_NE(rec.CreateTime, 0u);
}

// The first entry fills ICode and the first 95 of the 120 message bytes into IntTxt. The second
// changes only the count and its ordinal. RCode stays 0 because adding reports nothing.
TEST_F(NdsDiagTest, TheFirstEntryFillsICodeAndIntTxtAndEveryEntryCounts) {
  const std::string longMsg(120, 'x');
  EDS_DIAG_REC first{};
  first.NtvErr = 1017;
  first.pMsgText = longMsg.c_str();
  EDS_DIAG_REC second{};
  second.NtvErr = 2;
  second.pMsgText = "second";
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &first, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.ICode, 1017);
  EXPECT_EQ(std::string(fb_.IntTxt), longMsg.substr(0, 95));
  EXPECT_EQ(fb_.CntEDiag, 1);
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &second, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.ICode, 1017);
  EXPECT_EQ(fb_.CntEDiag, 2);
  EXPECT_EQ(Last(ses_->Diag).Ordinal, 2);
  EXPECT_EQ(fb_.RCode, 0) << "the back end reports its own result";
}

// The entry is the list's first, but its one-byte message is not longer than 1, so ICode and
// IntTxt stay clear.
TEST_F(NdsDiagTest, ANullOrOneByteMessageLeavesIntTxtAlone) {
  EDS_DIAG_REC in{};
  in.NtvErr = 9;
  in.pMsgText = "x";
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.ICode, 0);
  EXPECT_STREQ(fb_.IntTxt, "");
}

// A bare header bound to the acquired element supplies the token for the element's entry. The
// session's entry carries NDS_CONN_OWNER_TOKEN. A single free then empties both lists and resets
// the session's tail.
TEST_F(NdsDiagTest, EntriesCarryTheirOwnersToken) {
  NDS_TOKEN tok = 0;
  SES_TOK_ELE* ele = nullptr;
  ASSERT_EQ(Nds_Tok_Acquire(ses_, &tok, 4, &ele, &fb_, 0), NDS_RET_OK);
  auto* dsc = static_cast<NDS_DSC_HEAD*>(nds::AllocZeroed(sizeof(NDS_DSC_HEAD)));
  dsc->Token = tok;
  ele->pDsc = dsc;
  EDS_DIAG_REC in{};
  in.pMsgText = "m";
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
  ASSERT_EQ(Nds_DiagAdd(ses_, ele, &in, &fb_), NDS_RET_OK);
  EXPECT_EQ(ses_->Diag.pFirst->Rec.OwnerToken, NDS_CONN_OWNER_TOKEN);
  EXPECT_EQ(ses_->Diag.pFirst->pOwner, ses_);
  EXPECT_EQ(ele->Diag.pFirst->Rec.OwnerToken, tok);
  EXPECT_EQ(ele->Diag.pFirst->pOwner, ele);
  EXPECT_EQ(ele->State & NDS_ELE_HAS_DIAG, NDS_ELE_HAS_DIAG);
  EXPECT_EQ(fb_.CntEDiag, 1) << "the element's own count";
  Nds_DiagFree(ses_, ele);
  EXPECT_EQ(ses_->Diag.Count, 0);
  EXPECT_EQ(ses_->Diag.ppTail, &ses_->Diag.pFirst);
  EXPECT_EQ(ele->Diag.Count, 0);
  EXPECT_EQ(ele->State, 0);
}

// The second add fails while allocating. Only the item is set, the count stays 1, and the tail
// still points at the first entry's pNext.
TEST_F(NdsDiagTest, AFailedEntryAllocationLeavesTheListUnchanged) {
  EDS_DIAG_REC in{};
  in.pMsgText = "one";
  ASSERT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OK);
  nds::ClearFeedback(&fb_);
  {
    nds::testing::FailingAlloc failing(1);
    EXPECT_EQ(Nds_DiagAdd(ses_, nullptr, &in, &fb_), NDS_RET_OS_MALLOC);
  }
  EXPECT_STREQ(fb_.NdsWrn, "SES_DIAG_DSC");
  EXPECT_EQ(fb_.RCode, 0);
  EXPECT_EQ(ses_->Diag.Count, 1);
  EXPECT_EQ(ses_->Diag.ppTail, &ses_->Diag.pFirst->pNext);
}

// The two entries a connect's back end adds are counted, and the first one's code and text fill
// ICode and IntTxt.
TEST_F(NdsDiagTest, ConnectCountsTheDiagnosticsTheBackEndAdded) {
  nds::testing::Step step = nds::testing::Answers(NDS_RET_WARN, 0);
  step.diags.push_back({100, "connected with a note"});
  step.diags.push_back({101, "and another"});
  nds::testing::Script::Push(nds::testing::EdsOp::Connect, step);
  NDS_CONN_HDL* con = Connect();
  EXPECT_EQ(rc_, NDS_RET_WARN);
  EXPECT_EQ(fb_.CntEDiag, 2);
  EXPECT_EQ(fb_.ICode, 100);
  EXPECT_STREQ(fb_.IntTxt, "connected with a note");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

}  // namespace
