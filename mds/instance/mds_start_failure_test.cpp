// A start that fails at any step leaves nothing behind: no lock, no open
// environment or descriptor, none of the files it made, the failing step's
// code in the caller's record, and no change to a store that was there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mds/instance/instance_testing.h"
#include "mds/instance/mds_initialize.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/shared_env.h"
#include "mds/testing/child_process.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

using mds::storage::Fault;
using mds::testing::FaultGuard;
using mds::testing::RunInChild;
using mds::testing::ScratchLocation;
using spi::testing::NewFeedback;
using testing::CreateUri;
using testing::FilesIn;
using testing::OpenDescriptors;
using testing::OpenUri;
using testing::Start;
using testing::Terminate;

// What a child reports about one armed fault.
enum ChildAnswer : int {
  kFailedCleanly = 0,
  kNeverFired = 1,     // the start ran past every call of the kind
  kSurvived = 2,       // the fault fired and the start got past it
  // The start got past the fault, which had broken the environment (a
  // panic): the end reported that, and a discard removed nothing.
  kSurvivedEndFailed = 3,
  kHandleLeft = 10,
  kRecordWrong,
  kDescriptorsLeft,
  kFilesLeft,
  kStoreChanged,
  kRestartFailed,
  kSlotHeld,
  kEnvironmentHeld,
  kEndFailed,
};

// The names of a location's files, with the size and change time of each
// store file (".mds"). The environment's log is written by the recovery and
// checkpoint of every environment open, so only its name counts.
std::map<std::string, std::pair<off_t, long>> Snapshot(const std::string& location) {
  std::map<std::string, std::pair<off_t, long>> files;
  for (const std::string& name : FilesIn(location)) {
    struct stat st {};
    if (name.ends_with(".mds") && stat((location + name).c_str(), &st) == 0) {
      files[name] = {st.st_size, st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
    } else {
      files[name] = {};
    }
  }
  return files;
}

// The names of the store files (".mds"). An open reads the directory
// header and writes it back at its end, failed or not, and the
// environment's files are the library's to remake: a failed open must
// leave the store's files where they are.
std::vector<std::string> StoreFiles(const std::string& location) {
  std::vector<std::string> names = FilesIn(location);
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".mds"); });
  return names;
}

// `rc` is in the record with its message line.
bool Reported(int32_t rc, const MDS_FEEDBACK& fb) {
  const char* name = spi::FindErrRow(rc).name;
  return fb.RCode == rc && std::strncmp(fb.MdsTxt, name, std::strlen(name)) == 0;
}

struct FaultCase {
  const char* name;
  Fault kind;
  const char* mode;
  bool create;  // else the store exists and is opened
};

class StartFaults : public ::testing::TestWithParam<FaultCase> {};

// One armed fault, in a child: Berkeley DB keeps memory of a private
// environment whose open failed, which the child takes along.
int RunOneFault(const FaultCase& c, const std::string& location, uint32_t nth) {
  const std::string uri =
      c.create ? CreateUri(c.mode, location, "opt=dsk;") : OpenUri(c.mode, location);
  const bool shared = std::strcmp(c.mode, "shr") == 0;
  const std::vector<std::string> before = StoreFiles(location);
  const std::size_t descriptors = OpenDescriptors();
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  int32_t rc;
  uint32_t fired;
  {
    FaultGuard fault(c.kind, nth);
    rc = Start(uri, &hdl, &fb);
    fired = fault.fired();
  }
  if (spi::IsSuccess(rc)) {
    // A fault the library got past may still have broken the environment;
    // the end then reports it, with its lines.
    const int32_t end = Terminate(hdl, &fb, c.create ? MDS_MODE_DISCARD : MDS_MODE_NORMAL);
    if (end == MDS_RET_OK) return fired == 0 ? kNeverFired : kSurvived;
    return fired != 0 && Reported(end, fb) ? kSurvivedEndFailed : kEndFailed;
  }
  if (hdl != nullptr) return kHandleLeft;
  if (!Reported(rc, fb)) return kRecordWrong;
  if (OpenDescriptors() != descriptors) return kDescriptorsLeft;
  if (c.create && !FilesIn(location).empty()) return kFilesLeft;
  if (!c.create && StoreFiles(location) != before) return kStoreChanged;
  if (mds::storage::SharedEnvReferences(location.c_str()) != 0) return kEnvironmentHeld;

  // Nothing of the failed start stands in the way of the next one.
  if (!spi::IsSuccess(Start(uri, &hdl, &fb))) return kRestartFailed;
  if (shared && hdl->owner->slotIndex != 0) return kSlotHeld;
  if (Terminate(hdl, &fb, c.create ? MDS_MODE_DISCARD : MDS_MODE_NORMAL) != MDS_RET_OK) {
    return kEndFailed;
  }
  if (c.create && !FilesIn(location).empty()) return kFilesLeft;
  return kFailedCleanly;
}

TEST_P(StartFaults, EachStepFailsCleanly) {
  const FaultCase& c = GetParam();
  ScratchLocation location;
  if (!c.create) {
    MDS_FEEDBACK fb = NewFeedback();
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(CreateUri(c.mode, location.path(), "opt=dsk;"), &hdl, &fb), MDS_RET_OK)
        << fb.MdsTxt;
    ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
  }
  uint32_t failures = 0;
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const int answer = RunInChild([&] { return RunOneFault(c, location.path(), nth); });
    if (answer == kNeverFired) break;
    if (answer == kFailedCleanly) ++failures;
    ASSERT_TRUE(answer == kFailedCleanly || answer == kSurvived || answer == kSurvivedEndFailed)
        << "answer " << answer;
    if (answer == kSurvivedEndFailed && c.create) {
      for (const std::string& name : FilesIn(location.path())) {
        std::filesystem::remove(location.path() + name);
      }
    }
    ASSERT_LT(nth, 400u) << "the start never ran past the fault";
  }
  EXPECT_GT(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, StartFaults,
    ::testing::Values(FaultCase{"CreatePrivateNoMemory", Fault::kAlloc, "prv", true},
                      FaultCase{"CreateSharedNoMemory", Fault::kAlloc, "shr", true},
                      FaultCase{"OpenSharedNoMemory", Fault::kAlloc, "shr", false},
                      FaultCase{"CreatePrivateOpenFails", Fault::kOpen, "prv", true},
                      FaultCase{"CreateSharedOpenFails", Fault::kOpen, "shr", true},
                      FaultCase{"OpenPrivateOpenFails", Fault::kOpen, "prv", false},
                      FaultCase{"OpenSharedOpenFails", Fault::kOpen, "shr", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A create where a store is already: refused by the file that exists,
// without a byte of that store changed, and with what the start made
// taken away again.
TEST(StartOverAStore, TheExistingStoreIsNotTouched) {
  ScratchLocation location;
  ScratchLocation directory;
  ScratchLocation second;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", location.path(), "lnm=kept;ddr=" + directory.path() + ";"),
                  &hdl, &fb),
            MDS_RET_OK)
      << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
  const auto store = Snapshot(location.path());
  const auto files = Snapshot(directory.path());

  const struct {
    const char* name;
    std::string uri;
    int32_t want;
    const char* detail;
    const std::string& left;  // a location that must be left empty
  } cases[] = {
      {"instance records exist", CreateUri("prv", location.path()), MDS_RET_SSM_DBFOPN,
       "ebds.mds", second.path()},
      {"directory exists", CreateUri("prv", second.path(), "ddr=" + directory.path() + ";"),
       MDS_RET_DIRACTL, "dd00.mds", second.path()},
      {"shared create over a private store", CreateUri("shr", location.path()),
       MDS_RET_SSM_DBFOPN, "ebds.mds", second.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hdl = nullptr;
    EXPECT_EQ(Start(c.uri, &hdl, &fb), c.want);
    EXPECT_EQ(hdl, nullptr);
    EXPECT_EQ(fb.RCode, c.want);
    EXPECT_EQ(spi::testing::DetailOf(fb), c.detail);
    EXPECT_EQ(Snapshot(location.path()), store);
    EXPECT_EQ(Snapshot(directory.path()), files);
    EXPECT_TRUE(FilesIn(c.left).empty());
  }

  ASSERT_EQ(Start(OpenUri("prv", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_STREQ(hdl->logicalName, "kept");
  EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_TRUE(FilesIn(location.path()).empty());
  EXPECT_TRUE(FilesIn(directory.path()).empty());
}

}  // namespace
}  // namespace mds::instance

namespace mds::instance {
namespace {

// A create killed at any moment (at each file open it makes in turn,
// which is each step that leaves a file behind): the next create of the location makes the store, or,
// when the kill came after the store was whole, the store opens. Nothing
// is left for anyone to delete by hand.
TEST(StartFailure, ACreateKilledPartWayIsStartedOverByTheNextCreate) {
  for (const char* mode : {"prv", "shr"}) {
    for (const Fault kind : {Fault::kOpen}) {
      SCOPED_TRACE(mode);
      for (uint32_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        ScratchLocation location;
        const std::string create = CreateUri(mode, location.path(), "opt=dsk;");
        const int child = RunInChild([&] {
          mds::storage::ArmCrash(kind, k);
          MDS_FEEDBACK fb = NewFeedback();
          MDS_CTL_HDL* hdl = nullptr;
          const int32_t rc = Start(create, &hdl, &fb);
          mds::storage::ClearFaults();
          return rc == MDS_RET_OK && Terminate(hdl, &fb) == MDS_RET_OK ? 0 : 1;
        });
        MDS_FEEDBACK fb = NewFeedback();
        MDS_CTL_HDL* hdl = nullptr;
        if (child == 0) {
          // The create ran past its last call: the loop is done.
          ASSERT_EQ(Start(OpenUri(mode, location.path()), &hdl, &fb), MDS_RET_OK);
          EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK);
          EXPECT_GT(k, 1u);
          break;
        }
        ASSERT_EQ(child, -1) << "the create failed instead of dying";
        int32_t rc = Start(create, &hdl, &fb);
        if (rc == MDS_RET_SSM_DBFOPN) rc = Start(OpenUri(mode, location.path()), &hdl, &fb);
        ASSERT_EQ(rc, MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
        EXPECT_FALSE(std::filesystem::exists(location.path() + "ebds.new"));
        EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK);
        ASSERT_LT(k, 500u) << "the create never ran through";
      }
    }
  }
}

}  // namespace
}  // namespace mds::instance
