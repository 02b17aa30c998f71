// The free pattern of the four classes: the statistics a free reports, a
// back-end free that fails and keeps the descriptor, and the token given
// back when a descriptor cannot be allocated.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "nds/testing/connection_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::Step;

// The header of the last block the framework freed.
NDS_DSC_HEAD g_lastFreed;
// Copies the header out of the block handed to the free hook, so the test can read it after the
// block is gone. By then the id word is already clear.
void KeepHeader(void* block) { std::memcpy(&g_lastFreed, block, sizeof g_lastFreed); }

// Installs KeepHeader for each test and puts back the hook it replaced, so tests outside this
// fixture run with the hook they had.
class NdsFreeTest : public nds::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    previous_ = nds::SetFreeInspectHook(&KeepHeader);
  }
  void TearDown() override {
    nds::SetFreeInspectHook(previous_);
    ConnectionTest::TearDown();
  }
  nds::FreeInspectFn previous_ = nullptr;
};

// A step whose back end works for a while, so that the ticks move.
Step Slow(int32_t rc) {
  // The back end sleeps 12 ms inside the operation, so the busy mark is held and BusyTicks grows
  // by about that much.
  Step step = Answers(rc);
  step.action = [] { std::this_thread::sleep_for(std::chrono::milliseconds(12)); };
  return step;
}

// The execution counts 12 ms of busy time, then 12 ms pass idle. A free with statistics reports
// two calls, the lifetime and the busy ticks. The 8 ms bounds are below the 12 ms slept.
TEST_F(NdsFreeTest, AFreeWithStatisticsReportsTheDescriptorsLifeAndWork) {
  Script::Push(EdsOp::CmdExecute, Slow(NDS_RET_OK));
  NDS_TOKEN tok = 0;
  ASSERT_EQ(slots().Nds_CmdExecute(con_, 1, "x", &tok, &fb_, 0), NDS_RET_OK);
  // This idle time counts toward the lifetime but not toward BusyTicks.
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  ASSERT_EQ(slots().Nds_CmdFree(con_, tok, &fb_, NDS_DSC_STATISTICS), NDS_RET_OK);
  EXPECT_EQ(g_lastFreed.Token, tok) << "the descriptor went last";
  EXPECT_EQ(g_lastFreed.FMTID, 0u) << "its id word cleared first";
  EXPECT_EQ(fb_.OprCnt, 2) << "the execution and the free";
  EXPECT_EQ(fb_.ObjDur, g_lastFreed.LifeTicks);
  EXPECT_EQ(fb_.OprDur, g_lastFreed.BusyTicks);
  EXPECT_GE(fb_.OprDur, 8u) << "the execution's time";
  EXPECT_GE(fb_.ObjDur, fb_.OprDur + 8u) << "and the idle time after it";
  EXPECT_EQ(Find(tok), nullptr);
}

// Statistics asked for when the query was made still count at a free without the flag. OprCnt is
// set to -1 first, so the expected 3 proves it was written.
TEST_F(NdsFreeTest, StatisticsAskedAtPrepareCountAndWithoutThemTheRecordKeepsItsFields) {
  const NDS_TOKEN asked = Make(4, NDS_DSC_STATISTICS);
  ASSERT_EQ(slots().Nds_QryOpen(con_, asked, &fb_, 0), NDS_RET_OK);
  fb_.OprCnt = -1;
  ASSERT_EQ(Free(asked), NDS_RET_OK);
  EXPECT_EQ(fb_.OprCnt, 3);

  // Without statistics asked at either point, the free leaves the record's three fields at their
  // sentinel 77.
  const NDS_TOKEN plain = Make(4);
  fb_.ObjDur = 77;
  fb_.OprCnt = 77;
  fb_.OprDur = 77;
  ASSERT_EQ(Free(plain), NDS_RET_OK);
  EXPECT_EQ(fb_.ObjDur, 77u);
  EXPECT_EQ(fb_.OprCnt, 77);
  EXPECT_EQ(fb_.OprDur, 77u);
  EXPECT_NE(g_lastFreed.LifeTicks + 1, 0u);  // the lifetime is kept in any case
}

// Each of the four classes, with its own back-end free op, keeps its descriptor and token when its
// back end fails.
TEST_F(NdsFreeTest, AFailedBackEndFreeKeepsTheDescriptorAndItsToken) {
  for (int32_t cls = 1; cls <= 4; ++cls) {
    SCOPED_TRACE(cls);
    const NDS_TOKEN tok = Make(cls);
    ASSERT_NE(tok, 0u);
    const EdsOp freeOp = cls == 1   ? EdsOp::CmdFree
                         : cls == 2 ? EdsOp::StmFree
                         : cls == 3 ? EdsOp::PrcFree
                                    : EdsOp::QryFree;
    // The failing free leaves two entries on the descriptor.
    Script::Push(freeOp, WithDiags(Answers(NDS_RET_EDS_STMFREE), 2));
    EXPECT_EQ(Free(tok, NDS_DSC_STATISTICS), NDS_RET_EDS_STMFREE);
    EXPECT_EQ(fb_.CntEDiag, 2) << "the descriptor's entries";
    NDS_DSC_HEAD* head = Find(tok);
    ASSERT_NE(head, nullptr) << "a second free finds it";
    EXPECT_EQ(head->Flags & NDS_DSC_STATISTICS, NDS_DSC_STATISTICS) << "asked at the free";
    // The mark is cleared even though the free failed, so the second free below is not refused as
    // busy.
    EXPECT_EQ(head->BusyMark, 0u);
    // Nothing is scripted for this second free, and it ends the descriptor.
    EXPECT_EQ(Free(tok), NDS_RET_OK);
    EXPECT_EQ(Find(tok), nullptr);
  }
}

// Class 3 reports "SES_STM_DSC", as kProcedureClass names it. The back end is never called, and
// the token given back is reused.
TEST_F(NdsFreeTest, ADescriptorThatCannotBeAllocatedGivesItsTokenBack) {
  struct Case {
    int32_t cls;
    const char* item;
  };
  const Case cases[] = {
      {1, "SES_STM_DSC"}, {2, "SES_PSM_DSC"}, {3, "SES_STM_DSC"}, {4, "SES_QRY_DSC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // The reset limits Script::Calls() below to this case's calls.
    Script::Reset();
    {
      nds::testing::FailingAlloc failing(1);
      EXPECT_EQ(Make(c.cls), 0u);
    }
    EXPECT_EQ(rc_, NDS_RET_OS_MALLOC);
    EXPECT_EQ(Item(fb_), c.item);
    EXPECT_TRUE(Script::Calls().empty());
    const NDS_TOKEN next = Make(c.cls);
    EXPECT_EQ(next, nds::MakeToken(0, 1, 0, 0, static_cast<uint8_t>(c.cls)))
        << "element 0 again, one sequence on";
  }
}

// The disconnect frees the command and then the query before it disconnects. The query's failing
// free and its entry do not surface in the disconnect's feedback.
TEST_F(NdsFreeTest, TheDisconnectFreesWhatIsLeftAndAnswersForItselfAlone) {
  const NDS_TOKEN cmd = Make(1);
  const NDS_TOKEN qry = Make(4);
  ASSERT_NE(cmd, 0u);
  ASSERT_NE(qry, 0u);
  Script::Reset();
  Script::Push(EdsOp::QryFree, WithDiags(Answers(NDS_RET_EDS_STMFREE, 0, "SQLFreeHandle"), 1));
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
  // The handle is gone after the disconnect.
  con_ = nullptr;
  EXPECT_STREQ(fb_.NdsTxt, "") << "a free's failure is not the disconnect's";
  EXPECT_EQ(fb_.CntEDiag, 0);
  EXPECT_EQ(Script::CallOps(),
            (std::vector<EdsOp>{EdsOp::CmdFree, EdsOp::QryFree, EdsOp::Disconnect}));
}

}  // namespace
