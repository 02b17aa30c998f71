// Commands, prepared statements and procedures: the prepare's flag bits,
// the alternate execution, the row sum, and the procedures' 9999.
#include <gtest/gtest.h>

#include <vector>

#include "nds/testing/connection_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::Step;

// A scripted answer that also reports a row count for the operation.
Step Rows(int32_t rc, int32_t wcode, int32_t rows) {
  Step step = Answers(rc, wcode);
  step.rows = rows;
  return step;
}

class NdsStatementTest : public nds::testing::ConnectionTest {};

TEST_F(NdsStatementTest, ACommandCopiesItsTextAndIsMarkedPreparedWhateverItsResult) {
  struct Case {
    const char* text;
    int32_t len;
  };
  // A null text, a zero length, and a text starting with NUL are each refused naming pText. The
  // token keeps its preset value and the back end is never called.
  for (const Case& c : {Case{nullptr, 5}, Case{"x", 0}, Case{"\0x", 2}}) {
    NDS_TOKEN tok = 0x7777;
    EXPECT_EQ(slots().Nds_CmdExecute(con_, c.len, c.text, &tok, &fb_, 0), NDS_RET_IVL_REF);
    EXPECT_EQ(Item(fb_), "pText");
    EXPECT_EQ(tok, 0x7777u);
  }
  EXPECT_TRUE(Script::Calls().empty());

  Script::Push(EdsOp::CmdExecute, Rows(NDS_RET_EDS_STMEXEC, 0, 3));
  NDS_TOKEN tok = 0;
  // Only the first 6 bytes are copied, giving "UPDATE". The caller's 0x40 reaches the back end but
  // is not kept in the descriptor's flags.
  EXPECT_EQ(slots().Nds_CmdExecute(con_, 6, "UPDATE t SET", &tok, &fb_, 0x40),
            NDS_RET_EDS_STMEXEC);
  // The row count is reported even though the execution failed.
  EXPECT_EQ(fb_.SmtField1, 3);
  const auto* cmd = Find<SES_STM_DSC>(tok);
  ASSERT_NE(cmd, nullptr) << "kept after a failed execution";
  EXPECT_STREQ(cmd->pText, "UPDATE") << "exactly the given length";
  EXPECT_EQ(cmd->Head.Flags, NDS_DSC_PREPARED);
  ASSERT_EQ(Script::Calls().size(), 1u);
  EXPECT_EQ(Script::Calls()[0].flags, 0x40u);
  Script::Reset();
  // A prepared command is freed through the back end's CmdFree.
  EXPECT_EQ(slots().Nds_CmdFree(con_, tok, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::CmdFree})
      << "prepared: the back end frees";
}

TEST_F(NdsStatementTest, PrepareTakesItsBitsFromTheRowTableAndClearsTheCounts) {
  struct Case {
    const char* label;
    uint16_t lobs;
    uint32_t prepState;
    uint32_t tarOper;
    uint32_t callerFlags;
    uint32_t expected;
  };
  // Trace for "update, else insert": the update-insert state bit gives NDS_PSM_HAS_ALT, and an
  // external target whose operation is not an insert gives NDS_PSM_ROWSUM. In the "plain" row the
  // caller's other bits are dropped, since only NDS_DSC_STATISTICS is taken from the caller.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0x80 | 0x2000 | 0x1, NDS_DSC_PREPARED},
      {"statistics", 0, 0, 0, NDS_DSC_STATISTICS, NDS_DSC_PREPARED | NDS_DSC_STATISTICS},
      {"LOB columns", 2, 0, 0, 0, NDS_DSC_PREPARED | NDS_PSM_HAS_LOBS},
      {"update, else insert", 0, MDS_RRS_STATE_EXT_TARGET | MDS_RRS_STATE_UPDATE_INSERT,
       MDS_RRS_OPER_UPDATE_INSERT, 0, NDS_DSC_PREPARED | NDS_PSM_HAS_ALT | NDS_PSM_ROWSUM},
      {"external update", 0, MDS_RRS_STATE_EXT_TARGET, MDS_RRS_OPER_UPDATE, 0,
       NDS_DSC_PREPARED | NDS_PSM_ROWSUM},
      {"external insert", 0, MDS_RRS_STATE_EXT_TARGET, MDS_RRS_OPER_INSERT, 0, NDS_DSC_PREPARED},
      {"update, target not prepared", 0, 0, MDS_RRS_OPER_UPDATE, 0, NDS_DSC_PREPARED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rtbl_.cntLobCol = c.lobs;
    rtbl_.prepState = c.prepState;
    rtbl_.tarOper = c.tarOper;
    // Preset to 99 so that a successful prepare is seen to clear all three counts.
    fb_.PsmField1 = fb_.PsmField2 = fb_.PsmRowSum = 99;
    const NDS_TOKEN tok = Make(2, c.callerFlags);
    ASSERT_EQ(rc_, NDS_RET_OK);
    EXPECT_EQ(Find(tok)->Flags, c.expected);
    EXPECT_EQ(fb_.PsmField1, 0);
    EXPECT_EQ(fb_.PsmField2, 0);
    EXPECT_EQ(fb_.PsmRowSum, 0);
    EXPECT_EQ(Find<SES_PSM_DSC>(tok)->pRTbl, &rtbl_);
  }
  // The table is reset but keeps its row-table FMTID, so the prepare reaches the back end, which
  // then refuses it.
  rtbl_ = {};
  rtbl_.FMTID = MDS_RRS_TBL_GEN_FMTID;
  rtbl_.prepState = MDS_RRS_STATE_EXT_TARGET | MDS_RRS_STATE_UPDATE_INSERT;
  rtbl_.tarOper = MDS_RRS_OPER_UPDATE_INSERT;
  Script::Push(EdsOp::StmPrepare, Answers(NDS_RET_EDS_STMPREP));
  fb_.PsmRowSum = 99;
  const NDS_TOKEN failed = Make(2);
  EXPECT_EQ(rc_, NDS_RET_EDS_STMPREP);
  EXPECT_EQ(fb_.PsmRowSum, 99) << "cleared only on success";
  // NDS_PSM_HAS_ALT is set before the back end is called, while PREPARED and ROWSUM are set only
  // after success.
  EXPECT_EQ(Find(failed)->Flags, NDS_PSM_HAS_ALT) << "not prepared, no row sum";
  Script::Reset();
  // A statement that was never prepared is freed without a back-end call.
  EXPECT_EQ(slots().Nds_StmFree(con_, failed, &fb_, 0), NDS_RET_OK);
  EXPECT_TRUE(Script::Calls().empty()) << "never prepared: the back end has nothing to free";
}

TEST_F(NdsStatementTest, TheAlternateRunsOnlyAfterNoRowUnderItsFlag) {
  struct Case {
    const char* label;
    bool alternate;
    int32_t rc, wcode;
    bool runsAlternate;
  };
  const Case cases[] = {
      {"1/1 with an alternate", true, NDS_RET_WARN, NDS_RET_WARN_NOTFND, true},
      {"0 with an alternate", true, NDS_RET_OK, 0, false},
      {"1/3 with an alternate", true, NDS_RET_WARN, NDS_RET_WARN_SDTRUNC, false},
      {"1/1 without", false, NDS_RET_WARN, NDS_RET_WARN_NOTFND, false},
      {"a failure with an alternate", true, NDS_RET_EDS_STMEXEC, NDS_RET_WARN_NOTFND, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The alternate exists only for an update-insert table. Each row varies one of its three
    // conditions: the flag, rc equal to NDS_RET_WARN, and WCode equal to NOTFND.
    rtbl_.prepState = c.alternate ? MDS_RRS_STATE_UPDATE_INSERT : 0;
    const NDS_TOKEN tok = Make(2);
    // The log is reset after the prepare, so only execution calls are compared. Both answers are
    // queued, but the alternate's answer is used only when the alternate runs.
    Script::Reset();
    Script::Push(EdsOp::StmExecute, Rows(c.rc, c.wcode, 0));
    Script::Push(EdsOp::StmExecuteAlt, Rows(NDS_RET_OK, 0, 1));
    // -1 marks PsmField2 as untouched, since only the alternate writes it.
    fb_.PsmField2 = -1;
    const int32_t rc = slots().Nds_StmExecute(con_, tok, &fb_);
    EXPECT_EQ(fb_.PsmField1, 0);
    if (c.runsAlternate) {
      EXPECT_EQ(rc, NDS_RET_OK) << "the alternate's answer replaces the first";
      // WCode is 0 because the alternate's answer replaces the primary's warning.
      EXPECT_EQ(fb_.WCode, 0);
      EXPECT_EQ(fb_.PsmField2, 1) << "the inserted row";
      EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::StmExecute, EdsOp::StmExecuteAlt}));
    } else {
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(fb_.PsmField2, -1);
      EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::StmExecute});
    }
  }
}

TEST_F(NdsStatementTest, AnExternalUpdateSumsItsRowsOverExecutions) {
  rtbl_.prepState = MDS_RRS_STATE_EXT_TARGET;
  rtbl_.tarOper = MDS_RRS_OPER_UPDATE;
  const NDS_TOKEN tok = Make(2);
  for (int i = 0; i < 3; ++i) {
    Script::Push(EdsOp::StmExecute, Rows(NDS_RET_OK, 0, 2));
    ASSERT_EQ(slots().Nds_StmExecute(con_, tok, &fb_), NDS_RET_OK);
    EXPECT_EQ(fb_.PsmField1, 2);
  }
  // Three executions of 2 rows each sum to 6. PsmField1 holds only the latest count.
  EXPECT_EQ(fb_.PsmRowSum, 6);
  EXPECT_EQ(Find(tok)->CallCount, 4) << "the prepare and three executions";

  rtbl_.tarOper = MDS_RRS_OPER_INSERT;
  // The new prepare clears PsmRowSum to 0, and an insert never adds to it.
  const NDS_TOKEN insert = Make(2);
  Script::Push(EdsOp::StmExecute, Rows(NDS_RET_OK, 0, 2));
  ASSERT_EQ(slots().Nds_StmExecute(con_, insert, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.PsmRowSum, 0) << "an insert's rows are not summed";
}

TEST_F(NdsStatementTest, ProceduresAnswer9999AndStayUntilTheDisconnect) {
  NDS_TOKEN tok = 0;
  MDS_RRS_TBL notAParameterDefinition = rtbl_;
  // A row table passed as the parameter definition is refused because of its FMTID, naming pRTbl.
  EXPECT_EQ(slots().Nds_PrcPrepare(con_, 6, "CALL p",
                                   reinterpret_cast<MDS_RRS_PARM*>(&notAParameterDefinition), &tok,
                                   &fb_, 0),
            NDS_RET_IVL_REF);
  EXPECT_EQ(Item(fb_), "pRTbl");
  // Only the first word holds the parameter FMTID; the rest are zero.
  FMTID parm[15] = {MDS_RRS_PARM_FMTID};
  constexpr uint32_t kCaller = 0x04000000 | 0x08000000 | 0x10000000 | NDS_DSC_STATISTICS;
  EXPECT_EQ(slots().Nds_PrcPrepare(con_, 6, "CALL p", reinterpret_cast<MDS_RRS_PARM*>(parm), &tok,
                                   &fb_, kCaller | 0x2 | 0x100),
            NDS_RET_SRV_NSUP);
  const auto* prc = Find<SES_PRC_DSC>(tok);
  ASSERT_NE(prc, nullptr) << "kept for Nds_PrcFree";
  // The caller's 0x2 and 0x100 are dropped, and PREPARED is not set.
  EXPECT_EQ(prc->Head.Flags, kCaller) << "the caller's procedure bits, not prepared";
  EXPECT_EQ(prc->pParm, reinterpret_cast<MDS_RRS_PARM*>(parm));
  EXPECT_EQ(slots().Nds_PrcCall(con_, tok, &fb_), NDS_RET_SRV_NSUP);

  Script::Reset();
  Script::Push(EdsOp::PrcFree, Answers(NDS_RET_SRV_NSUP));
  // The back end's free is called even though the procedure was never prepared. Its answer is
  // returned, and the descriptor stays.
  EXPECT_EQ(slots().Nds_PrcFree(con_, tok, &fb_, 0), NDS_RET_SRV_NSUP);
  EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::PrcFree}) << "called though unprepared";
  ASSERT_NE(Find(tok), nullptr) << "stays until the disconnect";
  // The disconnect frees it though its free answers 9999 again:
  // LeakSanitizer finds nothing left.
  Script::Push(EdsOp::PrcFree, Answers(NDS_RET_SRV_NSUP));
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
  EXPECT_EQ(Script::CallOps(),
            (std::vector<EdsOp>{EdsOp::PrcFree, EdsOp::PrcFree, EdsOp::Disconnect}));
  // The connection has ended, so con_ no longer names a live handle.
  con_ = nullptr;
}

}  // namespace
