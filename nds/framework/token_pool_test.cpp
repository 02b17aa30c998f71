#include "nds/framework/token_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "nds/framework/diag_list.h"
#include "nds/framework/eds_contract.h"
#include "nds/testing/framework_fixture.h"

namespace {

using nds::testing::Script;

std::vector<std::pair<int, NDS_TOKEN>> g_freed;  // class, token, in call order
int32_t g_freeAnswer = NDS_RET_OK;

// A class free operation as the connection operations will have it: the
// descriptor goes with its token.
template <int Cls>
int32_t FreeDescriptor(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t) {
  g_freed.emplace_back(Cls, tok);
  if (!nds::IsSuccess(g_freeAnswer)) return g_freeAnswer;
  SES_TOK_ELE* ele = nullptr;
  NDS_SES_DSC* ses = con->pSes;
  if (Nds_Tok_Resolve(ses, tok, Cls, &ele, fb, NDS_TOK_KEEP_DIAG) != NDS_RET_OK) return fb->RCode;
  void* dsc = ele->pDsc;
  Nds_Tok_Release(ses, tok, ele, Cls, fb, 0);
  nds::Free(dsc);
  return NDS_RET_OK;
}

class NdsTokenTest : public nds::testing::AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    con_ = Connect();
    ASSERT_NE(con_, nullptr);
    ses_ = con_->pSes;
    g_freed.clear();
    g_freeAnswer = NDS_RET_OK;
    PFN_Nds_ClassFree* table = nds::ClassFreeTable();
    saved_.assign(table, table + NDS_TOK_CLASSES);
    table[0] = &FreeDescriptor<1>;
    table[1] = &FreeDescriptor<2>;
    table[2] = &FreeDescriptor<3>;
    table[3] = &FreeDescriptor<4>;
  }
  void TearDown() override {
    AttachmentTest::TearDown();
    std::copy(saved_.begin(), saved_.end(), nds::ClassFreeTable());
  }

  // Acquires a token of `cls` and binds a descriptor to it.
  NDS_TOKEN Make(int32_t cls, SES_TOK_ELE** out = nullptr) {
    NDS_TOKEN tok = 0;
    SES_TOK_ELE* ele = nullptr;
    rc_ = Nds_Tok_Acquire(ses_, &tok, cls, &ele, &fb_, 0);
    if (rc_ != NDS_RET_OK) return 0;
    auto* dsc = static_cast<NDS_DSC_HEAD*>(nds::AllocZeroed(sizeof(NDS_DSC_HEAD)));
    dsc->FMTID = 0x29010118;
    dsc->pSes = ses_;
    dsc->Token = tok;
    dsc->pEle = ele;
    ele->pDsc = dsc;
    if (out != nullptr) *out = ele;
    return tok;
  }

  int32_t Resolve(NDS_TOKEN tok, int32_t cls, uint32_t flags = 0) {
    SES_TOK_ELE* ele = nullptr;
    nds::ClearFeedback(&fb_);
    return Nds_Tok_Resolve(ses_, tok, cls, &ele, &fb_, flags);
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  std::vector<PFN_Nds_ClassFree> saved_;
};

TEST_F(NdsTokenTest, ConsecutiveTokensDifferOnlyInTheirElement) {
  EXPECT_EQ(Make(3), 0x00000003u);
  EXPECT_EQ(Make(3), 0x01000003u);
  EXPECT_EQ(Make(3), 0x02000003u);
}

TEST_F(NdsTokenTest, AReusedElementCarriesTheNextSequenceAndTheOldTokenIsStale) {
  SES_TOK_ELE* ele = nullptr;
  const NDS_TOKEN first = Make(1, &ele);
  ASSERT_EQ(first, 0x00000001u);
  void* dsc = ele->pDsc;
  ASSERT_EQ(Nds_Tok_Release(ses_, first, ele, 1, &fb_, 0), NDS_RET_OK);
  nds::Free(dsc);
  EXPECT_EQ(Make(1), 0x00010001u);
  EXPECT_EQ(Resolve(first, 1), NDS_RET_IVL_TOKSEQ);
  EXPECT_STREQ(fb_.NdsWrn, "Tok=00000001 SeqNo=1");
}

TEST_F(NdsTokenTest, PoolsGrowBySegmentThenRegionUpToTheirLimit) {
  std::vector<NDS_TOKEN> tokens;
  for (int i = 0; i < NDS_TOK_CLASS_MAX_LIVE; ++i) {
    tokens.push_back(Make(4));
    ASSERT_EQ(rc_, NDS_RET_OK) << i;
  }
  EXPECT_EQ(tokens[42], 0x00000104u) << "the 43rd: segment 1 of region 0";
  EXPECT_EQ(tokens[168], 0x00001004u) << "the 169th: segment 0 of region 1";
  EXPECT_EQ(tokens[671], 0x29003304u) << "the 672nd: element 41 of segment 3, region 3";
  for (NDS_TOKEN t : tokens) EXPECT_EQ(Resolve(t, 4), NDS_RET_OK);
  EXPECT_EQ(Make(4), 0u);
  EXPECT_EQ(rc_, NDS_RET_IVL_TOKMAX);
  EXPECT_STREQ(fb_.NdsWrn, "cls=4 full max=672");
}

TEST_F(NdsTokenTest, AFailedGrowthLeavesThePoolAsItWas) {
  for (int i = 0; i < 4 * NDS_TOK_ELEMENTS; ++i) Make(2);
  SES_TOK_POOL* pool = ses_->pTokCls[1];
  ASSERT_EQ(pool->RgnCount, 1);
  ASSERT_EQ(pool->pRgn[0]->SegCount, 4);
  for (int nth : {1, 2}) {  // the region, then the segment
    SCOPED_TRACE(nth);
    nds::testing::FailingAlloc failing(nth);
    EXPECT_EQ(Make(2), 0u);
    EXPECT_EQ(rc_, NDS_RET_OS_MALLOC);
    EXPECT_STREQ(fb_.NdsWrn, nth == 1 ? "SES_TOK_STDRGN" : "SES_TOK_STDSEG");
    EXPECT_EQ(pool->RgnCount, 1);
    EXPECT_EQ(pool->pRgn[1], nullptr);
  }
  EXPECT_EQ(Make(2), 0x00001002u);
}

struct RefusedToken {
  const char* label;
  NDS_TOKEN token;
  int32_t cls;
  uint32_t flags;
  int32_t code;
  const char* detail;
};

const RefusedToken kRefused[] = {
    {"class of another pool", 0x00000002, 4, 0, NDS_RET_IVL_TOKCLS, "Tok=00000002 Cls=4"},
    {"class out of range", 0x00000005, 5, 0, NDS_RET_IVL_TOKCLS, "Cls=5 min=1 max=4"},
    {"class 0 from the token", 0x00000000, -1, NDS_TOK_CLASS_FROM_TOKEN, NDS_RET_IVL_TOKCLS,
     "Cls=0 min=1 max=4"},
    {"region 5", 0x00005001, 1, 0, NDS_RET_IVL_TOK, "Tok=00005001 RCnt=1"},
    {"segment 3", 0x00000301, 1, 0, NDS_RET_IVL_TOK, "Tok=00000301 SCnt=1"},
    {"element 200", 0xC8000001, 1, 0, NDS_RET_IVL_TOK, "Tok=C8000001 eleId=200 Free"},
    {"free element", 0x05000001, 1, 0, NDS_RET_IVL_TOK, "Tok=05000001 eleId=5 Free"},
    {"sequence", 0x00070001, 1, 0, NDS_RET_IVL_TOKSEQ, "Tok=00070001 SeqNo=0"},
};

TEST_F(NdsTokenTest, RefusesEveryTokenThatNamesNoLiveElement) {
  Make(1);
  for (const RefusedToken& c : kRefused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Resolve(c.token, c.cls, c.flags), c.code);
    EXPECT_STREQ(fb_.NdsWrn, c.detail);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_STREQ(fb_.NdsTxt, "") << "the caller words the message";
  }
}

TEST_F(NdsTokenTest, AnAcquiredElementWithoutDescriptorDoesNotResolve) {
  NDS_TOKEN tok = 0;
  SES_TOK_ELE* ele = nullptr;
  ASSERT_EQ(Nds_Tok_Acquire(ses_, &tok, 1, &ele, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(Resolve(tok, 1), NDS_RET_IVL_TOK);
  EXPECT_STREQ(fb_.NdsWrn, "seg=0 no block");
}

TEST_F(NdsTokenTest, AcquireRefusesABadClass) {
  NDS_TOKEN tok = 7;
  SES_TOK_ELE* ele = reinterpret_cast<SES_TOK_ELE*>(&fb_);
  EXPECT_EQ(Nds_Tok_Acquire(ses_, &tok, 0, &ele, &fb_, 0), NDS_RET_IVL_TOKCLS);
  EXPECT_EQ(tok, 0u);
  EXPECT_EQ(ele, nullptr);
  EXPECT_STREQ(fb_.NdsWrn, "cls=0 min=1 max=4");
}

TEST_F(NdsTokenTest, ReleaseRefusesAnElementTheTokenDoesNotName) {
  SES_TOK_ELE* a = nullptr;
  SES_TOK_ELE* b = nullptr;
  const NDS_TOKEN ta = Make(1, &a);
  Make(1, &b);
  EXPECT_EQ(Nds_Tok_Release(ses_, ta, b, 1, &fb_, 0), NDS_RET_IVL_TOK);
  char want[NDS_FEEDBACK_TEXT];
  std::snprintf(want, sizeof want, "Tok=00000001 pEle=%08lX pVele=%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)));
  EXPECT_STREQ(fb_.NdsWrn, want) << "addresses in full width";
  EXPECT_EQ(a->InUse, NDS_TOK_INUSE);
}

TEST_F(NdsTokenTest, ResolutionClearsTheDiagnosticsOfEarlierOperations) {
  SES_TOK_ELE* ele = nullptr;
  const NDS_TOKEN tok = Make(4, &ele);
  EDS_DIAG_REC rec{};
  rec.pMsgText = "m";
  auto add = [&](SES_TOK_ELE* e) { ASSERT_EQ(Nds_DiagAdd(ses_, e, &rec, &fb_), NDS_RET_OK); };

  add(nullptr);
  add(ele);
  EXPECT_EQ(Resolve(tok, 4, NDS_TOK_KEEP_DIAG), NDS_RET_OK);
  EXPECT_EQ(ses_->Diag.Count, 1);
  EXPECT_EQ(ele->Diag.Count, 1);

  ele->State |= NDS_ELE_RETAINED;
  EXPECT_EQ(Resolve(tok, 4), NDS_RET_OK);
  EXPECT_EQ(ses_->Diag.Count, 0);
  EXPECT_EQ(ele->Diag.Count, 1) << "retained";

  static_cast<NDS_DSC_HEAD*>(ele->pDsc)->BusyMark = 5;
  ele->State &= static_cast<uint8_t>(~NDS_ELE_RETAINED);
  EXPECT_EQ(Resolve(tok, 4), NDS_RET_OK);
  EXPECT_EQ(ele->Diag.Count, 1) << "busy";
  static_cast<NDS_DSC_HEAD*>(ele->pDsc)->BusyMark = 0;

  EXPECT_EQ(Resolve(tok, 4), NDS_RET_OK);
  EXPECT_EQ(ele->Diag.Count, 0);
  EXPECT_EQ(ele->State, 0);

  add(ele);
  ele->State |= NDS_ELE_RETAINED;
  EXPECT_EQ(Resolve(tok, 4, NDS_TOK_KEEP_DIAG | NDS_TOK_CLEAR_ELE_DIAG), NDS_RET_OK);
  EXPECT_EQ(ele->Diag.Count, 0) << "0x200 clears a marked element even when retained";
}

TEST_F(NdsTokenTest, TheDisconnectFreesEveryClassInOrderOncePerDescriptor) {
  const NDS_TOKEN q = Make(4);
  const NDS_TOKEN p = Make(3);
  const NDS_TOKEN s = Make(2);
  const NDS_TOKEN c1 = Make(1);
  const NDS_TOKEN c2 = Make(1);
  for (int i = 0; i < 50; ++i) Make(2);  // a second segment
  g_freed.clear();
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
  ASSERT_EQ(g_freed.size(), 55u);
  EXPECT_EQ(g_freed[0], std::make_pair(1, c1));
  EXPECT_EQ(g_freed[1], std::make_pair(1, c2));
  EXPECT_EQ(g_freed[2], std::make_pair(2, s));
  EXPECT_EQ(g_freed[53], std::make_pair(3, p));
  EXPECT_EQ(g_freed[54], std::make_pair(4, q));
}

TEST_F(NdsTokenTest, ADescriptorWhoseFreeFailedGoesAllTheSame) {
  Make(1);
  SES_TOK_ELE* ele = nullptr;
  Make(2, &ele);
  EDS_DIAG_REC rec{};
  rec.pMsgText = "kept until the end";
  ASSERT_EQ(Nds_DiagAdd(ses_, ele, &rec, &fb_), NDS_RET_OK);
  for (int i = 0; i < 43; ++i) Make(3);
  nds::ClassFreeTable()[3] = nullptr;  // no query free operation yet
  Make(4);
  g_freeAnswer = NDS_RET_EDS_STMFREE;
  nds::testing::HeapCounter heap;
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
  EXPECT_EQ(g_freed.size(), 45u);
  // 46 descriptors, one diagnostic, one grown segment and the session.
  EXPECT_EQ(heap.frees(), 46 + 1 + 1 + 1);
}

}  // namespace
