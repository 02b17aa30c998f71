// A client fault in the middle of a row move, with the commit interval
// above it, rolls the whole move back: a failing OCIStmtFetch2 or an
// OCILobRead failing mid-LOB in a copy from a stand-in database into the
// real store; a failing OCIStmtExecute or OCILobWrite mid-LOB in a return
// from the store into the database. Afterwards neither side holds a row
// of the move, the store's LOB files hold no segment of it, and the back
// end holds as many client handles, descriptors and locators as before.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/oracle/testing/oci_seam.h"
#include "nds/oracle/testing/ora_store.h"
#include "nds/oracle/testing/ora_wide.h"
#include "nds/oracle/testing/oracle_fixture.h"
#include "spi/feedback_testing.h"

namespace nds::oracle::testing {
namespace {

enum class Move { kCopy, kReturn };

struct Fault {
  const char* name;
  Move move;
  OciCall call;
  int failAt;            // the k-th call (for OCILobRead: piece) fails
  ub1 piece;             // the piece it must fail in; 0: a call without pieces
  int32_t answer;        // the move's answer
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Rows 1 to 12 of the wide table: rows 4 and 5 hold LOBs of 1 MiB, read
// and written in pieces of 32,704 bytes; the k-th piece below falls in the
// middle of one of them.
const Fault kFaults[] = {
    {"copy, the 7th fetch", Move::kCopy, OciCall::kStmtFetch2, 7, 0, NDS_RET_EDS_STMEXEC},
    {"copy, an OCILobRead piece mid-LOB", Move::kCopy, OciCall::kLobRead, 30, OCI_NEXT_PIECE,
     NDS_RET_EDS_DTYPE},
    {"return, the 7th insert", Move::kReturn, OciCall::kStmtExecute, 7, 0, NDS_RET_EDS_STMEXEC},
    {"return, OCILobWrite mid-LOB", Move::kReturn, OciCall::kLobWrite, 30, OCI_NEXT_PIECE,
     NDS_RET_EDS_STMEXEC},
};

class OracleMoverFaults : public OracleTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    OracleTest::SetUp();
    rows_ = OraRows(OraTable::kWide, 12);
    con_ = Connect();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    // The tables as the client makes them, one statement a command.
    for (const char* name : {"SRC", "TAR"}) {
      const std::string ddl = OraCreateTable(OraTable::kWide, name);
      NDS_TOKEN tok = 0;
      fb_ = PrivateFeedback();
      ASSERT_EQ(Nds_CmdExecute(con_, static_cast<int32_t>(ddl.size()), ddl.c_str(), &tok, &fb_, 0),
                NDS_RET_OK)
          << fb_.NdsTxt;
      Nds_CmdFree(con_, tok, &fb_, 0);
    }
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_EQ(OraWrite(scratch_.PathOf("db1.sqlite"), OraTable::kWide, "SRC", rows_), "");
    ASSERT_EQ(store_.Create(location_.path()), "");
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    EXPECT_EQ(store_.Close(), "");
    OracleTest::TearDown();
  }

  struct Slot {
    Slot(MDS_RRS_TEXT* s, std::string t) : slot(s), text(std::move(t)) {
      *slot = {static_cast<int32_t>(text.size()), text.data()};
    }
    ~Slot() { *slot = {}; }
    MDS_RRS_TEXT* slot;
    std::string text;
  };

  int32_t Copy(NDS_FEEDBACK* fb, MDS_FEEDBACK* mfb) {
    MDS_RRS_TBL* rtbl = store_.statementTable(OraTable::kWide);
    Slot text(&rtbl->EdsSrc, "SELECT " + std::string(OraColumns(OraTable::kWide)) +
                                 " FROM SRC ORDER BY ID");
    NDS_TOKEN qry = 0;
    EXPECT_EQ(con_->Slots.Nds_QryPrepare(con_, rtbl, &qry, fb, 0), 0) << fb->NdsTxt;
    const int32_t rc =
        hdl_->Slots.NDS_COPY(con_, qry, fb, 100, store_.session(),
                             store_.statement(OraTable::kWide), 100, mfb,
                             NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
    NDS_FEEDBACK freeFb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_QryFree(con_, qry, &freeFb, 0), 0) << freeFb.NdsTxt;
    return rc;
  }
  int32_t Return(NDS_FEEDBACK* fb, MDS_FEEDBACK* mfb) {
    MDS_STBL_QUERY* q = store_.Query(OraTable::kWide);
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    Slot text(&rtbl->EdsTar, "INSERT INTO TAR (" + std::string(OraColumns(OraTable::kWide)) +
                                 ") VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, :12,"
                                 " :13) returning CL, NC, BL into :14, :15, :16");
    NDS_TOKEN stm = 0;
    EXPECT_EQ(con_->Slots.Nds_StmPrepare(con_, rtbl, &stm, fb, 0), 0) << fb->NdsTxt;
    const int32_t rc = hdl_->Slots.NDS_RETURN(con_, stm, fb, 100, store_.session(), q, 100, mfb,
                                              NDS_MOVE_COMMIT_N);
    NDS_FEEDBACK freeFb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_StmFree(con_, stm, &freeFb, 0), 0) << freeFb.NdsTxt;
    return rc;
  }
  std::vector<OraRow> Stored() {
    std::string error;
    std::vector<OraRow> rows = store_.ReadAll(OraTable::kWide, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<OraRow> Table(const std::string& name) {
    std::string error;
    std::vector<OraRow> rows =
        OraRead(scratch_.PathOf("db1.sqlite"), OraTable::kWide, name, &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  OciSeam seam_;  // before the attachment: it counts the handles
  NDS_CONN_HDL* con_ = nullptr;
  mds::testing::ScratchLocation location_;
  OraStore store_;
  std::vector<OraRow> rows_;
};

TEST_P(OracleMoverFaults, AFaultBelowTheCommitIntervalRollsTheMoveBack) {
  const Fault& f = GetParam();
  NDS_FEEDBACK fb = PrivateFeedback();
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  if (f.move == Move::kReturn) {
    ASSERT_EQ(Copy(&fb, &mfb), NDS_RET_OK) << fb.NdsTxt << " " << mfb.MdsTxt;
  }
  const std::vector<OraRow> storedBefore = Stored();
  const int live = seam_.live();
  const mds::testing::StoreCheck checkBefore = mds::testing::CheckInstance(store_.instance());
  ASSERT_TRUE(checkBefore.ok()) << checkBefore.Summary();

  fb = PrivateFeedback();
  mfb = spi::testing::NewFeedback();
  const int before = seam_.calls(f.call);
  seam_.FailNth(f.call, f.failAt);
  const int32_t rc = f.move == Move::kCopy ? Copy(&fb, &mfb) : Return(&fb, &mfb);
  seam_.FailNth(f.call, 0);
  EXPECT_GE(seam_.calls(f.call) - before, f.failAt) << "the fault was never reached";
  EXPECT_EQ(seam_.failedPiece(), f.piece) << "not failed where meant";
  EXPECT_EQ(rc, f.answer) << fb.NdsTxt << " " << fb.IntTxt;
  EXPECT_EQ(fb.RCode, rc);
  EXPECT_GT(fb.OprCnt, 0);
  EXPECT_EQ(seam_.live(), live);
  const mds::testing::StoreCheck checkAfter = mds::testing::CheckInstance(store_.instance());
  EXPECT_TRUE(checkAfter.ok()) << checkAfter.Summary();
  EXPECT_EQ(checkAfter.lobSegments, checkBefore.lobSegments) << checkAfter.Summary();
  EXPECT_EQ(DescribeDifference(storedBefore, Stored()), "");
  EXPECT_EQ(DescribeDifference({}, Table("TAR")), "");
  EXPECT_EQ(DescribeDifference(rows_, Table("SRC")), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, OracleMoverFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace nds::oracle::testing
