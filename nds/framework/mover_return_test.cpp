// NDS_RETURN from the real store into the scripted back end: the result
// rule, what survives a failure, forgiven driver duplicates, warnings
// going on, and the flag-4 decision over updatable and held queries.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/mover_fixture.h"
#include "spi/return_codes.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::FailingBeginSession;
using nds::testing::Script;
using nds::testing::Step;

class ReturnTest : public nds::testing::MoverTest {
 protected:
  // Rows 1..count in the store, committed; a query with `options` and a
  // driver statement on its row table.
  void Prepare(int32_t count, uint32_t options = 0) {
    ASSERT_EQ(store_.Begin(), 0);
    for (int32_t id = 1; id <= count; ++id) {
      ASSERT_EQ(store_.Insert({.id = id, .name = "r" + std::to_string(id)}), 0);
    }
    ASSERT_EQ(store_.Commit(), 0);
    query_ = StoreQuery(options);
    ASSERT_NE(query_, nullptr);
    ASSERT_EQ(slots().Nds_StmPrepare(con_, query_->head.table, &stm_, &fb_, 0), NDS_RET_OK);
    Script::Reset();
  }
  int32_t Return(int32_t n, int32_t m, uint32_t flags, MDS_SES_HDL* ses = nullptr) {
    return hdl_->Slots.NDS_RETURN(con_, stm_, &fb_, n, ses != nullptr ? ses : store_.session(),
                                  query_, m, &mfb_, flags);
  }
  std::size_t Committed() { return Script::Committed("db").size(); }

  MDS_STBL_QUERY* query_ = nullptr;
  NDS_TOKEN stm_ = 0;
};

TEST_F(ReturnTest, RowsReachTheDriverAndAreCommitted) {
  Prepare(5);
  EXPECT_EQ(Return(10, 10, 0x5), NDS_RET_OK) << fb_.NdsTxt << mfb_.MdsTxt;
  EXPECT_EQ(Committed(), 5u);
  EXPECT_EQ(Count(EdsOp::StmExecute), 5);
  EXPECT_EQ(fb_.OprCnt, 1 + 1 + 1 + 6 + 5 + 1 + 1 + 1);
}

TEST_F(ReturnTest, AWriteFailingAtRow25KeepsTheRowsCommittedBefore) {
  Prepare(30);
  for (int i = 0; i < 24; ++i) Script::Push(EdsOp::StmExecute, Answers(0));
  Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC, 0, "row 25"));
  EXPECT_EQ(Return(10, 10, 0x5), NDS_RET_EDS_STMEXEC) << fb_.NdsTxt;
  EXPECT_NE(std::string(fb_.NdsTxt).find("row 25"), std::string::npos) << "its record restored";
  EXPECT_EQ(Committed(), 20u);
  EXPECT_EQ(Count(EdsOp::TxnAbort), 1);
}

// The failed write is never committed over: the periodic commit its row
// would have made does not run, and the move fails with the write's code.
TEST_F(ReturnTest, AWriteFailingOnACommitRowEndsTheMoveUncommitted) {
  Prepare(30);
  for (int i = 0; i < 19; ++i) Script::Push(EdsOp::StmExecute, Answers(0));
  Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC, 0, "row 20"));
  EXPECT_EQ(Return(10, 10, 0x5), NDS_RET_EDS_STMEXEC) << fb_.NdsTxt;
  EXPECT_NE(std::string(fb_.NdsTxt).find("row 20"), std::string::npos) << "its record restored";
  EXPECT_EQ(Committed(), 10u);
  EXPECT_EQ(Count(EdsOp::TxnCommit), 1 + 1);  // the first; row 10
  EXPECT_EQ(Count(EdsOp::StmExecute), 20);
  EXPECT_EQ(Count(EdsOp::TxnAbort), 1);
}

struct ReturnCase {
  const char* name;
  uint32_t flags;
  void (*script)(mds::testing::DocStore* store, MDS_STBL_QUERY* query);
  int32_t rcode;
  int32_t wcode;
  int32_t storeCode;
  std::size_t committed;  // rows in the driver's database afterwards
  bool failingBegin = false;
};

// Named by its case in the test list.
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

void OpenFirst(mds::testing::DocStore*, MDS_STBL_QUERY* query) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  ASSERT_EQ(query->open(query, &fb), 0);
}

// The last write commits the store's unit of work behind the mover's back.
Step EndingStoreUnit(mds::testing::DocStore* store, int32_t rc) {
  Step step = Answers(rc);
  step.action = [store] { store->Commit(); };
  return step;
}

class ReturnResultTest : public ReturnTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnResultTest, ResultRule) {
  const ReturnCase& c = GetParam();
  Prepare(3);
  if (c.script != nullptr) c.script(&store_, query_);
  FailingBeginSession proxy(store_.session());
  EXPECT_EQ(Return(10, 10, c.flags, c.failingBegin ? proxy.get() : nullptr), c.rcode)
      << fb_.NdsTxt;
  EXPECT_EQ(fb_.RCode, c.rcode);
  EXPECT_EQ(fb_.WCode, c.wcode);
  EXPECT_EQ(mfb_.RCode, c.storeCode) << mfb_.MdsTxt;
  EXPECT_EQ(Committed(), c.committed);
}

const ReturnCase kReturnCases[] = {
    {"good", 0x5, nullptr, NDS_RET_OK, 0, 0, 3},
    {"the query is open already: 131 with the store's 318", 0x4, OpenFirst,
     NDS_RET_MORFAILRET, 0, MDS_RET_SESOPENQRY, 0},
    {"the same with flag 1: still 131, the driver's unit never begun", 0x1, OpenFirst,
     NDS_RET_MORFAILRET, 0, MDS_RET_SESOPENQRY, 0},
    {"store begin fails", 0x4, nullptr, NDS_RET_MORACQSMDSTXN, 0, 1064, 0, true},
    {"final driver commit fails", 0x1,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::TxnCommit, Answers(0));
       Script::Push(EdsOp::TxnCommit, Answers(1009));
     },
     NDS_RET_MORCMTSNDSTXN, 0, 0, 0},
    {"driver abort fails after a failure", 0x1,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC));
       Script::Push(EdsOp::TxnAbort, Answers(1010));
     },
     NDS_RET_MORABTSNDSTXN, 0, 0, 0},
    {"store commit finds its unit ended", 0x4,
     [](mds::testing::DocStore* store, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(0));
       Script::Push(EdsOp::StmExecute, Answers(0));
       Script::Push(EdsOp::StmExecute, EndingStoreUnit(store, 0));
     },
     NDS_RET_MORCMTSMDSTXN, 0, MDS_RET_SESNOTXN, 0},
    {"store abort finds its unit ended", 0x4,
     [](mds::testing::DocStore* store, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, EndingStoreUnit(store, NDS_RET_EDS_STMEXEC));
     },
     NDS_RET_MORABTSMDSTXN, 0, MDS_RET_SESNOTXN, 0},
    {"a forgiven primary-key duplicate", 0x45,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(0));
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_PKDUP));
     },
     NDS_RET_WARN, NDS_RET_WARN_PKDUP, 0, 2},
    {"a forgiven index duplicate", 0x85,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_IXDUP));
     },
     NDS_RET_WARN, NDS_RET_WARN_IXDUP, 0, 2},
    {"an unforgiven duplicate: its own code", 0x85,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_PKDUP));
     },
     NDS_RET_EDS_PKDUP, 0, 0, 0},
    {"a write answering 1/1 goes on", 0x5,
     [](mds::testing::DocStore*, MDS_STBL_QUERY*) {
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_WARN, NDS_RET_WARN_NOTFND));
     },
     NDS_RET_WARN, NDS_RET_WARN_NOTFND, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReturnResultTest, ::testing::ValuesIn(kReturnCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ReturnTest, ForgivenDuplicatesNameTheirCounts) {
  Prepare(3);
  Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_IXDUP));
  EXPECT_EQ(Return(10, 10, 0xC5), NDS_RET_WARN);
  EXPECT_NE(std::string(fb_.NdsTxt).find("EDS Duplicates PK=0 IX=1"), std::string::npos)
      << fb_.NdsTxt;
}

// With flag 4 the store's chained commit ends the unit an updatable
// query's cursor runs in.
TEST_F(ReturnTest, FlagFourOverAnUpdatableQueryWithoutHoldFails) {
  Prepare(3, MDS_QRY_OPT_UPDATABLE);
  EXPECT_EQ(Return(10, 1, 0x4), NDS_RET_MORFAILRET) << fb_.NdsTxt;
  EXPECT_EQ(mfb_.RCode, MDS_RET_SESNOQRY) << mfb_.MdsTxt;
}

TEST_F(ReturnTest, FlagFourOverAHeldUpdatableQueryCompletes) {
  Prepare(3, MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD);
  EXPECT_EQ(Return(10, 1, 0x5), NDS_RET_OK) << fb_.NdsTxt << mfb_.MdsTxt;
  EXPECT_EQ(Committed(), 3u);
}

TEST_F(ReturnTest, FlagFourOverAReadOnlyQueryCompletes) {
  Prepare(3);
  EXPECT_EQ(Return(10, 1, 0x5), NDS_RET_OK) << fb_.NdsTxt << mfb_.MdsTxt;
  EXPECT_EQ(Committed(), 3u);
}

}  // namespace

namespace {

TEST_F(ReturnTest, AReturnHandsTheDriverTheStoredLobBytes) {
  ASSERT_EQ(store_.Insert({.id = 1, .name = "a", .lobNull = false, .lobLength = 70000,
                           .lobSeed = 5}),
            0);
  Prepare(0);
  EXPECT_EQ(Return(10, 10, 0x5), NDS_RET_OK) << fb_.NdsTxt << mfb_.MdsTxt;
  const auto written = Script::Committed("db");
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(written[0].lobs.size(), 1u);
  EXPECT_EQ(written[0].lobs[0], mds::testing::DocLob(70000, 5));
}

}  // namespace
