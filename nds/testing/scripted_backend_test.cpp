#include "nds/testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/eds_contract.h"
#include "nds/framework/token_pool.h"
#include "nds/testing/framework_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::Step;

class ScriptedBackendTest : public nds::testing::AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    con_ = Connect("orders");
    ASSERT_NE(con_, nullptr);
    ses_ = con_->pSes;
    ASSERT_EQ(Nds_Tok_Acquire(ses_, &head_.Token, 4, &head_.pEle, &fb_, 0), NDS_RET_OK);
    head_.pSes = ses_;  // the element stays without descriptor: the pool keeps it
    Script::Reset();
    nds::ClearFeedback(&fb_);
  }
  SES_QRY_DSC* qry() { return &any_.qry; }
  SES_PSM_DSC* psm() { return &any_.psm; }
  SES_PRC_DSC* prc() { return &any_.prc; }

  // One descriptor seen as each class: the classes share their header.
  union AnyDescriptor {
    NDS_DSC_HEAD head;
    SES_QRY_DSC qry;
    SES_PSM_DSC psm;
    SES_PRC_DSC prc;
  };

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  AnyDescriptor any_{};
  NDS_DSC_HEAD& head_ = any_.head;
};

TEST_F(ScriptedBackendTest, WithoutAScriptAnswersItsDefaultsAndRecordsEveryCall) {
  EXPECT_EQ(Eds_QryOpen(qry(), &fb_, 2), NDS_RET_OK);
  EXPECT_EQ(Eds_QryFetch(qry(), &fb_, 0), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(head_.Flags & 0x4000u, 0x4000u);
  EXPECT_EQ(Eds_PrcPrepare(prc(), &fb_, 0), NDS_RET_SRV_NSUP);
  EXPECT_EQ(Eds_PrcCall(prc(), &fb_, 0), NDS_RET_SRV_NSUP);
  EXPECT_EQ(Eds_StmExecute(psm(), &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(Eds_TxnCommit(ses_, &fb_, 5), NDS_RET_OK);
  const std::vector<nds::testing::Call>& calls = Script::Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].op, EdsOp::QryOpen);
  EXPECT_EQ(calls[0].block, &head_);
  EXPECT_EQ(calls[0].flags, 2u);
  EXPECT_EQ(calls[5].op, EdsOp::TxnCommit);
  EXPECT_EQ(calls[5].block, ses_);
  EXPECT_EQ(calls[5].flags, 5u);
}

TEST_F(ScriptedBackendTest, AStepAnswersWithItsFieldsAfterItsAction) {
  Step step = Answers(NDS_RET_EDS_CSRFETCH, 0, "Fetch");
  step.icode = -911;
  step.intTxt = "deadlock";
  step.diags.push_back({-911, "rolled back"});
  std::size_t callsSeen = 0;
  int32_t rcSeen = -1;
  step.action = [&] {
    callsSeen = Script::Calls().size();
    rcSeen = fb_.RCode;
  };
  Script::Push(EdsOp::QryFetch, step);
  EXPECT_EQ(Eds_QryFetch(qry(), &fb_, 0), NDS_RET_EDS_CSRFETCH);
  EXPECT_EQ(callsSeen, 1u) << "the call is recorded before the action runs";
  EXPECT_EQ(rcSeen, 0) << "the action runs before the answer";
  EXPECT_STREQ(fb_.NdsWrn, "Fetch");
  EXPECT_EQ(fb_.ICode, -911);
  EXPECT_STREQ(fb_.IntTxt, "deadlock");
  EXPECT_EQ(head_.pEle->Diag.Count, 1) << "a descriptor's diagnostics go to its element";
  EXPECT_EQ(head_.Flags & 0x4000u, 0u);
  EXPECT_EQ(Eds_QryFetch(qry(), &fb_, 0), NDS_RET_WARN) << "the script is used up";
}

TEST_F(ScriptedBackendTest, TakesStepsFromTheConnectString) {
  NDS_CONN_HDL* con = Connect("QryFetch=1019+diag;Disconnect=1008;Nothing=3;TxnAbort=1:1");
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Script::Pending(), 3u);
  EXPECT_EQ(Eds_QryFetch(qry(), &fb_, 0), NDS_RET_EDS_CSRFETCH);
  EXPECT_EQ(head_.pEle->Diag.Count, 1);
  EXPECT_EQ(Eds_TxnAbort(con->pSes, &fb_, 0), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, 1);
  EXPECT_EQ(Disconnect(con), NDS_RET_EDS_CONDIS);
}

TEST_F(ScriptedBackendTest, WritesSurviveOnlyWhenCommitted) {
  Script::SetRowReader([](EdsOp op, const void* dsc) {
    return std::string(nds::testing::OpName(op)) + "#" +
           std::to_string(static_cast<const NDS_DSC_HEAD*>(dsc)->Token);
  });
  const std::string tok = std::to_string(head_.Token);
  ASSERT_EQ(Eds_StmExecute(psm(), &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(Eds_TxnCommit(ses_, &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(Eds_QryUpdate(qry(), &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(Eds_TxnAbort(ses_, &fb_, 0), NDS_RET_OK);
  Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_PKDUP));
  EXPECT_EQ(Eds_StmExecute(psm(), &fb_, 0), NDS_RET_EDS_PKDUP);
  ASSERT_EQ(Eds_QryDelete(qry(), &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(Script::Uncommitted(con_).size(), 1u);
  EXPECT_EQ(Script::Uncommitted(con_)[0].row, "QryDelete#" + tok);
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
  const std::vector<nds::testing::WrittenRow> rows = Script::Committed("orders");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].op, EdsOp::StmExecute);
  EXPECT_EQ(rows[0].row, "StmExecute#" + tok);
}

}  // namespace
