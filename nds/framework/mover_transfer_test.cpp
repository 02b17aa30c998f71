// NDS_TRANSFER between scripted connections: the result rule, each side's
// interval, a stale query token, and one connection as both sides.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/mover_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;
using nds::testing::Step;

class TransferTest : public nds::testing::MoverTest {
 protected:
  void SetUp() override {
    MoverTest::SetUp();
    target_ = Connect("other");
    ASSERT_NE(target_, nullptr);
    ASSERT_EQ(slots().Nds_StmPrepare(target_, tied_, &stm_, &fb_, 0), NDS_RET_OK);
    Script::Reset();
    tarFb_ = nds::PrivateFeedback();
  }
  int32_t Transfer(int32_t n, int32_t m, uint32_t flags, NDS_CONN_HDL* target = nullptr,
                   NDS_TOKEN stm = 0) {
    return hdl_->Slots.NDS_TRANSFER(con_, qry_, &fb_, n, target != nullptr ? target : target_,
                                    stm != 0 ? stm : stm_, &tarFb_, m, tied_, flags);
  }
  // The commits of one connection's session, in order of the calls.
  int Commits(NDS_CONN_HDL* con) {
    int n = 0;
    for (const auto& call : Script::Calls()) {
      n += call.op == EdsOp::TxnCommit && call.block == con->pSes ? 1 : 0;
    }
    return n;
  }

  NDS_CONN_HDL* target_ = nullptr;
  NDS_TOKEN stm_ = 0;
  NDS_FEEDBACK tarFb_{};
};

struct TransferCase {
  const char* name;
  uint32_t flags;
  void (*script)();
  int32_t rcode;
  int32_t targetCode;  // the target record's RCode afterwards
  std::size_t committed;  // rows in the target's database
};

// Named by its case in the test list.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferResultTest : public TransferTest,
                           public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferResultTest, ResultRule) {
  const TransferCase& c = GetParam();
  DeliverRows(1, 3);
  if (c.script != nullptr) c.script();
  EXPECT_EQ(Transfer(10, 10, c.flags), c.rcode) << fb_.NdsTxt;
  EXPECT_EQ(fb_.RCode, c.rcode);
  EXPECT_EQ(tarFb_.RCode, c.targetCode) << tarFb_.NdsTxt;
  EXPECT_EQ(Script::Committed("other").size(), c.committed);
}

// Both connections run over the one scripted back end: the first commit
// step meets the source's commit, the second the target's.
const TransferCase kTransferCases[] = {
    {"good", 0x3, nullptr, NDS_RET_OK, 0, 3},
    {"a target write fails: 132, its record restored", 0x3,
     [] { Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC)); }, NDS_RET_MORFAILTRN,
     NDS_RET_EDS_STMEXEC, 0},
    {"the source's first commit fails", 0x1,
     [] { Script::Push(EdsOp::TxnCommit, Answers(1009)); }, NDS_RET_MORACQSNDSTXN, 0, 0},
    {"the target's first commit fails", 0x3,
     [] {
       Script::Push(EdsOp::TxnCommit, Answers(0));
       Script::Push(EdsOp::TxnCommit, Answers(1009));
     },
     NDS_RET_MORACQTNDSTXN, 1009, 0},
    {"the source's final commit fails", 0x1,
     [] {
       Script::Push(EdsOp::TxnCommit, Answers(0));
       Script::Push(EdsOp::TxnCommit, Answers(1009));
     },
     NDS_RET_MORCMTSNDSTXN, 0, 0},
    {"the target's final commit fails", 0x3,
     [] {
       for (int i = 0; i < 3; ++i) Script::Push(EdsOp::TxnCommit, Answers(0));
       Script::Push(EdsOp::TxnCommit, Answers(1009));
     },
     NDS_RET_MORCMTTNDSTXN, 1009, 0},
    {"the source's abort fails after a failure", 0x1,
     [] {
       Script::Push(EdsOp::QryFetch, Answers(1019));
       Script::Push(EdsOp::TxnAbort, Answers(1010));
     },
     NDS_RET_MORABTSNDSTXN, 0, 0},
    {"the target's abort fails after a failure", 0x2,
     [] {
       Script::Push(EdsOp::QryFetch, Answers(1019));
       Script::Push(EdsOp::TxnAbort, Answers(1010));
     },
     NDS_RET_MORABTTNDSTXN, 1010, 0},
    {"a target write fails, then the target's abort fails: the write's record kept", 0x2,
     [] {
       Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC));
       Script::Push(EdsOp::TxnAbort, Answers(1010));
     },
     NDS_RET_MORABTTNDSTXN, NDS_RET_EDS_STMEXEC, 0},
    {"a forgiven duplicate", 0x43,
     [] { Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_PKDUP)); }, NDS_RET_WARN, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, TransferResultTest, ::testing::ValuesIn(kTransferCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(TransferTest, AFailureAtRow25KeepsWhatEachSideCommittedAtItsInterval) {
  DeliverRows(1, 30);
  for (int i = 0; i < 24; ++i) Script::Push(EdsOp::StmExecute, Answers(0));
  Script::Push(EdsOp::StmExecute, Answers(NDS_RET_EDS_STMEXEC));
  EXPECT_EQ(Transfer(10, 4, 0x3), NDS_RET_MORFAILTRN) << fb_.NdsTxt;
  EXPECT_EQ(tarFb_.RCode, NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(Commits(con_), 1 + 2);      // the first; rows 10 and 20
  EXPECT_EQ(Commits(target_), 1 + 6);   // the first; rows 4 to 24
  EXPECT_EQ(Script::Committed("other").size(), 24u);
  EXPECT_EQ(Count(EdsOp::TxnAbort), 2);
}

// A source that fails to open leaves the target's unit of work never
// begun: the open's own code and words answer, not "Acq TarNDSTxn
// failed", and the target is never touched.
TEST_F(TransferTest, AFailedOpenAnswersItselfWhateverUnitsWereAskedFor) {
  Step refusal = Answers(NDS_RET_EDS_DTYPE);
  refusal.item = "COL=4 Adt=4 UNKNOWN";
  refusal.intTxt = "the type is not exchanged";
  Script::Push(EdsOp::QryOpen, refusal);
  EXPECT_EQ(Transfer(10, 10, 0x3), NDS_RET_EDS_DTYPE) << fb_.NdsTxt;
  EXPECT_NE(std::string(fb_.NdsTxt).find("(COL=4 Adt=4 UNKNOWN)"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_STREQ(fb_.IntTxt, "the type is not exchanged");
  EXPECT_EQ(tarFb_.RCode, 0) << tarFb_.NdsTxt;
  EXPECT_EQ(Commits(target_), 0);
}

TEST_F(TransferTest, AStaleQueryTokenLeavesTheTargetUntouched) {
  const NDS_TOKEN stale = qry_;
  ASSERT_EQ(slots().Nds_QryFree(con_, qry_, &fb_, 0), NDS_RET_OK);
  Script::Reset();
  EXPECT_EQ(hdl_->Slots.NDS_TRANSFER(con_, stale, &fb_, 1, target_, stm_, &tarFb_, 1, tied_, 0x1),
            NDS_RET_IVL_TOKSEQ);
  EXPECT_NE(std::string(fb_.NdsTxt).find("Token Sequence error"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_TRUE(Script::Calls().empty());
}

TEST_F(TransferTest, OneConnectionAsBothSidesIsOneUnitOfWork) {
  NDS_TOKEN stm = 0;
  ASSERT_EQ(slots().Nds_StmPrepare(con_, tied_, &stm, &fb_, 0), NDS_RET_OK);
  Script::Reset();
  DeliverRows(1, 4);
  EXPECT_EQ(Transfer(2, 3, 0x3, con_, stm), NDS_RET_OK) << fb_.NdsTxt;
  // Begin source, begin target; source at rows 2 and 4, target at row 3;
  // the ends of both.
  EXPECT_EQ(Commits(con_), 2 + 2 + 1 + 2);
  EXPECT_EQ(Script::Committed("db").size(), 4u);
}

}  // namespace
