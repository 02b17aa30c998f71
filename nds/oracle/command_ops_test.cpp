// Immediate commands and procedures through the framework's slots on a
// connected session: what a command answers for rows changed, no row and a
// failure; the handles it takes and gives back; procedures refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/oracle/testing/oci_seam.h"
#include "nds/oracle/testing/oracle_fixture.h"

namespace nds::oracle::testing {
namespace {

class OracleCommands : public OracleTest {
 protected:
  void SetUp() override {
    OracleTest::SetUp();
    con_ = Connect("srv1", GetParamCharset());
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    OracleTest::TearDown();
  }
  virtual std::string_view GetParamCharset() { return "UTF-8"; }

  // Runs `sql` as a command; its answer, with its row count in `rows_`.
  int32_t Run(std::string_view sql) {
    fb_ = PrivateFeedback();
    NDS_TOKEN tok{};
    const int32_t rc =
        Nds_CmdExecute(con_, static_cast<int32_t>(sql.size()), sql.data(), &tok, &fb_, 0);
    rows_ = fb_.SmtField1;
    item_ = ItemOf(fb_);
    icode_ = fb_.ICode;
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(Nds_CmdFree(con_, tok, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
    return rc;
  }

  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }

  NDS_CONN_HDL* con_ = nullptr;
  int32_t rows_ = -7;
  int32_t icode_ = 0;
  std::string item_;
};

TEST_F(OracleCommands, RowsChangedNoRowAndFailuresAnswerWhatHappened) {
  struct Case {
    const char* sql;
    int32_t rc;
    int32_t rows;
    int32_t native;
  };
  const Case kCases[] = {
      {"UPDATE T SET name = 'uno' WHERE id = 1", NDS_RET_OK, 1, 0},
      {"UPDATE T SET name = 'x' WHERE id > 0", NDS_RET_OK, 2, 0},
      // A searched statement that matches no row did what it was asked.
      {"UPDATE T SET name = 'none' WHERE id = 99", NDS_RET_OK, 0, 0},
      {"DELETE FROM T WHERE id = 99", NDS_RET_OK, 0, 0},
      {"INSERT INTO T (id, name) VALUES (1, 'dup')", NDS_RET_EDS_STMEXEC, -7, 1},
      {"UPDATE Missing SET name = 'x'", NDS_RET_EDS_STMEXEC, -7, 942},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    rows_ = -7;
    EXPECT_EQ(Run(c.sql), c.rc) << fb_.NdsTxt;
    if (c.rc == NDS_RET_OK) {
      EXPECT_EQ(rows_, c.rows);
    }
    if (c.native != 0) {
      EXPECT_EQ(icode_, c.native) << fb_.NdsTxt;
    }
  }
  Commit();
  EXPECT_EQ(NameOf(1), "x");
}

TEST_F(OracleCommands, EveryHandleTakenIsGivenBackWhateverTheOutcome) {
  OciSeam seam;
  const int before = seam.live();
  EXPECT_EQ(Run("UPDATE T SET name = 'a' WHERE id = 1"), NDS_RET_OK);
  EXPECT_EQ(seam.live(), before);
  EXPECT_EQ(Run("UPDATE Missing SET name = 'x'"), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(seam.live(), before);

  struct Case {
    int nth;
    const char* item;
  };
  for (const Case c : {Case{1, "STM Hdl"}, Case{2, "ERR Hdl"}}) {
    seam.FailNth(OciCall::kHandleAlloc, c.nth);
    EXPECT_EQ(Run("UPDATE T SET name = 'b' WHERE id = 1"), NDS_RET_EDS_STMACQ);
    EXPECT_EQ(item_, c.item);
    EXPECT_EQ(seam.live(), before);
  }
  seam.FailNth(OciCall::kStmtExecute, 1);
  EXPECT_EQ(Run("UPDATE T SET name = 'c' WHERE id = 1"), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(seam.live(), before);
  Commit();
  EXPECT_EQ(NameOf(1), "a");
}

TEST_F(OracleCommands, ProceduresAreRefusedAfterTakingHandlesTheFreeGivesBack) {
  OciSeam seam;
  const int before = seam.live();
  constexpr std::string_view kText = "BEGIN p(1); END;";
  NDS_TOKEN tok{};
  fb_ = PrivateFeedback();
  EXPECT_EQ(Nds_PrcPrepare(con_, static_cast<int32_t>(kText.size()), kText.data(), nullptr, &tok,
                           &fb_, 0),
            NDS_RET_SRV_NSUP);
  EXPECT_EQ(seam.calls(OciCall::kHandleAlloc), 2);
  EXPECT_EQ(seam.live(), before + 2);
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Nds_PrcFree(con_, tok, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  EXPECT_EQ(seam.live(), before);
}

// A session in another character set: the command goes out converted, and
// a failing prepare attaches the text as it was sent.
class OracleLatinCommands : public OracleCommands {
  std::string_view GetParamCharset() override { return "ISO-8859-1"; }
};

TEST_F(OracleLatinCommands, ACommandIsConvertedAndAFailedPrepareAttachesTheSentText) {
  EXPECT_EQ(Run("UPDATE T SET name = 'caf\xC3\xA9' WHERE id = 2"), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(rows_, 1);
  Commit();
  EXPECT_EQ(NameOf(2), "caf\xC3\xA9");

  // A descriptor of its own, whose records go to the session's list.
  static char bad[] = "UPDATE Missing SET name = '\xC3\xA9'";
  auto* stm = static_cast<SES_STM_DSC*>(std::calloc(1, sizeof(SES_STM_DSC)));
  stm->Head.FMTID = SES_STM_DSC_FMTID;
  stm->Head.pSes = con_->pSes;
  stm->pText = bad;
  stm->TextLen = static_cast<int32_t>(std::strlen(bad));
  OciSeam seam;
  seam.FailNth(OciCall::kStmtPrepare, 1);
  seam.ScriptRecords({{942, "ORA-00942: table or view does not exist"}});
  fb_ = PrivateFeedback();
  EXPECT_EQ(Eds_CmdExecute(stm, &fb_, 0), NDS_RET_EDS_STMPREP);
  EXPECT_EQ(stm->pDiagText, nullptr);  // attached for the report only
  const auto diags = SessionDiags(con_->pSes);
  ASSERT_FALSE(diags.empty());
  const EDS_DIAG_REC* rec = diags.back();
  EXPECT_EQ(rec->NtvErr, 942);
  ASSERT_EQ(rec->Options & 0x20, 0x20);
  ASSERT_GE(rec->RawLen, 28);
  EXPECT_EQ(std::string(rec->pRawText, 28), "UPDATE Missing SET name = '\xE9");
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_CmdFree(stm, &fb, 0), NDS_RET_OK);
  std::free(stm);
}

// A freed command or procedure descriptor keeps neither its block's id
// nor its flags, so it can be prepared again from a clean start.
TEST_F(OracleCommands, FreeingACommandOrProcedureClearsItsIdAndFlags) {
  static char text[] = "UPDATE T SET name = 'z' WHERE id = 1";
  auto* stm = static_cast<SES_STM_DSC*>(std::calloc(1, sizeof(SES_STM_DSC)));
  stm->Head.FMTID = SES_STM_DSC_FMTID;
  stm->Head.pSes = con_->pSes;
  stm->pText = text;
  stm->TextLen = static_cast<int32_t>(std::strlen(text));
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_CmdExecute(stm, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
  stm->Head.Flags = 0x200;
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Eds_CmdFree(stm, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(stm->Head.Flags, 0u);
  uint32_t id = 0;
  std::memcpy(&id, stm->EdlStm, sizeof id);
  EXPECT_EQ(id, 0u);
  std::free(stm);

  auto* prc = static_cast<SES_PRC_DSC*>(std::calloc(1, sizeof(SES_PRC_DSC)));
  prc->Head.FMTID = SES_PRC_DSC_FMTID;
  prc->Head.pSes = con_->pSes;
  fb_ = PrivateFeedback();
  EXPECT_EQ(Eds_PrcPrepare(prc, &fb_, 0), NDS_RET_SRV_NSUP);
  prc->Head.Flags = 0x200;
  fb = PrivateFeedback();
  EXPECT_EQ(Eds_PrcFree(prc, &fb, 0), NDS_RET_OK);
  EXPECT_EQ(prc->Head.Flags, 0u);
  std::memcpy(&id, prc->EdlPrc, sizeof id);
  EXPECT_EQ(id, 0u);
  std::free(prc);
}

}  // namespace
}  // namespace nds::oracle::testing
