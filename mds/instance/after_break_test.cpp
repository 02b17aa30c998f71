// An instance on a shared store whose regions had to be recovered goes on
// in the store opened again: the unit that was open fails, the next one
// commits, and the instance ends cleanly with its own locks and mutex.
#include <gtest/gtest.h>

#include <map>

#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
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
