// Query operations: the open state the framework keeps, the 401 to 403
// answers, fetch without a state test, and the prepare's flag bits.
#include <gtest/gtest.h>

#include <vector>

#include "nds/testing/connection_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;

// A connection fixture for queries. Prepared makes a query through Make(4, flags), requires
// success, then resets the Script so that later call checks see only later back-end calls.
class NdsQueryTest : public nds::testing::ConnectionTest {
 protected:
  NDS_TOKEN Prepared(uint32_t flags = 0) {
    const NDS_TOKEN tok = Make(4, flags);
    EXPECT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    Script::Reset();
    return tok;
  }
  uint32_t Flags(NDS_TOKEN tok) { return Find(tok)->Flags; }
};

TEST_F(NdsQueryTest, PrepareKeepsTheCallersBitsAndMarksLobColumns) {
  // 0x80 and the open bit 0x2000 lie outside the bits a prepare keeps, so they are dropped. The
  // successful back-end prepare adds NDS_DSC_PREPARED.
  const NDS_TOKEN plain = Prepared(0x1 | NDS_QRY_UPDATE | NDS_DSC_STATISTICS | 0x80 | 0x2000);
  EXPECT_EQ(Flags(plain), 0x1 | NDS_QRY_UPDATE | NDS_DSC_STATISTICS | NDS_DSC_PREPARED)
      << "no other caller bit, no open state from the caller";
  EXPECT_EQ(Find<SES_QRY_DSC>(plain)->pRTbl, &rtbl_);
  EXPECT_EQ(Find<SES_QRY_DSC>(plain)->RtblKind, 1) << "no LOB columns";

  // With cntLobCol above 0, the prepare marks NDS_QRY_HAS_LOBS before calling the back end.
  rtbl_.cntLobCol = 1;
  const NDS_TOKEN lobs = Prepared();
  EXPECT_EQ(Flags(lobs), NDS_QRY_HAS_LOBS | NDS_DSC_PREPARED);

  // The back end refuses the prepare. The descriptor and token still exist, but the prepared bit
  // is never set.
  Script::Push(EdsOp::QryPrepare, Answers(NDS_RET_EDS_STMPREP));
  const NDS_TOKEN failed = Make(4);
  EXPECT_EQ(rc_, NDS_RET_EDS_STMPREP);
  ASSERT_NE(Find(failed), nullptr) << "kept for the caller to free";
  EXPECT_EQ(Flags(failed) & NDS_DSC_PREPARED, 0u);
}

TEST_F(NdsQueryTest, ARowTableIsRequired) {
  NDS_TOKEN tok = 0;
  // A null table, then one with the wrong FMTID, are both refused with item pRTbl before any
  // descriptor is made or the back end is called.
  EXPECT_EQ(slots().Nds_QryPrepare(con_, nullptr, &tok, &fb_, 0), NDS_RET_IVL_REF);
  EXPECT_EQ(Item(fb_), "pRTbl");
  rtbl_.FMTID = MDS_RRS_PDEF_FMTID;
  EXPECT_EQ(slots().Nds_QryPrepare(con_, &rtbl_, &tok, &fb_, 0), NDS_RET_IVL_REF);
  EXPECT_EQ(Item(fb_), "pRTbl");
  EXPECT_TRUE(Script::Calls().empty());
  rtbl_.FMTID = MDS_RRS_TBL_TIED_FMTID;
  EXPECT_EQ(slots().Nds_QryPrepare(con_, &rtbl_, &tok, &fb_, 0), NDS_RET_OK);
  // The accepted prepare gets the first token, showing that the two refusals took none.
  EXPECT_EQ(tok, nds::MakeToken(0, 0, 0, 0, 4)) << "the refusals took no token";
}

TEST_F(NdsQueryTest, OpenTwiceIsRefusedAndClosingAClosedQueryCallsNothing) {
  const NDS_TOKEN tok = Prepared();
  // Set to 9 so that the reset to 0 on a successful open is visible.
  Find(tok)->RowCount = 9;
  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0x77), NDS_RET_OK);
  EXPECT_EQ(Flags(tok) & NDS_QRY_OPEN, NDS_QRY_OPEN);
  EXPECT_EQ(Find(tok)->RowCount, 0) << "counting starts at the open";
  ASSERT_EQ(Script::Calls().size(), 1u);
  EXPECT_EQ(Script::Calls()[0].flags, 0x77u) << "the caller's flags go to the back end";
  // The second open is refused before the back end, so the call count stays at 1.
  EXPECT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_QRYISOPEN);
  EXPECT_EQ(Script::Calls().size(), 1u);

  ASSERT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::QryOpen, EdsOp::QryClose}));
  // Without the open bit, close skips Eds_QryClose and still answers OK.
  EXPECT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(Script::Calls().size(), 2u) << "a closed query closes without the back end";
}

TEST_F(NdsQueryTest, UpdateAndDeleteWantAPreparedQueryOpenInUpdateMode) {
  struct Case {
    const char* label;
    uint32_t prepareFlags;
    bool prepareFails;
    bool open;
    int32_t expected;
  };
  const Case cases[] = {
      {"unprepared", NDS_QRY_UPDATE, true, false, NDS_RET_QRYNOTPREP},
      {"closed", NDS_QRY_UPDATE, false, false, NDS_RET_QRYNOTOPEN},
      {"open, read only", 0, false, true, NDS_RET_QRYNOTOPEN},
      {"open in update mode", NDS_QRY_UPDATE, false, true, NDS_RET_OK},
  };
  // PositionedWrite tests the prepared bit first, giving 401. Otherwise it needs both the open bit
  // and the update bit, and a closed or read-only query gives 403. The unprepared case comes from
  // a failed back-end prepare.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.prepareFails) Script::Push(EdsOp::QryPrepare, Answers(NDS_RET_EDS_STMPREP));
    const NDS_TOKEN tok = Make(4, c.prepareFlags);
    if (c.open) {
      ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
    }
    // The reset leaves only the update and delete calls in CallOps.
    Script::Reset();
    EXPECT_EQ(slots().Nds_QryUpdate(con_, tok, &fb_), c.expected);
    EXPECT_EQ(slots().Nds_QryDelete(con_, tok, &fb_), c.expected);
    const std::vector<EdsOp> called =
        c.expected == NDS_RET_OK ? std::vector<EdsOp>{EdsOp::QryUpdate, EdsOp::QryDelete}
                                 : std::vector<EdsOp>{};
    EXPECT_EQ(Script::CallOps(), called);
  }
}

TEST_F(NdsQueryTest, FetchHasNoStateTestAndTellsTheRowCount) {
  const NDS_TOKEN tok = Prepared();
  Script::Push(EdsOp::QryFetch, Answers(NDS_RET_EDS_CSRFETCH));
  // Fetch has no state test, so a query that was never opened still reaches the back end, and its
  // code passes through.
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_EDS_CSRFETCH)
      << "a query never opened: the back end answers";
  EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::QryFetch});

  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
  // Two rows of 200 bytes each. The second fetch overwrites row_, so its last byte is 8, and
  // QryField1 carries the row count of 2.
  Script::QueueRows({{std::vector<uint8_t>(200, 7), {}}, {std::vector<uint8_t>(200, 8), {}}});
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(fb_.QryField1, 2);
  EXPECT_EQ(row_[199], 8);
  // The third fetch finds no row: the back end answers a warning with reason EOD and sets
  // NDS_QRY_EOD.
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(Flags(tok) & NDS_QRY_EOD, NDS_QRY_EOD);
  Script::Reset();
  EXPECT_EQ(slots().Nds_QryFetch(con_, tok, &fb_), NDS_RET_WARN) << "after the end: the back end";
  EXPECT_EQ(Script::CallOps(), std::vector<EdsOp>{EdsOp::QryFetch});

  ASSERT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(Flags(tok) & (NDS_QRY_OPEN | NDS_QRY_EOD), 0u);
}

TEST_F(NdsQueryTest, AFailedOpenLeavesItClosedAndAFailedCloseLeavesItOpen) {
  const NDS_TOKEN tok = Prepared();
  // Only a successful open resets RowCount, so the 5 survives the failed open.
  Find(tok)->RowCount = 5;
  Script::Push(EdsOp::QryOpen, Answers(NDS_RET_EDS_CSROPEN, 0, "SQLExecute"));
  EXPECT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_EDS_CSROPEN);
  EXPECT_EQ(Item(fb_), "SQLExecute") << "the back end's code and item pass through";
  EXPECT_EQ(Flags(tok) & NDS_QRY_OPEN, 0u);
  EXPECT_EQ(Find(tok)->RowCount, 5);

  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
  // EOD is set by hand to show that a failed close clears neither state bit, which is why the next
  // open is refused as already open.
  Find(tok)->Flags |= NDS_QRY_EOD;
  Script::Push(EdsOp::QryClose, Answers(NDS_RET_EDS_CSRCLOSE));
  EXPECT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_EDS_CSRCLOSE);
  EXPECT_EQ(Flags(tok) & (NDS_QRY_OPEN | NDS_QRY_EOD), NDS_QRY_OPEN | NDS_QRY_EOD);
  EXPECT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_QRYISOPEN);
}

TEST_F(NdsQueryTest, TheFrameworkLeavesTheBackEndsBitsAlone) {
  const NDS_TOKEN tok = Prepared();
  constexpr uint32_t kBackEnd = 0x00010000 | 0x80;
  Find(tok)->Flags |= kBackEnd;
  ASSERT_EQ(slots().Nds_QryOpen(con_, tok, &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(slots().Nds_QryClose(con_, tok, &fb_), NDS_RET_OK);
  EXPECT_EQ(Flags(tok), kBackEnd | NDS_DSC_PREPARED);
}

}  // namespace
