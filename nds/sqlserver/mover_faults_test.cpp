// A fault in the middle of a row move with the commit interval above it
// rolls the whole move back: a failing fetch or SQLGetData mid-LOB in a
// copy from SQLite into the real store, a failing insert or SQLPutData
// mid-LOB in a return from the store into SQLite. Afterwards neither the
// store nor the table holds a row of the move, the back end holds no more
// statement handles than before, and the answer is the failure's code with
// the mover's counts, and the store's LOB files hold no segment of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/exchange_fixture.h"
#include "nds/testing/odbc_seam.h"
#include "nds/testing/wide_native.h"
#include "nds/testing/wide_table.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

// The import table entries the faults wrap: the call that answers -1
// counts its calls and fails the k-th.
cli::CliImports g_under;
int g_calls = 0;
int g_failAt = 0;
bool Due() { return ++g_calls == g_failAt; }

SQLRETURN FailingFetch(SQLHSTMT stm) { return Due() ? SQL_ERROR : g_under.SQLFetch(stm); }
SQLRETURN FailingExecute(SQLHSTMT stm) { return Due() ? SQL_ERROR : g_under.SQLExecute(stm); }
SQLRETURN FailingGetData(SQLHSTMT stm, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                         SQLLEN length, SQLLEN* indicator) {
  return Due() ? SQL_ERROR : g_under.SQLGetData(stm, column, type, value, length, indicator);
}
SQLRETURN FailingPutData(SQLHSTMT stm, SQLPOINTER data, SQLLEN length) {
  return Due() ? SQL_ERROR : g_under.SQLPutData(stm, data, length);
}

enum class Move { kCopy, kReturn };

struct Fault {
  const char* name;
  Move move;
  void (*install)(cli::CliImports& calls);
  int failAt;  // the k-th call of the wrapped entry fails
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Rows 1 to 12 of the end-to-end table: row 4 holds a 1 MiB IMAGE, so
// its SQLGetData and SQLPutData come in many pieces.
const Fault kFaults[] = {
    {"copy, the 7th fetch", Move::kCopy, [](cli::CliImports& c) { c.SQLFetch = &FailingFetch; },
     7},
    // Rows 1 to 3 take 8 calls (NULL and short LOBs one each, 32,704 and
    // 32,705 bytes two each); row 4's TEXT two more; its IMAGE goes on.
    {"copy, SQLGetData mid-LOB", Move::kCopy,
     [](cli::CliImports& c) { c.SQLGetData = &FailingGetData; }, 14},
    {"return, the 7th insert", Move::kReturn,
     [](cli::CliImports& c) { c.SQLExecute = &FailingExecute; }, 7},
    {"return, SQLPutData mid-LOB", Move::kReturn,
     [](cli::CliImports& c) { c.SQLPutData = &FailingPutData; }, 10},
};

class MoverFaults : public SqlServerTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    SqlServerTest::SetUp();
    ASSERT_EQ(rc_, NDS_RET_OK);
    con_ = Connect(kSqliteSource, "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_EQ(store_.Create(location_.path()), "");
    rows_ = WideRows(12);
    source_ = "faults_src_" + std::to_string(getpid());
    target_ = "faults_tar_" + std::to_string(getpid());
    for (const std::string& t : {source_, target_}) {
      ASSERT_EQ(SqliteExec(SqliteDatabasePath(), "DROP TABLE IF EXISTS " + t), "");
      ASSERT_EQ(SqliteExec(SqliteDatabasePath(), SqliteWideTable(t)), "");
    }
    ASSERT_EQ(SqliteWrite(SqliteDatabasePath(), source_, rows_), "");
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    SqlServerTest::TearDown();
    for (const std::string& t : {source_, target_}) {
      SqliteExec(SqliteDatabasePath(), "DROP TABLE IF EXISTS " + t);
    }
    EXPECT_EQ(store_.Close(), "");
  }

  // Sets a text slot of the row table for one move.
  struct Slot {
    Slot(MDS_RRS_TEXT* s, std::string t) : slot(s), text(std::move(t)) {
      *slot = {static_cast<int32_t>(text.size()), text.data()};
    }
    ~Slot() { *slot = {}; }
    MDS_RRS_TEXT* slot;
    std::string text;
  };

  int32_t Copy(uint32_t flags, NDS_FEEDBACK* fb, MDS_FEEDBACK* mfb) {
    MDS_RRS_TBL* rtbl = store_.statementTable();
    Slot text(&rtbl->EdsSrc, "SELECT " + std::string(kWideColumns) + " FROM " + source_ +
                                 " ORDER BY ID");
    NDS_TOKEN qry = 0;
    EXPECT_EQ(con_->Slots.Nds_QryPrepare(con_, rtbl, &qry, fb, 0), 0) << fb->NdsTxt;
    const int32_t rc = hdl_->Slots.NDS_COPY(con_, qry, fb, 100, store_.session(),
                                            store_.statement(), 100, mfb, flags);
    NDS_FEEDBACK freeFb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_QryFree(con_, qry, &freeFb, 0), 0) << freeFb.NdsTxt;
    return rc;
  }
  int32_t Return(NDS_FEEDBACK* fb, MDS_FEEDBACK* mfb) {
    MDS_STBL_QUERY* q = store_.Query();
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    Slot text(&rtbl->EdsTar, "INSERT INTO " + target_ + " (" + kWideColumns +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    NDS_TOKEN stm = 0;
    EXPECT_EQ(con_->Slots.Nds_StmPrepare(con_, rtbl, &stm, fb, 0), 0) << fb->NdsTxt;
    const int32_t rc = hdl_->Slots.NDS_RETURN(con_, stm, fb, 100, store_.session(), q, 100, mfb,
                                              NDS_MOVE_COMMIT_N);
    NDS_FEEDBACK freeFb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_StmFree(con_, stm, &freeFb, 0), 0) << freeFb.NdsTxt;
    return rc;
  }

  OdbcSeam seam_;  // before the attachment: it counts the handles
  NDS_CONN_HDL* con_ = nullptr;
  mds::testing::ScratchLocation location_;
  WideStore store_;
  std::vector<WideRow> rows_;
  std::string source_, target_;
};

TEST_P(MoverFaults, AFaultBelowTheCommitIntervalRollsTheMoveBack) {
  const Fault& f = GetParam();
  NDS_FEEDBACK fb = PrivateFeedback();
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  if (f.move == Move::kReturn) {
    ASSERT_EQ(Copy(NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, &fb, &mfb), NDS_RET_OK)
        << fb.NdsTxt;
  }
  std::string error;
  const std::vector<WideRow> storedBefore = store_.ReadAll(&error);
  ASSERT_EQ(error, "");
  const int statements = seam_.Live(SQL_HANDLE_STMT);
  const mds::testing::StoreCheck checkBefore = mds::testing::CheckInstance(store_.instance());
  ASSERT_TRUE(checkBefore.ok()) << checkBefore.Summary();

  int32_t rc = 0;
  fb = PrivateFeedback();
  mfb = spi::testing::NewFeedback();
  {
    ImportSwap swap;
    g_under = swap.original();
    g_calls = 0;
    g_failAt = f.failAt;
    f.install(swap.calls());
    rc = f.move == Move::kCopy ? Copy(NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, &fb, &mfb)
                               : Return(&fb, &mfb);
    EXPECT_GE(g_calls, f.failAt) << "the fault was never reached";
  }
  EXPECT_EQ(rc, NDS_RET_EDS_STMEXEC) << fb.NdsTxt << " " << fb.IntTxt;
  EXPECT_EQ(fb.RCode, rc);
  EXPECT_GT(fb.OprCnt, 0);
  EXPECT_EQ(seam_.Live(SQL_HANDLE_STMT), statements);
  // No LOB segment of the move is left in the store.
  const mds::testing::StoreCheck checkAfter = mds::testing::CheckInstance(store_.instance());
  EXPECT_TRUE(checkAfter.ok()) << checkAfter.Summary();
  EXPECT_EQ(checkAfter.lobSegments, checkBefore.lobSegments) << checkAfter.Summary();
  EXPECT_EQ(DescribeDifference(storedBefore, store_.ReadAll(&error)), "");
  EXPECT_EQ(error, "");
  EXPECT_EQ(DescribeDifference({}, SqliteRead(SqliteDatabasePath(), target_, &error)), "");
  EXPECT_EQ(DescribeDifference(rows_, SqliteRead(SqliteDatabasePath(), source_, &error)), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, MoverFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace nds::testing
