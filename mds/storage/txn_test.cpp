#include <db.h>
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string_view>
#include <thread>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// An instance with two files open.
class Transactions : public ::testing::Test {
 protected:
  void Open(const ScratchOptions& options) {
    inst_ = std::make_unique<ScratchInstance>(options);
    ASSERT_EQ(inst_->Open(&fb_), MDS_RET_OK);
    for (SPC_DBF* f : {&x_, &y_}) {
      *f = ScratchFile(f == &x_ ? "x.mds" : "y.mds");
      ASSERT_EQ(Ssm_DbOpen(ctl(), f, nullptr, 4096, inst_->location().c_str(), &fb_,
                           SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
                MDS_RET_OK);
    }
  }
  void TearDown() override {
    if (inst_ == nullptr) return;
    Ssm_DbClose(ctl(), &x_, &fb_);
    Ssm_DbClose(ctl(), &y_, &fb_);
  }
  CTL_DSC* ctl() const { return inst_->ctl(); }
  Outcome Read(SPC_DBF* f, std::string_view key) {
    uint32_t length = 0;
    return RecordGet(f, nullptr, Bytes(key), {}, &length).outcome;
  }

  std::unique_ptr<ScratchInstance> inst_;
  SPC_DBF x_{}, y_{};
  MDS_FEEDBACK fb_ = NewFeedback();
};

TEST_F(Transactions, ReaderSeesWhatWasCommittedAndNothingOfWhatWasAborted) {
  Open({.kind = ScratchKind::kPrivate});
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(txn.flags, SPC_TXN_ACTIVE);
  ASSERT_NE(txn.txn, nullptr);
  EXPECT_NE(txn.txnId, 0u);
  ASSERT_TRUE(RecordPut(&x_, &txn, Bytes("kept"), Bytes("1"), PutMode::kNoOverwrite).ok());
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(txn.flags, SPC_TXN_LAST_COMMIT);
  EXPECT_EQ(txn.txn, nullptr);
  EXPECT_EQ(txn.txnId, 0u);
  EXPECT_EQ(Read(&x_, "kept"), Outcome::kOk);

  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&x_, &txn, Bytes("undone"), Bytes("2"), PutMode::kNoOverwrite).ok());
  ASSERT_TRUE(RecordDelete(&x_, &txn, Bytes("kept")).ok());
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, SSM_TXN_ABORT), MDS_RET_OK);
  EXPECT_EQ(txn.flags, SPC_TXN_LAST_ABORT);
  EXPECT_EQ(Read(&x_, "undone"), Outcome::kNotFound);
  EXPECT_EQ(Read(&x_, "kept"), Outcome::kOk);
}

TEST_F(Transactions, ChildCommitsIntoItsParentAndGoesWithItsAbort) {
  Open({.kind = ScratchKind::kPrivate});
  SPC_TXN parent{}, child{};
  std::strcpy(parent.name, "ss1");
  std::strcpy(child.name, "cs1");
  child.parent = &parent;
  EXPECT_EQ(Ssm_TxnBegin(ctl(), &child, &fb_, 0), MDS_RET_SPCTXNPAR);
  EXPECT_EQ(fb_.RCode, MDS_RET_SPCTXNPAR);
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &parent, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_TxnBegin(ctl(), &parent, &fb_, 0), MDS_RET_SPCTXNACT);
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &child, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(child.flags, SPC_TXN_ACTIVE | SPC_TXN_NAMED | SPC_TXN_HAS_PARENT);
  EXPECT_EQ(child.nameResult, 0);
  const char* name = nullptr;
  ASSERT_EQ(child.txn->get_name(child.txn, &name), 0);
  EXPECT_STREQ(name, "cs1");
  ASSERT_TRUE(RecordPut(&x_, &child, Bytes("nested"), Bytes("3"), PutMode::kOverwrite).ok());
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &child, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_TxnEnd(ctl(), &child, &fb_, 0), MDS_RET_SPCTXNEMP);
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &parent, &fb_, SSM_TXN_ABORT), MDS_RET_OK);
  EXPECT_EQ(Read(&x_, "nested"), Outcome::kNotFound);
}

TEST_F(Transactions, OptionsAndOwnerMarkTheDescriptor) {
  Open({.kind = ScratchKind::kPrivate});
  struct Case {
    uint32_t options;
    uint32_t marks;
    uint32_t beginFlags;
  };
  const Case cases[] = {
      {0x1, SPC_TXN_OPT1, DB_TXN_NOSYNC},
      {0x2, SPC_TXN_OPT2, DB_TXN_NOWAIT},
      {0x4, SPC_TXN_OPT4, DB_READ_COMMITTED},
      {0x7, SPC_TXN_OPT1 | SPC_TXN_OPT2 | SPC_TXN_OPT4,
       DB_TXN_NOSYNC | DB_TXN_NOWAIT | DB_READ_COMMITTED},
  };
  uint32_t session[2] = {0x020100C8, 0};  // an owner that is a session handle
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SPC_TXN txn{};
    txn.owner = session;
    ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, c.options), MDS_RET_OK);
    EXPECT_EQ(txn.flags, SPC_TXN_ACTIVE | SPC_TXN_SESSION | c.marks);
    EXPECT_EQ(txn.beginFlags, c.beginFlags);
    ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  }
}

TEST_F(Transactions, InstanceWithoutTransactionsOnlyMarksTheDescriptor) {
  for (const ScratchOptions& options :
       {ScratchOptions{.kind = ScratchKind::kVirtual},
        ScratchOptions{.kind = ScratchKind::kPrivate, .transactional = false}}) {
    Open(options);
    SPC_TXN txn{};
    ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
    EXPECT_EQ(txn.flags, SPC_TXN_ACTIVE);
    EXPECT_EQ(txn.txn, nullptr);
    ASSERT_TRUE(RecordPut(&x_, &txn, Bytes("k"), Bytes("v"), PutMode::kOverwrite).ok());
    ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, SSM_TXN_ABORT), MDS_RET_OK);
    EXPECT_EQ(Read(&x_, "k"), Outcome::kOk);  // nothing to undo it
    TearDown();
  }
}

TEST_F(Transactions, DeadlockBetweenTwoTransactionsEndsInAnAnswer) {
  Open({.kind = ScratchKind::kPrivate});
  // Each writes one file, then the other's; the second writes make a
  // waits-for cycle, which the detector breaks by refusing one of them.
  std::latch firstWritesDone(2);
  auto run = [&](SPC_DBF* first, SPC_DBF* second, Outcome* outcome) {
    MDS_FEEDBACK fb = NewFeedback();
    SPC_TXN txn{};
    ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb, 0), MDS_RET_OK);
    ASSERT_TRUE(RecordPut(first, &txn, Bytes("a"), Bytes("1"), PutMode::kOverwrite).ok());
    firstWritesDone.arrive_and_wait();
    const DbAnswer a = RecordPut(second, &txn, Bytes("b"), Bytes("2"), PutMode::kOverwrite);
    *outcome = a.outcome;
    ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb, a.ok() ? 0 : SSM_TXN_ABORT), MDS_RET_OK);
  };
  Outcome one = Outcome::kFailed, two = Outcome::kFailed;
  std::thread t1([&] { run(&x_, &y_, &one); });
  std::thread t2([&] { run(&y_, &x_, &two); });
  t1.join();
  t2.join();
  EXPECT_TRUE((one == Outcome::kDeadlock && two == Outcome::kOk) ||
              (one == Outcome::kOk && two == Outcome::kDeadlock))
      << static_cast<int>(one) << " " << static_cast<int>(two);
}

}  // namespace
}  // namespace mds::storage
