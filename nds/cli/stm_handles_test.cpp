// EdsCli_StmAcquire and EdsCli_StmRelease on SQLite's ODBC driver, under
// the generic profile and strictly, and their failures through the seam.
#include <gtest/gtest.h>

#include <string>

#include "nds/cli/cli_ops.h"
#include "nds/framework/diag_list.h"
#include "nds/testing/odbc_seam.h"
#include "nds/testing/sqlserver_fixture.h"

namespace nds::testing {
namespace {

// Fixture over a live SQLite connection. Each test calls Open itself, because the strict case must
// rebuild the fixture before connecting.
class StatementHandles : public SqlServerTest {
 protected:
  void Open(bool strict) {
    if (strict) {
      // TearDown followed by Attach(true) replaces the generic profile with the strict one; rc_ is
      // checked afterwards on either path.
      TearDown();
      Attach(true);
    }
    ASSERT_EQ(rc_, NDS_RET_OK);
    con_ = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    ses_ = con_->pSes;
  }
  // Disconnects only when Open connected, so a test that stops before connecting still tears down.
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    con_ = nullptr;
    SqlServerTest::TearDown();
  }
  // Resets fb_ on each call and passes the session's EdlCon as the connection block, from which
  // EdsCli_StmAcquire reads the connection handle.
  int32_t Acquire(uint32_t options, SQLHSTMT* out, void* dsc = nullptr) {
    fb_ = PrivateFeedback();
    return EdsCli_StmAcquire(ses_, ses_->EdlCon, dsc, out, &fb_, options);
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

TEST_F(StatementHandles, AcquireAndReleaseUnderTheProfile) {
  Open(false);
  OdbcSeam seam;
  for (const uint32_t options : {0u, cli::kAcquireNoDeferPrepare}) {
    SQLHSTMT stm = SQL_NULL_HSTMT;
    EXPECT_EQ(Acquire(options, &stm), NDS_RET_OK) << options;
    EXPECT_EQ(fb_.RCode, NDS_RET_OK);
    ASSERT_NE(stm, nullptr);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 1);
    fb_ = PrivateFeedback();
    // Options 7 is 1 | 2 | 4, so close, parameter reset and unbind are all asked for before the
    // handle is freed.
    EXPECT_EQ(EdsCli_StmRelease(ses_, ses_->EdlCon, nullptr, stm, &fb_, 7), NDS_RET_OK);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  }
}

// Strict, SQLite's driver refuses SQL_ATTR_NOSCAN itself (IM001): the
// answer is 1013, read from the new handle, which is then freed.
TEST_F(StatementHandles, StrictlyTheDriversRefusalOfNoScanAnswers1013) {
  Open(true);
  OdbcSeam seam;
  // A non-null starting value shows that a failed acquire empties the out parameter.
  SQLHSTMT stm = reinterpret_cast<SQLHSTMT>(0x1);
  EXPECT_EQ(Acquire(cli::kAcquireNoDeferPrepare, &stm), NDS_RET_EDS_STMSET);
  EXPECT_EQ(stm, nullptr);
  EXPECT_EQ(ItemOf(fb_), "NO_SCAN_ON");
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  // No descriptor was passed, so the refusal's diagnostics are expected in the session's list.
  const auto diags = SessionDiags(con_);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(std::string(diags[0]->SqlState, 5), "IM001");
  EXPECT_STREQ(diags[0]->pApiName, "SQLSetStmtAttr");
}

TEST_F(StatementHandles, AcquireFailuresThroughTheSeam) {
  Open(false);
  struct Case {
    const char* name;
    OdbcFaults faults;
    uint32_t options;
    int32_t code;
    const char* item;
  };
  // The defer-prepare case needs kAcquireNoDeferPrepare, because without it the second attribute
  // is never set.
  const Case kCases[] = {
      {"allocation", {.allocHandleType = SQL_HANDLE_STMT}, 0, NDS_RET_EDS_STMACQ, ""},
      {"no scan", {.stmtAttribute = SQL_ATTR_NOSCAN}, 0, NDS_RET_EDS_STMSET, "NO_SCAN_ON"},
      {"defer prepare", {.stmtAttribute = 1232}, cli::kAcquireNoDeferPrepare,
       NDS_RET_EDS_STMSET, "DEFER_PREP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OdbcSeam seam;
    seam.faults() = c.faults;
    // The descriptor's element receives the diagnostics.
    SES_TOK_ELE element{};
    InitDiagList(element.Diag);
    SES_STM_DSC stm{};
    stm.Head.FMTID = SES_STM_DSC_FMTID;
    stm.Head.pEle = &element;
    element.pDsc = &stm;
    SQLHSTMT out = reinterpret_cast<SQLHSTMT>(0x1);
    EXPECT_EQ(Acquire(c.options, &out, &stm), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
    // With a descriptor given, the diagnostics go to its element. The API name separates an
    // allocation failure, read from the connection handle, from an attribute refusal, read from
    // the new handle before it is freed.
    ASSERT_GE(element.Diag.Count, 1) << "the diagnostics of the failing handle";
    EXPECT_STREQ(element.Diag.pFirst->Rec.pApiName,
                 c.code == NDS_RET_EDS_STMACQ ? "SQLAllocHandle" : "SQLSetStmtAttr");
    Nds_DiagFree(ses_, &element);
  }
}

// A failed SQL_CLOSE sets the item and the code, yet the reset and unbind steps are still asked
// for in table order, and the handle is freed exactly once.
TEST_F(StatementHandles, ReleaseRunsEveryStepAndFreesAfterAFailedClose) {
  Open(false);
  OdbcSeam seam;
  SQLHSTMT stm = SQL_NULL_HSTMT;
  ASSERT_EQ(Acquire(0, &stm), NDS_RET_OK);
  seam.faults().freeStmtOption = SQL_CLOSE;
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_StmRelease(ses_, ses_->EdlCon, nullptr, stm, &fb_, 7), NDS_RET_EDS_STMFREE);
  EXPECT_EQ(fb_.RCode, NDS_RET_EDS_STMFREE);
  EXPECT_EQ(ItemOf(fb_), "CLOSE_CURSOR");
  const std::vector<SQLUSMALLINT> asked = {SQL_CLOSE, SQL_RESET_PARAMS, SQL_UNBIND};
  EXPECT_EQ(seam.FreeStmtOptions(), asked);
  EXPECT_EQ(seam.StatementFrees(), 1);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
  const auto diags = SessionDiags(con_);
  ASSERT_GE(diags.size(), 1u);
  EXPECT_STREQ(diags[0]->pApiName, "SQLFreeStmt");
}

// Each option bit asks for one SQLFreeStmt step. 6 is 2 | 4, so reset and unbind are asked for, in
// that order.
TEST_F(StatementHandles, ReleaseAsksOnlyTheStepsItsOptionsName) {
  Open(false);
  OdbcSeam seam;
  struct Case {
    uint32_t options;
    std::vector<SQLUSMALLINT> asked;
  };
  const Case kCases[] = {
      {0, {}},
      {1, {SQL_CLOSE}},
      {2, {SQL_RESET_PARAMS}},
      {4, {SQL_UNBIND}},
      {6, {SQL_RESET_PARAMS, SQL_UNBIND}},
  };
  for (const Case& c : kCases) {
    SQLHSTMT stm = SQL_NULL_HSTMT;
    ASSERT_EQ(Acquire(0, &stm), NDS_RET_OK);
    // The seam records options across all cases, so only the entries this release added are
    // compared.
    const std::size_t before = seam.FreeStmtOptions().size();
    fb_ = PrivateFeedback();
    EXPECT_EQ(EdsCli_StmRelease(ses_, ses_->EdlCon, nullptr, stm, &fb_, c.options), 0);
    const std::vector<SQLUSMALLINT> asked(seam.FreeStmtOptions().begin() + before,
                                          seam.FreeStmtOptions().end());
    EXPECT_EQ(asked, c.asked) << c.options;
  }
  // Every handle acquired in the loop was released.
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
}

}  // namespace
}  // namespace nds::testing
