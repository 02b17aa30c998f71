// EdsCli_DiagCollect over records the seam scripts, for the SQL Server back
// end's table and for a KZ4 CLI table with its communication area.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "nds/cli/cli_ops.h"
#include "nds/framework/diag_list.h"
#include "nds/testing/odbc_seam.h"
#include "nds/testing/sqlserver_fixture.h"

namespace nds::testing {
namespace {

// Fixture: a session connected to the SQLite source, plus a statement descriptor and its token
// element linked to each other. Collection with kDiagStatement is then expected in the element's
// list, and collection without a descriptor in the session's list.
class DiagCollect : public SqlServerTest {
 protected:
  void SetUp() override {
    SqlServerTest::SetUp();
    ASSERT_EQ(rc_, NDS_RET_OK);
    con_ = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
    ASSERT_EQ(rc_, NDS_RET_OK);
    ses_ = con_->pSes;
    // The element's list is initialised before any collection appends to it. Records collected for
    // stm_ are expected in element_.Diag, which these two links reach.
    InitDiagList(element_.Diag);
    stm_.Head.FMTID = SES_STM_DSC_FMTID;
    stm_.Head.pEle = &element_;
    element_.pDsc = &stm_;
    // Any handle: the scripted records do not look at it.
    SQLHSTMT fake = reinterpret_cast<SQLHSTMT>(0x5A5A);
    // The handle is copied byte by byte into the EdlStm room at the SQL Server layout's statement
    // field, where the statement-level tests below need a handle.
    std::memcpy(stm_.EdlStm + offsetof(sqlserver::EDL_STM_DSC, statement), &fake, sizeof fake);
  }
  void TearDown() override {
    // Frees whatever records the element's list still holds, before the session goes away.
    Nds_DiagFree(ses_, &element_);
    Disconnect(con_);
    SqlServerTest::TearDown();
  }
  // Collects a pointer to each record in list order. The pointers stay valid only until the list
  // is freed.
  static std::vector<const EDS_DIAG_REC*> Records(const SES_DIAG_LIST& list) {
    std::vector<const EDS_DIAG_REC*> out;
    for (SES_DIAG_DSC* e = list.pFirst; e != nullptr; e = e->pNext) out.push_back(&e->Rec);
    return out;
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  SES_TOK_ELE element_{};
  SES_STM_DSC stm_{};
  OdbcSeam seam_;
};

// Function id 1016 selects entry 74 + 16 = 90 of EdsOdbcFunc, which is why the first record names
// SQLSetConnectAttr. Options 0 sends the records to the session's list.
TEST_F(DiagCollect, ThreeRecordsAreNumberedAndOnlyTheFirstNamesTheCall) {
  seam_.ScriptDiagnostics({{"23000", -803, "duplicate"}, {"01000", 0, "a warning"},
                           {"", 7, ""}});
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(EdsCli_DiagCollect(ses_, nullptr, 1016, &fb, 0), NDS_RET_OK);
  const auto recs = Records(ses_->Diag);
  ASSERT_EQ(recs.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recs[i]->Ordinal, i + 1);
  EXPECT_STREQ(recs[0]->pApiName, "SQLSetConnectAttr");
  // Later records carry no API name, so their length is 0.
  EXPECT_EQ(recs[1]->ApiLen, 0);
  EXPECT_EQ(recs[2]->ApiLen, 0);
  // Bit 0x1 only for a negative native error.
  EXPECT_EQ(recs[0]->Options, 0x1);
  EXPECT_EQ(recs[1]->Options, 0);
  EXPECT_EQ(recs[2]->Options, 0);
  EXPECT_EQ(recs[0]->NtvErr, -803);
  EXPECT_EQ(std::string(recs[0]->SqlState, 5), "23000");
  EXPECT_STREQ(recs[0]->pMsgText, "duplicate");
  EXPECT_EQ(recs[0]->Validity,
            EDS_DIAG_NTVERR | EDS_DIAG_SQLSTATE | EDS_DIAG_MSG | EDS_DIAG_API);
  // No SQLSTATE, no message: neither is marked.
  EXPECT_EQ(recs[2]->Validity, EDS_DIAG_NTVERR);
  EXPECT_EQ(fb.CntEDiag, 3);
  EXPECT_EQ(fb.ICode, -803);  // the first entry's native error
}

// Function id 12 selects SQLExecute. kDiagStatement reads the records from the handle stored in
// stm_ and files them in element_.Diag, so the session's list stays empty.
TEST_F(DiagCollect, StatementLevelReadsRowAndColumnAtFullWidth) {
  seam_.ScriptDiagnostics({{"22001", -1, "first", 5, 3},
                           {"22001", -1, "unknown row", SQL_ROW_NUMBER_UNKNOWN, 7},
                           {"22001", -1, "no column", 9, SQL_NO_COLUMN_NUMBER},
                           {"22001", -1, "wide row", 0x7FFFFFFF, 2}});
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(EdsCli_DiagCollect(ses_, &stm_, 12, &fb, cli::kDiagStatement), NDS_RET_OK);
  EXPECT_EQ(ses_->Diag.Count, 0);
  const auto recs = Records(element_.Diag);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_STREQ(recs[0]->pApiName, "SQLExecute");
  EXPECT_EQ(recs[0]->Validity & (EDS_DIAG_ROWNUM | EDS_DIAG_COLNUM),
            EDS_DIAG_ROWNUM | EDS_DIAG_COLNUM);
  EXPECT_EQ(recs[0]->RowNum, 5);
  EXPECT_EQ(recs[0]->ColNum, 3);
  // SQL_ROW_NUMBER_UNKNOWN and SQL_NO_COLUMN_NUMBER are markers, not numbers, so the matching
  // validity bit is expected to stay clear.
  EXPECT_EQ(recs[1]->Validity & (EDS_DIAG_ROWNUM | EDS_DIAG_COLNUM), 0u);
  EXPECT_EQ(recs[2]->Validity & (EDS_DIAG_ROWNUM | EDS_DIAG_COLNUM), EDS_DIAG_ROWNUM);
  EXPECT_EQ(recs[2]->RowNum, 9);
  // 0x7FFFFFFF arrives whole, so the row is not narrowed on its way into RowNum.
  EXPECT_EQ(recs[3]->RowNum, 0x7FFFFFFF);
}

// With a count of 0, or a count call that answers SQL_NO_DATA, the collector adds nothing and
// answers 0. When the count call itself fails, it answers NDS_RET_EDS_STMEXEC as its return and
// into ICode, while RCode keeps the 1007 set before the call.
TEST_F(DiagCollect, NoRecordAddsNothingAndLeavesTheCodes) {
  struct Case {
    SQLRETURN countAnswer;
    int32_t result;
    int32_t icode;
  };
  constexpr Case kCases[] = {
      {SQL_SUCCESS, NDS_RET_OK, 77},         // a count of 0
      {SQL_NO_DATA, NDS_RET_OK, 77},
      {SQL_ERROR, NDS_RET_EDS_STMEXEC, NDS_RET_EDS_STMEXEC},
  };
  for (const Case& c : kCases) {
    seam_.ScriptDiagnostics({}, c.countAnswer);
    NDS_FEEDBACK fb = PrivateFeedback();
    fb.RCode = 1007;
    fb.ICode = 77;
    EXPECT_EQ(EdsCli_DiagCollect(ses_, &stm_, 41, &fb, cli::kDiagStatement), c.result);
    EXPECT_EQ(fb.RCode, 1007);
    EXPECT_EQ(fb.ICode, c.icode);
    EXPECT_EQ(element_.Diag.Count, 0);
    EXPECT_EQ(ses_->Diag.Count, 0);
  }
}

// A 700-character message is stored as its first 511 characters, and MsgLen reports 511.
TEST_F(DiagCollect, ALongMessageIsCutTo511Characters) {
  seam_.ScriptDiagnostics({{"HY000", 1, std::string(700, 'm')}});
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(EdsCli_DiagCollect(ses_, nullptr, 9, &fb, 0), NDS_RET_OK);
  const auto recs = Records(ses_->Diag);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->MsgLen, 511);
}

// The KZ4 CLI back end's table: the first record's row is the descriptor's
// row count, the statement text may be attached, and the communication
// area fills the KZ4-only fields.
cli::CliSqlca sqlcaToGive;
// Fake communication-area reader: it hands out the global sqlcaToGive, which each case fills
// before collecting.
SQLRETURN FakeGetSqlca(SQLHENV, SQLHDBC, SQLHSTMT, cli::CliSqlca* out) {
  *out = sqlcaToGive;
  return SQL_SUCCESS;
}
const cli::CliGetSqlcaFn kFakeGetSqlca = &FakeGetSqlca;

// The first record is expected to take its row from the descriptor rather than the scripted 99:
// RowCount 4, or AltRowCount 6 under kDiagAlternate.
TEST_F(DiagCollect, Kz4FieldsComeFromTheDescriptorAndTheCommunicationArea) {
  struct Kz4Psm {
    uint32_t FMTID;
    SQLHSTMT primary;
    SQLHSTMT alternate;
  };
  // Copying kEdsCliBackEnd and overriding only these members leaves the rest of the table as the
  // default back end's.
  cli::CliBackEnd kz4 = cli::kEdsCliBackEnd;
  kz4.deferPrepareAttribute = 1277;
  kz4.kz4Fields = true;
  // getSqlca holds the address of a function-pointer variable, not the function itself.
  kz4.getSqlca = &kFakeGetSqlca;
  kz4.psmHandle = offsetof(Kz4Psm, primary);
  kz4.psmAltHandle = offsetof(Kz4Psm, alternate);

  SES_PSM_DSC psm{};
  psm.Head.FMTID = SES_PSM_DSC_FMTID;
  psm.Head.Token = 0x2000123;
  psm.Head.RowCount = 4;
  psm.AltRowCount = 6;
  psm.Head.pEle = &element_;
  element_.pDsc = &psm;
  char text[] = "INSERT INTO T VALUES (?)";
  psm.pDiagText = text;
  psm.DiagTextLen = 24;

  struct Case {
    const char* name;
    uint32_t options;
    int16_t errml;
    int32_t row;
    const char* supplement;  // null: none
  };
  const Case kCases[] = {
      {"tokens", cli::kDiagStatement | cli::kDiagAttachText, 5, 4, "ab|cd"},
      {"no tokens, alternate", cli::kDiagStatement | cli::kDiagAlternate, 0, 6, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The global is reset for each case so that nothing from the previous case stays in the
    // communication area.
    sqlcaToGive = cli::CliSqlca{};
    sqlcaToGive.sqlcode = -803;
    // sqlerrd becomes 1 to 6, so AncErr[5] is expected to be 6.
    for (int i = 0; i < 6; ++i) sqlcaToGive.sqlerrd[i] = i + 1;
    sqlcaToGive.sqlerrml = c.errml;
    std::memcpy(sqlcaToGive.sqlerrmc, "ab\xFF" "cd", 5);
    std::memcpy(sqlcaToGive.sqlerrp, "SQLRI01F", 8);
    std::memcpy(sqlcaToGive.sqlwarn, "W          ", 11);
    seam_.ScriptDiagnostics({{"23505", -803, "dup", 99, 2}, {"01000", 0, "then", 8, 1}});
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(cli::DiagCollect(kz4, ses_, &psm, 1020, &fb, c.options), NDS_RET_OK);
    const auto recs = Records(element_.Diag);
    ASSERT_EQ(recs.size(), 2u);
    const EDS_DIAG_REC& first = *recs[0];
    EXPECT_EQ(first.RowNum, c.row);
    EXPECT_EQ(first.ColNum, 2);
    EXPECT_EQ(first.OpsErr, -803);
    EXPECT_EQ(first.AncErr[5], 6);
    EXPECT_EQ(first.Validity & (EDS_DIAG_OPSERR | EDS_DIAG_ANCERR),
              EDS_DIAG_OPSERR | EDS_DIAG_ANCERR);
    EXPECT_STREQ(first.pPrcName, "errp=SQLRI01F warn=W          ");
    // Only the case with tokens (sqlerrml 5) and kDiagAttachText expects a supplement, a parse
    // line, the added 0x20 option bit and the 24-byte statement text as RawLen. With sqlerrml 0,
    // none of these is marked.
    if (c.supplement != nullptr) {
      EXPECT_STREQ(first.pSupText, c.supplement);
      EXPECT_EQ(first.PrsLine, 5);
      EXPECT_NE(first.Validity & EDS_DIAG_PRSLINE, 0u);
      EXPECT_EQ(first.Options, 0x1 | 0x20);
      EXPECT_EQ(first.RawLen, 24);
    } else {
      EXPECT_EQ(first.Validity & (EDS_DIAG_SUP | EDS_DIAG_PRSLINE | EDS_DIAG_RAW), 0u);
      EXPECT_EQ(first.Options, 0x1);
    }
    // Later records: the client's row, nothing of the communication area.
    EXPECT_EQ(recs[1]->RowNum, 8);
    EXPECT_EQ(recs[1]->Validity & (EDS_DIAG_OPSERR | EDS_DIAG_API | EDS_DIAG_PRC), 0u);
    // The element's list is freed in each case, so the next case's two records are again recs[0]
    // and recs[1].
    Nds_DiagFree(ses_, &element_);
  }
}

}  // namespace
}  // namespace nds::testing
