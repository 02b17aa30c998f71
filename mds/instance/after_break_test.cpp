// An instance on a shared store whose regions had to be recovered goes on
// in the store opened again: the unit that was open fails, the next one
// commits, and the instance ends cleanly with its own locks and mutex.
#include <gtest/gtest.h>

#include <map>

#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/opened_again.h"
#include "mds/testing/scratch_instance.h"

namespace mds::instance {
namespace {

using mds::testing::DocStore;

const mds::testing::CheckOpen kShared{"shr", ""};

TEST(InstanceAfterBreak, UnitsGoOnAndTheInstanceEndsInTheStoreOpenedAgain) {
  mds::testing::ScratchLocation where;
  ASSERT_EQ(DocStore::Create(where.path(), kShared), "");
  DocStore store;
  ASSERT_EQ(store.Open(where.path(), kShared), "");
  ASSERT_LT(store.Begin(), 2);
  ASSERT_EQ(store.Insert({.id = 1, .name = "kept"}), 0);
  ASSERT_EQ(store.Commit(), 0);
  ASSERT_LT(store.Begin(), 2);
  ASSERT_EQ(store.Insert({.id = 2, .name = "open"}), 0);

  CTL_DSC* ctl = store.instance()->owner;
  DB_ENV* broken = ctl->storage->env;
  mds::storage::MarkEnvironmentBroken(broken);
  ASSERT_TRUE(mds::testing::OpenedAgain(ctl, broken));

  EXPECT_NE(store.Insert({.id = 3, .name = "late"}), 0) << "the unit open across the break";
  store.Abort();
  ASSERT_LT(store.Begin(), 2) << store.feedback().MdsTxt;
  EXPECT_EQ(store.Insert({.id = 4, .name = "after"}), 0) << store.feedback().MdsTxt;
  EXPECT_EQ(store.Commit(), 0) << store.feedback().MdsTxt;
  std::string error;
  const std::map<int32_t, mds::testing::StoredDoc> rows = store.ReadAll(&error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.count(1), 1u);
  EXPECT_EQ(rows.count(4), 1u);
  EXPECT_EQ(store.Close(), "");
}

}  // namespace
}  // namespace mds::instance

namespace mds::instance {
namespace {

// The store opened again after a break hands out transaction ids anew
// from the last one its log holds: a transaction of the environment given
// up that wrote nothing may share its id with one of the new environment.
// Its end does not take the new one for it: the new one still takes locks
// and commits, and the instance ends with no transaction left open.
TEST(InstanceAfterBreak, AnIdOfTheEnvironmentGivenUpIsNotTakenForTheSameIdHandedOutAgain) {
  mds::testing::ScratchLocation where;
  ASSERT_EQ(DocStore::Create(where.path(), kShared), "");
  DocStore store;
  ASSERT_EQ(store.Open(where.path(), kShared), "");
  CTL_DSC* ctl = store.instance()->owner;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  constexpr int kOld = 8;
  SPC_TXN old[kOld]{};
  for (SPC_TXN& t : old) ASSERT_EQ(Ssm_TxnBegin(ctl, &t, &fb, 0), MDS_RET_OK);
  DB_ENV* broken = ctl->storage->env;
  mds::storage::MarkEnvironmentBroken(broken);
  ASSERT_TRUE(mds::testing::OpenedAgain(ctl, broken));

  // New transactions until one has the id of an old one still open.
  constexpr int kNew = 32;
  SPC_TXN made[kNew]{};
  SPC_TXN* twin = nullptr;
  for (int i = 0; i < kNew && twin == nullptr; ++i) {
    ASSERT_EQ(Ssm_TxnBegin(ctl, &made[i], &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    for (const SPC_TXN& t : old) {
      if (t.txnId == made[i].txnId) twin = &made[i];
    }
  }
  for (SPC_TXN& t : old) EXPECT_EQ(Ssm_TxnEnd(ctl, &t, &fb, SSM_TXN_ABORT), MDS_RET_OK);
  for (SPC_TXN& t : made) {
    if (&t != twin && t.txnId != 0) EXPECT_EQ(Ssm_TxnEnd(ctl, &t, &fb, SSM_TXN_ABORT), MDS_RET_OK);
  }
  ASSERT_NE(twin, nullptr) << "no new transaction took an old one's id: first old " << old[0].txnId
                           << ", first new " << made[0].txnId;
  SPC_TXN& fresh = *twin;

  SPC_LOCKNAME name{};
  name.length = SPC_LOCK_NAME_MAX;
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = SPC_LOCK_WRITE;
  req.locker = fresh.txnId;
  EXPECT_EQ(Ssm_LockGet(ctl, &req, &fb, SSM_LOCK_NOWAIT), MDS_RET_OK) << fb.IntTxt;
  EXPECT_EQ(Ssm_TxnEnd(ctl, &fresh, &fb, 0), MDS_RET_OK) << fb.IntTxt;
  EXPECT_EQ(store.Close(), "");
}

}  // namespace
}  // namespace mds::instance
