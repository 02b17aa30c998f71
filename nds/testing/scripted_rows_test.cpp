// The scripted back end's rows against a real store: a fetch fills the
// store statement's row table in place (its LOB through the store's lists),
// the store inserts it as a copy would, and an execution reads the LOB back
// through the list its slot names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/data/statement.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/token_pool.h"
#include "nds/testing/framework_fixture.h"

namespace {

using mds::testing::DocStore;
using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::ScriptRow;

class ScriptedRowsTest : public nds::testing::AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    ASSERT_EQ(DocStore::Create(location_.path()), "");
    ASSERT_EQ(store_.Open(location_.path()), "");
    rtbl_ = store_.statement()->head.table;
    ASSERT_EQ(rtbl_->cntLobCol, 1);
    con_ = Connect("docs");
    ASSERT_NE(con_, nullptr);
    for (NDS_DSC_HEAD* head : {&qry_.Head, &psm_.Head}) {
      head->pSes = con_->pSes;
      ASSERT_EQ(Nds_Tok_Acquire(con_->pSes, &head->Token, 4, &head->pEle, &fb_, 0), NDS_RET_OK);
    }
    qry_.pRTbl = rtbl_;
    qry_.Head.Flags = NDS_QRY_HAS_LOBS;
    psm_.pRTbl = rtbl_;
    Script::Reset();
    nds::ClearFeedback(&fb_);
  }
  void TearDown() override {
    AttachmentTest::TearDown();
    EXPECT_EQ(store_.Close(), "");
  }

  // The image of a row with this ID and name; the LOB's null bit set
  // when `lobNull`.
  ScriptRow Row(int32_t id, const std::string& name, std::optional<std::vector<uint8_t>> lob) {
    ScriptRow row;
    row.image.assign(rtbl_->rowLen, 0);
    const MDS_RRS_COL* cols = rtbl_->vcolSet;
    std::memcpy(row.image.data() + cols[0].valOff, &id, sizeof id);
    const auto n = static_cast<uint16_t>(name.size());
    std::memcpy(row.image.data() + cols[1].valOff, &n, 2);
    std::memcpy(row.image.data() + cols[1].valOff + 2, name.data(), n);
    if (lob.has_value()) {
      row.lobs.push_back(std::move(lob));
    } else {
      const MDS_RRS_COL& doc = *rtbl_->ppLobCols[0];
      row.image[static_cast<std::size_t>(doc.nullByte - rtbl_->pRowBuf)] |= doc.mapBit;
    }
    return row;
  }

  int32_t Insert() {
    MDS_STBL_STMT* stmt = store_.statement();
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    return stmt->insert(stmt, &mfb);
  }

  mds::testing::ScratchLocation location_;
  DocStore store_;
  MDS_RRS_TBL* rtbl_ = nullptr;
  NDS_CONN_HDL* con_ = nullptr;
  SES_QRY_DSC qry_{};
  SES_PSM_DSC psm_{};
};

TEST_F(ScriptedRowsTest, FetchedRowsAndTheirLobsReachTheStore) {
  const std::vector<uint8_t> big = mds::testing::DocLob(70000, 9);
  Script::QueueRows({Row(1, "first", big), Row(2, "second", std::nullopt)});
  ASSERT_EQ(store_.Begin(), 0);
  ASSERT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  EXPECT_NE(mds::rowtable::LobSlotToken(rtbl_->ppLobCols[0]->value), 0u);
  ASSERT_EQ(Insert(), 0);
  ASSERT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  EXPECT_EQ(mds::rowtable::LobSlotToken(rtbl_->ppLobCols[0]->value), 0u) << "reset before";
  ASSERT_EQ(Insert(), 0);
  EXPECT_EQ(qry_.Head.RowCount, 2);

  Script::Push(EdsOp::QryFetch, Answers(NDS_RET_EDS_CSRFETCH));
  EXPECT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_EDS_CSRFETCH) << "a step comes first";
  EXPECT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(qry_.Head.Flags & NDS_QRY_EOD, NDS_QRY_EOD);
  Script::Push(EdsOp::QryFetch, Answers(NDS_RET_EDS_CSRFETCH));
  EXPECT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_WARN) << "at the end the back end goes no further";
  EXPECT_EQ(Script::Pending(), 1u);
  ASSERT_EQ(store_.Commit(), 0);

  std::string error;
  const auto rows = store_.ReadAll(&error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(1).name, "first");
  EXPECT_FALSE(rows.at(1).lobNull);
  EXPECT_EQ(rows.at(1).lob, big);
  EXPECT_EQ(rows.at(2).name, "second");
  EXPECT_TRUE(rows.at(2).lobNull);
}

TEST_F(ScriptedRowsTest, AnExecutionReadsTheLobThroughItsSlot) {
  const std::vector<uint8_t> lob = mds::testing::DocLob(5000, 4);
  Script::QueueRows({Row(7, "seven", lob)});
  ASSERT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(Eds_StmExecute(&psm_, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
  const auto pending = Script::Uncommitted(con_);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].row.size(), rtbl_->rowLen);
  ASSERT_EQ(pending[0].lobs.size(), 1u);
  EXPECT_EQ(pending[0].lobs[0], lob);
}

TEST_F(ScriptedRowsTest, AnExecutionWhoseLobSlotResolvesToNothingFails) {
  Script::QueueRows({Row(8, "eight", std::vector<uint8_t>(10, 1))});
  ASSERT_EQ(Eds_QryFetch(&qry_, &fb_, 0), NDS_RET_OK);
  mds::rowtable::PutLobSlot(rtbl_->ppLobCols[0]->value, 0x7F7F7F06);  // no live list
  EXPECT_EQ(Eds_StmExecute(&psm_, &fb_, 0), NDS_RET_PSMGETLOB);
  EXPECT_STREQ(fb_.NdsWrn, "LobSlot");
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_TRUE(Script::Uncommitted(con_).empty());
}

}  // namespace
