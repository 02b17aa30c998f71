#include "mds/instance/mds_initialize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mds/instance/instance_testing.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/testing/child_process.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

using mds::testing::FaultGuard;
using mds::testing::ScratchLocation;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;
using testing::CreateUri;
using testing::FilesIn;
using testing::OpenUri;
using testing::Start;
using testing::Terminate;

constexpr char kPassword[] = "aW5zdGFuY2UtcGFzcy0x";  // Base64 of "instance-pass-1"

TEST(QueryVR, AnswersVersionTwoReleaseTwo) { EXPECT_EQ(MDS_QueryVR(), 0x00020002u); }

TEST(Initialize, RefusesBadArgumentsBeforeAnyBlockIsMade) {
  ScratchLocation location;
  const std::string uri = CreateUri("prv", location.path());
  const std::string long641(641, 'x');
  MDS_FEEDBACK wrongId = NewFeedback();
  wrongId.FMTID = 0x01020161;
  struct Case {
    const char* name;
    bool handle;
    MDS_FEEDBACK* fb;
    const char* uri;
    int length;
    int32_t want;
  };
  MDS_FEEDBACK fb = NewFeedback();
  const Case cases[] = {
      {"no record", true, nullptr, uri.c_str(), static_cast<int>(uri.size()), MDS_RET_IVL_EHR},
      {"foreign record", true, &wrongId, uri.c_str(), static_cast<int>(uri.size()),
       MDS_RET_IVL_EHR},
      {"no handle pointer", false, &fb, uri.c_str(), static_cast<int>(uri.size()),
       MDS_RET_IVL_REF},
      {"no URI", true, &fb, nullptr, 10, MDS_RET_IVL_URI},
      {"length 0", true, &fb, uri.c_str(), 0, MDS_RET_IVL_URI},
      {"negative length", true, &fb, uri.c_str(), -1, MDS_RET_IVL_URI},
      {"641 bytes", true, &fb, long641.c_str(), 641, MDS_RET_IVL_URI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb = NewFeedback();
    MDS_CTL_HDL* hdl = reinterpret_cast<MDS_CTL_HDL*>(&fb);  // stale value: must be cleared
    // Any block made would meet the armed allocation fault.
    FaultGuard noBlock(mds::storage::Fault::kAlloc, 1, /*sticky=*/true);
    EXPECT_EQ(MDS_Initialize(c.handle ? &hdl : nullptr, static_cast<int16_t>(c.length), c.uri,
                             c.fb, 0),
              c.want);
    EXPECT_EQ(noBlock.fired(), 0u);
    if (c.fb == &fb) {
      EXPECT_EQ(fb.RCode, c.want);
      if (c.handle) {
        EXPECT_EQ(hdl, nullptr);
      }
    }
  }
  EXPECT_EQ(wrongId.RCode, 0);  // a foreign record is not written
  EXPECT_TRUE(FilesIn(location.path()).empty());
}

TEST(Initialize, NoMemoryForTheInstanceBlockAnswers800) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  FaultGuard noMemory(mds::storage::Fault::kAlloc, 1);
  EXPECT_EQ(Start(CreateUri("prv", location.path()), &hdl, &fb), MDS_RET_SYS_MALLOC);
  EXPECT_EQ(hdl, nullptr);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_SYS_MALLOC, "CTL_DSC").c_str());
}

TEST(Initialize, URIFailuresComeBackWithTheirKey) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  EXPECT_EQ(Start("mdscre=prv;mdsacc=prv;loc=" + location.path() + ";", &hdl, &fb),
            MDS_RET_IVL_URINIM);
  EXPECT_EQ(hdl, nullptr);
  EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_URINIM, "mdscre=").c_str());
  EXPECT_TRUE(FilesIn(location.path()).empty());
}

// One store per mode: created, ended, opened with only its mode and
// location, the records read back, and discarded.
struct ModeCase {
  const char* name;
  const char* mode;
  std::string createExtra;  // besides names and directory
  std::string openExtra;
  uint32_t flagsAfterOpen;  // the bits below kCheckedFlags
  uint32_t flags2AfterOpen;
};

constexpr uint32_t kCheckedFlags = CTL_CREATE | CTL_VIRTUAL | CTL_SHARED | CTL_TRANSACTIONAL |
                                   CTL_ENCRYPTED | CTL_SECURED | CTL_SMALL_DISK |
                                   CTL_PROCESS_LOCK | CTL_SLOT_LOCK | CTL_JSPEC;

class InstanceModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(InstanceModes, CreateTerminateOpenReadsTheRecordsBack) {
  const ModeCase& c = GetParam();
  ScratchLocation location;
  ScratchLocation directory;
  const std::string names = "onm=owner-7;lnm=logical-7;ddr=" + directory.path() + ";";
  MDS_FEEDBACK fb = NewFeedback();

  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri(c.mode, location.path(), names + c.createExtra), &hdl, &fb),
            MDS_RET_OK)
      << fb.MdsTxt << " / " << fb.IntTxt;
  ASSERT_NE(hdl, nullptr);
  EXPECT_EQ(hdl->owner->state, 6u);
  EXPECT_NE(hdl->owner->flags & CTL_CREATE, 0u);
  // The directory files, and the mark of the store whose directory it is.
  EXPECT_EQ(FilesIn(directory.path()).size(), 11u);
  EXPECT_TRUE(std::filesystem::exists(directory.path() + "ebds.own"));
  ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;

  hdl = nullptr;
  ASSERT_EQ(Start(OpenUri(c.mode, location.path(), c.openExtra), &hdl, &fb), MDS_RET_OK)
      << fb.MdsTxt << " / " << fb.IntTxt;
  ASSERT_NE(hdl, nullptr);
  EXPECT_STREQ(hdl->ownerName, "owner-7");
  EXPECT_STREQ(hdl->logicalName, "logical-7");
  EXPECT_EQ(hdl->location, location.path());
  EXPECT_EQ(hdl->directory, directory.path());
  const CTL_DSC& ctl = *hdl->owner;
  EXPECT_EQ(ctl.flags & kCheckedFlags, c.flagsAfterOpen);
  EXPECT_EQ(ctl.flags2, c.flags2AfterOpen);
  EXPECT_EQ(ctl.state, 6u);
  EXPECT_EQ(ctl.sesTail, &ctl.sesHead);

  ASSERT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(FilesIn(location.path()), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(directory.path()), std::vector<std::string>{});
}

const std::string kJspecNoTxn = "jspec=true;txn=true;";
const std::string kEncrypted = std::string("enc=true;epw=") + kPassword + ";";
constexpr uint32_t kLocks = CTL_PROCESS_LOCK;
constexpr uint32_t kShared = CTL_SHARED | CTL_PROCESS_LOCK | CTL_SLOT_LOCK;

INSTANTIATE_TEST_SUITE_P(
    EveryMode, InstanceModes,
    ::testing::Values(
        ModeCase{"Private", "prv", "", "", CTL_TRANSACTIONAL | kLocks, 0},
        ModeCase{"SharedTransactional", "shr", "", "", CTL_TRANSACTIONAL | kShared, 0},
        ModeCase{"SharedWithoutTransactions", "shr", kJspecNoTxn, kJspecNoTxn,
                 CTL_JSPEC | kShared, CTL2_TXN},
        ModeCase{"PrivateWithoutTransactions", "prv", kJspecNoTxn, kJspecNoTxn,
                 CTL_JSPEC | kLocks, CTL2_TXN},
        // The settings of the creating URI come back from the directory header.
        ModeCase{"SmallDisk", "prv", "opt=dsk;", "", CTL_TRANSACTIONAL | CTL_SMALL_DISK | kLocks,
                 0},
        ModeCase{"Secured", "prv", "frm=sec;", "", CTL_TRANSACTIONAL | CTL_SECURED | kLocks, 0},
        ModeCase{"Encrypted", "prv", kEncrypted, kEncrypted,
                 CTL_TRANSACTIONAL | CTL_ENCRYPTED | kLocks, 0},
        ModeCase{"SharedEncrypted", "shr", kEncrypted + "opt=dsk;", kEncrypted,
                 CTL_TRANSACTIONAL | CTL_ENCRYPTED | CTL_SMALL_DISK | kShared, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(Initialize, AVirtualInstanceKeepsNothingOnDisk) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("vrt", location.path(), "lnm=in-memory;"), &hdl, &fb), MDS_RET_OK)
      << fb.MdsTxt;
  const CTL_DSC& ctl = *hdl->owner;
  EXPECT_EQ(ctl.flags & kCheckedFlags, CTL_CREATE | CTL_VIRTUAL | CTL_PROCESS_LOCK);
  EXPECT_STREQ(hdl->logicalName, "in-memory");
  EXPECT_STREQ(hdl->ownerName, "tavAgent");
  EXPECT_STREQ(hdl->directory, location.path().c_str());
  EXPECT_TRUE(FilesIn(location.path()).empty());

  // Another virtual instance on the same location is a store of its own.
  MDS_CTL_HDL* other = nullptr;
  ASSERT_EQ(Start(CreateUri("vrt", location.path()), &other, &fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Terminate(other, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_TRUE(FilesIn(location.path()).empty());
}

TEST(Initialize, AnEncryptedStoreOpensOnlyWithItsPassword) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", location.path(), kEncrypted), &hdl, &fb), MDS_RET_OK)
      << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
  const std::vector<std::string> files = FilesIn(location.path());

  // Berkeley DB keeps memory of a private environment whose open failed:
  // the child takes it along.
  EXPECT_EQ(mds::testing::RunInChild([&] {
              MDS_CTL_HDL* refused = nullptr;
              const std::string wrong = "enc=true;epw=YW5vdGhlci1wYXNzLTIy;";  // another-pass-22
              if (Start(OpenUri("prv", location.path(), wrong), &refused, &fb) < 2) return 1;
              return refused == nullptr ? 0 : 2;
            }),
            0);
  EXPECT_EQ(FilesIn(location.path()), files);
  hdl = nullptr;
  ASSERT_EQ(Start(OpenUri("prv", location.path(), kEncrypted), &hdl, &fb), MDS_RET_OK)
      << fb.MdsTxt;
  EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK);
}

TEST(Initialize, DiagnosticsOptionsOfTheStoreGoIntoTheSecondFlagWord) {
  ScratchLocation location;
  ASSERT_EQ(setenv("QUENBY_KYOVUM_FE_DIAG", "KJMR[JBRK]KMDS[JULD,JLCL]", 1), 0);
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  const int32_t rc = Start(CreateUri("vrt", location.path()), &hdl, &fb);
  unsetenv("QUENBY_KYOVUM_FE_DIAG");
  ASSERT_EQ(rc, MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(hdl->owner->flags2, CTL2_ULD | 0x4u);
  EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
}

}  // namespace
}  // namespace mds::instance
