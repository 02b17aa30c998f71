// The regions of a shared store live in System V shared memory: they go
// with the last process that ends the store, and no core dump holds them.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mds/storage/region_memory.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// The System V segments of a shared store's regions stay while a process
// has it open, and go with the last one to end it.
TEST(SharedRegions, TheLastProcessToEndAStoreTakesItsRegions) {
  const std::time_t began = std::time(nullptr);
  ScratchInstance first{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(first.Open(&fb), MDS_RET_OK);
  const long base = RegionKeyBase(first.location().c_str());
  EXPECT_FALSE(RegionSegments(base).empty());
  const int other = RunInChild([&] {
    ScratchInstance inst(first.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
    MDS_FEEDBACK own = NewFeedback();
    if (inst.Open(&own) != MDS_RET_OK) return 1;
    return inst.Close(&own) == MDS_RET_OK ? 0 : 2;
  });
  EXPECT_EQ(other, 0);
  EXPECT_FALSE(RegionSegments(base).empty()) << "taken from under the first";
  ASSERT_EQ(first.Close(&fb), MDS_RET_OK);
  EXPECT_TRUE(RegionSegments(base, began).empty());
}

// A folder may get the inode of one deleted before it, and with it the
// keys of the regions of a store there whose processes all died: those
// segments, made before the folder was, are not its store's.
TEST(SharedRegions, SegmentsMadeBeforeAFolderAreNotItsStores) {
  ScratchLocation where;
  const long base = RegionKeyBase(where.path().c_str());
  const int id = shmget(static_cast<key_t>(base), 4096, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  const std::time_t made = std::time(nullptr);
  while (std::time(nullptr) == made) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(RegionSegments(base, made), std::vector<int>{id});
  EXPECT_TRUE(RegionSegments(base, std::time(nullptr)).empty());
  shmctl(id, IPC_RMID, nullptr);
}

// Whether the kernel leaves the mapping of the segment with `key` out of
// core dumps ("dd" among the mapping's VmFlags).
bool LeftOutOfCoreDumps(long key) {
  char name[32];
  std::snprintf(name, sizeof name, "/SYSV%08lx", key);
  std::ifstream smaps("/proc/self/smaps");
  bool inMapping = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.find(name) != std::string::npos) inMapping = true;
    if (inMapping && line.starts_with("VmFlags:")) return line.find(" dd") != std::string::npos;
  }
  return false;
}

// An encrypted store's regions hold its password: no core dump of a
// process that has the store open holds them.
TEST(SharedRegions, TheRegionsAreLeftOutOfCoreDumps) {
  ScratchInstance inst{{.kind = ScratchKind::kShared, .encrypted = true}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  const long base = RegionKeyBase(inst.location().c_str());
  EXPECT_TRUE(LeftOutOfCoreDumps(base));
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

}  // namespace
}  // namespace mds::storage
