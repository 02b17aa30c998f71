// The hold on a store location: shared holders beside each other, an
// exclusive one alone, and a shared hold that cannot be made exclusive
// kept as it was, so no opener slips in while its instance ends.
#include "mds/storage/location_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mds/storage/env_attach.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using mds::testing::ChildHold;
using mds::testing::RunInChild;
using mds::testing::ScratchLocation;
using spi::testing::NewFeedback;

int32_t Take(const ScratchLocation& location, LocationHold hold, LocationLock* lock) {
  MDS_FEEDBACK fb = NewFeedback();
  return LockLocation(location.path().c_str(), hold, &fb, lock);
}

TEST(LocationLock, SharedHoldersMeetAndAnExclusiveOneIsAlone) {
  ScratchLocation location;
  LocationLock first{};
  LocationLock second{};
  LocationLock refused{};
  ASSERT_EQ(Take(location, LocationHold::kShared, &first), MDS_RET_OK);
  ASSERT_EQ(Take(location, LocationHold::kShared, &second), MDS_RET_OK);
  EXPECT_TRUE(first.madeFile);
  EXPECT_FALSE(second.madeFile);
  EXPECT_EQ(Take(location, LocationHold::kExclusive, &refused), MDS_RET_IVL_SHRVIOL);
  EXPECT_FALSE(refused.held);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &second, false), 0);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &first, true), 0);

  LocationLock alone{};
  ASSERT_EQ(Take(location, LocationHold::kExclusive, &alone), MDS_RET_OK);
  EXPECT_EQ(Take(location, LocationHold::kShared, &refused), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(RunInChild([&] {
              LocationLock child{};
              return Take(location, LocationHold::kShared, &child);
            }),
            MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &alone, true), 0);
}

// A discard beside another holder is refused; the refused holder still
// holds the location while it ends, also after the other holder has gone.
TEST(LocationLock, ARefusedConversionKeepsTheSharedHold) {
  ScratchLocation location;
  LocationLock ending{};
  LocationLock other{};
  ASSERT_EQ(Take(location, LocationHold::kShared, &ending), MDS_RET_OK);
  ASSERT_EQ(Take(location, LocationHold::kShared, &other), MDS_RET_OK);
  EXPECT_FALSE(HoldAlone(&ending));
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &other, false), 0);

  LocationLock intruder{};
  EXPECT_EQ(Take(location, LocationHold::kExclusive, &intruder), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(RunInChild([&] {
              LocationLock child{};
              return Take(location, LocationHold::kExclusive, &child);
            }),
            MDS_RET_IVL_SHRVIOL);
  EXPECT_TRUE(HoldAlone(&ending));
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &ending, true), 0);
  EXPECT_EQ(Take(location, LocationHold::kExclusive, &intruder), MDS_RET_OK);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &intruder, true), 0);
}

// Processes that outlive the hold they were started under: a child made
// by fork without exec, and a program started by posix_spawn (which runs
// no fork handler, as the JVM's process start does not). Once the holder
// lets the location go, it is free again while they still run.
TEST(LocationLock, NoChildKeepsTheLocationHeld) {
  ScratchLocation location;
  LocationLock held{};
  ASSERT_EQ(Take(location, LocationHold::kExclusive, &held), MDS_RET_OK);
  ChildHold forked([] { return 0; }, [] { return 0; });
  ASSERT_EQ(forked.started(), 0);

  char sleepPath[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleepPath, seconds, nullptr};
  pid_t spawned = -1;
  ASSERT_EQ(posix_spawn(&spawned, sleepPath, nullptr, nullptr, argv, environ), 0);

  EXPECT_EQ(UnlockLocation(location.path().c_str(), &held, false), 0);
  LocationLock again{};
  EXPECT_EQ(Take(location, LocationHold::kExclusive, &again), MDS_RET_OK)
      << "a child process still holds the location";
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &again, true), 0);

  kill(spawned, SIGKILL);
  waitpid(spawned, nullptr, 0);
  EXPECT_EQ(forked.Release(), 0);
}

// The attach mark on the lock file: a child made by fork without exec
// leaves it at once, so after its parent lets it go the next opener is
// alone and may recover the store.
TEST(LocationLock, NoForkedChildKeepsTheEnvironmentAttached) {
  ScratchLocation location;
  LocationLock held{};
  ASSERT_EQ(Take(location, LocationHold::kShared, &held), MDS_RET_OK);  // makes the lock file
  EnvAttach first;
  ASSERT_EQ(first.Take(location.path().c_str(), 0), 0);
  ASSERT_TRUE(first.alone());
  ChildHold forked([] { return 0; }, [] { return 0; });
  ASSERT_EQ(forked.started(), 0);
  first.Release();

  EnvAttach next;
  EXPECT_EQ(next.Take(location.path().c_str(), 0), 0) << "a forked child keeps the mark";
  EXPECT_TRUE(next.alone());
  next.Release();
  EXPECT_EQ(forked.Release(), 0);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &held, true), 0);
}

// A holder that removes the lock file (a discard) may do so between
// another taker's open and its lock: that taker then locks a file the
// location no longer names, and must take the new one instead, or two
// takers would both hold the location exclusively.
TEST(LocationLock, ALockFileRemovedUnderATakerIsNotHeld) {
  ScratchLocation location;
  static bool removeOnce;
  removeOnce = true;
  SetLockWindowHookForTesting([](const char* path) {
    if (removeOnce) unlink(path);
    removeOnce = false;
  });
  LocationLock first{};
  const int32_t rc = Take(location, LocationHold::kExclusive, &first);
  SetLockWindowHookForTesting(nullptr);
  ASSERT_EQ(rc, MDS_RET_OK);
  EXPECT_FALSE(removeOnce);  // the window was met

  LocationLock second{};
  EXPECT_EQ(Take(location, LocationHold::kExclusive, &second), MDS_RET_IVL_SHRVIOL)
      << "two holders of one location";
  UnlockLocation(location.path().c_str(), &second, false);
  EXPECT_EQ(UnlockLocation(location.path().c_str(), &first, true), 0);
}

}  // namespace
}  // namespace mds::storage
