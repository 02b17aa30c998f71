#include "mds/instance/mds_terminate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mds/instance/instance_testing.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

using mds::testing::ScratchLocation;
using spi::testing::DetailOf;
using spi::testing::NewFeedback;
using spi::testing::StaleFeedback;
using testing::CreateUri;
using testing::FilesIn;
using testing::Start;
using testing::Terminate;

TEST(Terminate, RefusesWhatIsNoInstanceAndLetsAnEndedOneBe) {
  CTL_DSC ended{};
  ended.hdl.FMTID = MDS_CTL_HDL_FMTID;  // right id word, no owner
  MDS_CTL_HDL foreign{};
  MDS_FEEDBACK bad = StaleFeedback();
  bad.FMTID = 0;
  MDS_FEEDBACK fb = NewFeedback();
  const struct {
    const char* name;
    MDS_CTL_HDL* hdl;
    MDS_FEEDBACK* fb;
    int32_t want;
  } cases[] = {
      {"no owner", &ended.hdl, &fb, MDS_RET_OK},
      {"foreign handle", &foreign, &fb, MDS_RET_IVL_HDL},
      {"no handle", nullptr, &fb, MDS_RET_IVL_HDL},
      {"foreign record", &ended.hdl, &bad, MDS_RET_IVL_EHR},
      {"no record", &ended.hdl, nullptr, MDS_RET_IVL_EHR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fb = StaleFeedback();
    EXPECT_EQ(Mds_Terminate(c.hdl, c.fb, MDS_MODE_NORMAL), c.want);
    if (c.fb == &fb) {
      EXPECT_EQ(fb.RCode, c.want);
    }
  }
  EXPECT_EQ(bad.RCode, 99);  // a foreign record is not written
  EXPECT_EQ(ended.hdl.FMTID, MDS_CTL_HDL_FMTID);
}

// A caller that terminates through a handle it used before: the handle is
// refused, never taken for the instance that opened after it, which goes
// on working and ends by its own handle.
TEST(Terminate, AStaleHandleIsRefusedAndReachesNoOtherInstance) {
  ScratchLocation first;
  ScratchLocation second;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* stale = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", first.path()), &stale, &fb), MDS_RET_OK);
  ASSERT_EQ(Mds_Terminate(stale, &fb, MDS_MODE_NORMAL), MDS_RET_OK);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    MDS_CTL_HDL* live = nullptr;
    ASSERT_EQ(Start(round == 0 ? CreateUri("prv", second.path())
                               : testing::OpenUri("prv", second.path()),
                    &live, &fb),
              MDS_RET_OK);
    fb = NewFeedback();
    EXPECT_EQ(Mds_Terminate(stale, &fb, MDS_MODE_NORMAL), MDS_RET_IVL_HDL);
    EXPECT_EQ(DetailOf(fb), "MDS_CTL_HDL");
    EXPECT_EQ(live->owner != nullptr, true);
    fb = NewFeedback();
    EXPECT_EQ(Terminate(live, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Mds_Terminate(live, &fb, MDS_MODE_NORMAL), MDS_RET_IVL_HDL);
  }
}

TEST(Terminate, TheCleanUpModeLeavesTheCallersRecordAsItWas) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
  const std::vector<std::string> files = FilesIn(location.path());
  ASSERT_EQ(Start(testing::OpenUri("prv", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  MDS_FEEDBACK failed = StaleFeedback();
  const MDS_FEEDBACK before = failed;
  EXPECT_EQ(Terminate(hdl, &failed, MDS_MODE_CLEANUP), MDS_RET_OK);
  EXPECT_EQ(std::memcmp(&failed, &before, sizeof failed), 0);
  // An instance that opened its store made none of its files: they stay.
  EXPECT_EQ(FilesIn(location.path()), files);
}

TEST(Terminate, ADiscardGoesOnAfterAFileStaysAndReportsTheFirstThatDid) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  // A directory where a directory file was: its removal fails.
  const std::string file = location.path() + "dm00.mds";
  ASSERT_EQ(std::rename(file.c_str(), (location.path() + "moved").c_str()), 0);
  ASSERT_EQ(mkdir(file.c_str(), 0755), 0);

  fb = StaleFeedback();
  EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_SSM_ENVREM);
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_ENVREM);
  EXPECT_EQ(DetailOf(fb), "dm00.mds");
  // Every other file went all the same.
  EXPECT_EQ(FilesIn(location.path()), (std::vector<std::string>{"dm00.mds", "moved"}));
}

}  // namespace
}  // namespace mds::instance
