// The regions of a shared store live in System V shared memory: they go
// with the last process that ends the store, and no core dump holds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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
  EXPECT_TRUE(RegionSegments(base).empty());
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
