// Faults in the middle of a move through the row movers and the real
// store: a client call failing after some rows (the commit interval above
// them) rolls back both sides, answers the failure's code and leaves no
// client statement handle behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/row_movers.h"
#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_table.h"
#include "nds/kz4cli/testing/operations_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "spi/feedback_testing.h"

namespace nds::kz4cli::testing {
namespace {

// The fault: which call fails, and when. The wrappers call on to the
// table they replaced (the seam's, which counts handles).
struct FaultState {
  int fetchesLeft = -1;  // SQLFetch fails once this reaches 0; -1 never
  int executesLeft = -1;
  bool failPutDataMidLob = false;
  bool failSubStringMidLob = false;
  bool putSinceParamData = false;
  bool fired = false;
  Kz4Imports previous{};
};
FaultState fault;

SQLRETURN FailingFetch(SQLHSTMT stm) {
  if (fault.fetchesLeft == 0) {
    fault.fired = true;
    return SQL_ERROR;
  }
  if (fault.fetchesLeft > 0) --fault.fetchesLeft;
  return fault.previous.calls.SQLFetch(stm);
}
SQLRETURN FailingExecute(SQLHSTMT stm) {
  if (fault.executesLeft == 0) {
    fault.fired = true;
    return SQL_ERROR;
  }
  if (fault.executesLeft > 0) --fault.executesLeft;
  return fault.previous.calls.SQLExecute(stm);
}
SQLRETURN TrackingParamData(SQLHSTMT stm, SQLPOINTER* value) {
  fault.putSinceParamData = false;
  return fault.previous.calls.SQLParamData(stm, value);
}
// Fails a piece that follows another piece of the same value.
SQLRETURN FailingPutData(SQLHSTMT stm, SQLPOINTER data, SQLLEN length) {
  if (fault.failPutDataMidLob && fault.putSinceParamData) {
    fault.fired = true;
    return SQL_ERROR;
  }
  fault.putSinceParamData = true;
  return fault.previous.calls.SQLPutData(stm, data, length);
}
// Fails a piece read from past a LOB's first byte.
KZSRETURN FailingSubString(KZSHANDLE stm, KZSSMALLINT type, KZSINTEGER locator,
                           KZSUINTEGER from, KZSUINTEGER units, KZSSMALLINT target,
                           KZSPOINTER value, KZSINTEGER size, KZSINTEGER* length,
                           KZSINTEGER* indicator) {
  if (fault.failSubStringMidLob && from > 1) {
    fault.fired = true;
    return SQL_ERROR;
  }
  return fault.previous.SQLGetSubString(stm, type, locator, from, units, target, value, size,
                                        length, indicator);
}

std::string Select(const std::string& table) {
  return "SELECT " + std::string(kKColumns) + " FROM " + table + " ORDER BY ID";
}
std::string Insert(const std::string& table) {
  return "INSERT INTO " + table + " (" + kKColumns +
         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

class Kz4MoveFaults : public Kz4Exchange {
 protected:
  static constexpr int32_t kRows = 8;

  void SetUp() override {
    Kz4Exchange::SetUp();
    ASSERT_EQ(store_.Create(location_.path(), 1), "");
    rows_ = KRows(kRows);
    for (const char* table : {"k_src", "k_tar"}) {
      ASSERT_EQ(Command(StandinTableDdl(table)), NDS_RET_OK) << fb_.NdsTxt;
    }
    ASSERT_EQ(FillStandinTable(scratch_.PathOf("db1.sqlite"), "k_src", rows_), "");
  }
  void TearDown() override {
    EXPECT_EQ(store_.Close(), "");
    Kz4Exchange::TearDown();
  }

  std::vector<KRow> Stored() {
    std::string error;
    std::vector<KRow> rows = store_.ReadAll(&error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<KRow> Target() {
    std::string error;
    std::vector<KRow> rows = ReadStandinTable(scratch_.PathOf("db1.sqlite"), "k_tar", &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  int32_t Copy() {
    MDS_RRS_TBL* rtbl = store_.statementTable();
    VerbText select(Select("k_src"));
    rtbl->EdsSrc = select.text;
    NDS_TOKEN qry = 0;
    fb_ = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_QryPrepare(con_, rtbl, &qry, &fb_, 0x1), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_COPY(con_, qry, &fb_, 100, store_.session(),
                                            store_.statement(), 100, &mfb,
                                            NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_QryFree(con_, qry, &fb, 0), 0) << fb.NdsTxt;
    rtbl->EdsSrc = {};
    return rc;
  }
  int32_t Return() {
    MDS_STBL_QUERY* q = store_.Query();
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    VerbText insert(Insert("k_tar"));
    rtbl->EdsTar = insert.text;
    NDS_TOKEN stm = 0;
    fb_ = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_StmPrepare(con_, rtbl, &stm, &fb_, 0), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_RETURN(con_, stm, &fb_, 100, store_.session(), q, 100,
                                              &mfb, NDS_MOVE_COMMIT_N);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_StmFree(con_, stm, &fb, 0), 0) << fb.NdsTxt;
    rtbl->EdsTar = {};
    return rc;
  }

  mds::testing::ScratchLocation location_;
  Kz4Store store_;
  std::vector<KRow> rows_;
};

TEST_F(Kz4MoveFaults, AFaultAfterSomeRowsRollsBackBothSides) {
  enum class Move { kCopy, kReturn };
  const struct {
    const char* name;
    Move move;
    void (*arm)(FaultState&);
    int32_t code;
  } cases[] = {
      // The back end answers a failed fetch, and a failed LOB read in its
      // fix-up, as a failed execution.
      {"SQLFetch after 3 rows", Move::kCopy, [](FaultState& f) { f.fetchesLeft = 3; },
       NDS_RET_EDS_STMEXEC},
      {"SQLGetSubString mid-LOB", Move::kCopy,
       [](FaultState& f) { f.failSubStringMidLob = true; }, NDS_RET_EDS_STMEXEC},
      {"SQLExecute after 3 rows", Move::kReturn, [](FaultState& f) { f.executesLeft = 3; },
       NDS_RET_EDS_STMEXEC},
      {"SQLPutData mid-LOB", Move::kReturn, [](FaultState& f) { f.failPutDataMidLob = true; },
       NDS_RET_EDS_STMEXEC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.move == Move::kReturn && Stored().empty()) {
      // The store holds every row first; the fault strikes the way back.
      ASSERT_EQ(Copy(), 0) << fb_.NdsTxt;
      ASSERT_EQ(DescribeDifference(rows_, Stored()), "");
    }
    {
      ClientSeam seam;
      ImportSwap swap;
      fault = FaultState{};
      fault.previous = swap.calls();
      c.arm(fault);
      swap.calls().calls.SQLFetch = &FailingFetch;
      swap.calls().calls.SQLExecute = &FailingExecute;
      swap.calls().calls.SQLParamData = &TrackingParamData;
      swap.calls().calls.SQLPutData = &FailingPutData;
      swap.calls().SQLGetSubString = &FailingSubString;
      const int32_t rc = c.move == Move::kCopy ? Copy() : Return();
      EXPECT_TRUE(fault.fired);
      EXPECT_EQ(rc, c.code) << fb_.NdsTxt << " | " << fb_.IntTxt;
      EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
    }
    // Committed now, whatever the move left would show.
    Commit();
    if (c.move == Move::kCopy) {
      EXPECT_EQ(DescribeDifference({}, Stored()), "");
    } else {
      EXPECT_EQ(DescribeDifference({}, Target()), "");
      EXPECT_EQ(DescribeDifference(rows_, Stored()), "");
    }
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing
