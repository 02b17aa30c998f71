// Immediate commands and procedures through the framework's slots on a
// connected Sybase session: the rows a command changed, what a rejected
// one answers with the server's message, the client objects a command
// takes and gives back, and procedures refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/standin/ct/ct_profile.h"
#include "nds/sybase/sybase_fixture.h"

namespace nds::sybase::testing {
namespace {

class SybaseCommands : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    con_ = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    SybaseTest::TearDown();
    seam_.reset();
  }
  // Runs `sql` as a command; its answer, with its row count in `rows_`.
  int32_t Run(std::string_view sql) {
    fb_ = PrivateFeedback();
    NDS_TOKEN tok{};
    const int32_t rc =
        Nds_CmdExecute(con_, static_cast<int32_t>(sql.size()), sql.data(), &tok, &fb_, 0);
    rows_ = fb_.SmtField1;
    icode_ = fb_.ICode;
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(Nds_CmdFree(con_, tok, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
    return rc;
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }
  CtSeam& seam() { return *seam_; }

  NDS_CONN_HDL* con_ = nullptr;
  int32_t rows_ = -7;
  int32_t icode_ = 0;
};

TEST_F(SybaseCommands, RowsChangedNoRowAndRejectionsAnswerWhatHappened) {
  ASSERT_EQ(Run("insert into only_db1 values (1, 'a'); insert into only_db1 values (2, 'b');"
                " insert into only_db1 values (3, 'c')"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  struct Case {
    const char* sql;
    int32_t rc;
    int32_t rows;
    int32_t native;  // the first server message's number, carried into ICode
  };
  const Case cases[] = {
      {"update only_db1 set v = 'x' where id = 1", NDS_RET_OK, 1, 0},
      {"update only_db1 set v = 'none' where id = 99", NDS_RET_OK, 0, 0},
      {"insert into only_db1 values (1, 'dup')", NDS_RET_EDS_STMEXEC, -1,
       nds::standin::ct::kDuplicateKey},
      {"update missing set v = 'x'", NDS_RET_EDS_STMEXEC, -1, nds::standin::ct::kNoObject},
      {"select * from only_db1", NDS_RET_OK, 0, 0},  // rows cancelled unread
      {"delete from only_db1 where id > 0", NDS_RET_OK, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Run(c.sql), c.rc) << fb_.NdsTxt;
    if (c.rc == NDS_RET_OK) EXPECT_EQ(rows_, c.rows);
    if (c.native != 0) EXPECT_EQ(icode_, c.native) << fb_.NdsTxt;
  }
  Commit();
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from only_db1"), "0");
}

TEST_F(SybaseCommands, EveryCommandTakenIsGivenBackWhateverTheOutcome) {
  const int before = seam().commands();
  EXPECT_EQ(Run("update only_db1 set v = 'a' where id = 1"), NDS_RET_OK);
  EXPECT_EQ(seam().commands(), before);
  EXPECT_EQ(Run("update missing set v = 'x'"), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(seam().commands(), before);
  struct Case {
    const char* call;
    CS_INT argument;
    int32_t rc;
  };
  const Case cases[] = {
      {"ct_cmd_alloc", 0, NDS_RET_EDS_STMSET},
      {"ct_cmd_props", CS_USERDATA, NDS_RET_EDS_STMSET},
      {"ct_command", 0, NDS_RET_EDS_STMEXEC},
      {"ct_send", 0, -1},
      {"ct_results", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    seam().fault() = {c.call, c.argument};
    EXPECT_EQ(Run("update only_db1 set v = 'b' where id = 1"), c.rc);
    seam().fault() = {};
    EXPECT_EQ(seam().commands(), before);
  }
}

TEST_F(SybaseCommands, ProceduresAreNotOffered) {
  constexpr std::string_view kText = "exec p 1";
  NDS_TOKEN tok{};
  fb_ = PrivateFeedback();
  EXPECT_EQ(Nds_PrcPrepare(con_, static_cast<int32_t>(kText.size()), kText.data(), nullptr, &tok,
                           &fb_, 0),
            NDS_RET_SRV_NSUP);
}

}  // namespace
}  // namespace nds::sybase::testing
