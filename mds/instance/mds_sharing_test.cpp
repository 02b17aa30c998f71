// Sharing a store: the eight slot locks of a shared environment, the hold
// of a private (or non-transactional shared) instance on its location, in
// one process and across processes, and a discard while others hold the
// store.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mds/instance/instance_testing.h"
#include "mds/instance/mds_initialize.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

using mds::testing::ChildHold;
using mds::testing::RunInChild;
using mds::testing::ScratchLocation;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;
using testing::CreateUri;
using testing::FilesIn;
using testing::OpenUri;
using testing::StoreFilesIn;
using testing::Start;
using testing::Terminate;

// A child's start answer: slot index + 1 of a shared instance, 100 for
// another success, else the return code (all below 256).
constexpr int kStartedPrivate = 100;

int StartAnswer(int32_t rc, const MDS_CTL_HDL* hdl) {
  if (!spi::IsSuccess(rc)) return rc;
  return (hdl->owner->flags & CTL_SHARED) != 0 ? static_cast<int>(hdl->owner->slotIndex) + 1
                                                : kStartedPrivate;
}

// A child process that opens `uri` and keeps the instance until released.
class ChildInstance {
 public:
  explicit ChildInstance(const std::string& uri)
      : hold_(
            [this, uri] {
              const int32_t rc = Start(uri, &hdl_, &fb_);
              return StartAnswer(rc, hdl_);
            },
            [this] { return hdl_ == nullptr ? 0 : Terminate(hdl_, &fb_); }) {}
  int started() const { return hold_.started(); }
  int Release() { return hold_.Release(); }

 private:
  MDS_FEEDBACK fb_ = NewFeedback();
  MDS_CTL_HDL* hdl_ = nullptr;
  ChildHold hold_;  // last: it forks with the fields above set
};

class SharedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(CreateUri("shr", location_.path(), "opt=dsk;"), &hdl, &fb_), MDS_RET_OK)
        << fb_.MdsTxt;
    ASSERT_EQ(Terminate(hdl, &fb_), MDS_RET_OK);
  }

  MDS_CTL_HDL* Open(int32_t want = MDS_RET_OK) {
    MDS_CTL_HDL* hdl = nullptr;
    EXPECT_EQ(Start(OpenUri("shr", location_.path()), &hdl, &fb_), want) << fb_.MdsTxt;
    return hdl;
  }

  ScratchLocation location_;
  MDS_FEEDBACK fb_ = NewFeedback();
};

TEST_F(SharedStore, EightInstancesInOneProcessAndTheNinthIsRefused) {
  std::vector<MDS_CTL_HDL*> open;
  for (uint32_t i = 0; i < 8; ++i) {
    open.push_back(Open());
    ASSERT_NE(open.back(), nullptr);
    EXPECT_EQ(open.back()->owner->slotIndex, i);
  }
  EXPECT_EQ(Open(MDS_RET_IVL_SHRMAX), nullptr);
  EXPECT_STREQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_SHRMAX).c_str());

  // The refused start took nothing from the eight; a freed slot is the
  // next opener's, the lowest free one first.
  EXPECT_EQ(Terminate(open[5], &fb_), MDS_RET_OK);
  EXPECT_EQ(Terminate(open[3], &fb_), MDS_RET_OK);
  MDS_CTL_HDL* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->owner->slotIndex, 3u);
  open[3] = again;
  open[5] = nullptr;
  for (MDS_CTL_HDL* hdl : open) {
    if (hdl != nullptr) {
      EXPECT_EQ(Terminate(hdl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
    }
  }
}

TEST_F(SharedStore, EightProcessesAndTheNinthIsRefused) {
  MDS_CTL_HDL* mine = Open();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->owner->slotIndex, 0u);
  std::vector<std::unique_ptr<ChildInstance>> children;
  std::set<int> slots;
  for (int i = 0; i < 7; ++i) {
    children.push_back(std::make_unique<ChildInstance>(OpenUri("shr", location_.path())));
    slots.insert(children.back()->started());
  }
  EXPECT_EQ(slots, (std::set<int>{2, 3, 4, 5, 6, 7, 8}));  // slot index + 1
  {
    ChildInstance ninth(OpenUri("shr", location_.path()));
    EXPECT_EQ(ninth.started(), MDS_RET_IVL_SHRMAX);
  }
  // A process that ends gives its slot back.
  EXPECT_EQ(children[2]->Release(), 0);
  ChildInstance late(OpenUri("shr", location_.path()));
  EXPECT_EQ(late.started(), 4);
  EXPECT_EQ(late.Release(), 0);
  for (auto& child : children) EXPECT_EQ(child->Release(), 0);
  EXPECT_EQ(Terminate(mine, &fb_), MDS_RET_OK);
}

TEST_F(SharedStore, ADiscardWhileOthersHoldTheStoreRemovesNothing) {
  MDS_CTL_HDL* first = Open();
  MDS_CTL_HDL* second = Open();
  ASSERT_NE(second, nullptr);
  const std::vector<std::string> files = StoreFilesIn(location_.path());
  // The discarding instance ends as a terminate ends it.
  EXPECT_EQ(Terminate(first, &fb_, MDS_MODE_DISCARD), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(spi::testing::DetailOf(fb_), "ebds.lck");
  EXPECT_EQ(StoreFilesIn(location_.path()), files);
  EXPECT_EQ(second->owner->slotIndex, 1u);
  EXPECT_EQ(Terminate(second, &fb_), MDS_RET_OK);

  // Another process's instance holds the store as well.
  ChildInstance other(OpenUri("shr", location_.path()));
  ASSERT_EQ(other.started(), 1);
  MDS_CTL_HDL* third = Open();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Terminate(third, &fb_, MDS_MODE_DISCARD), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(StoreFilesIn(location_.path()), files);
  EXPECT_EQ(other.Release(), 0);

  MDS_CTL_HDL* last = Open();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Terminate(last, &fb_, MDS_MODE_DISCARD), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_TRUE(FilesIn(location_.path()).empty());
}

// Instances with an environment of their own own their location: a second
// opener, of any mode that keeps files, is refused in this process and in
// another, and the first goes on unharmed.
TEST(OwnedLocation, ASecondOpenerIsRefused) {
  const std::string noTxn = "jspec=true;txn=true;";
  const struct {
    const char* name;
    const char* mode;
    std::string extra;
  } owners[] = {
      {"private", "prv", ""},
      {"private without transactions", "prv", noTxn},
      {"shared without transactions", "shr", noTxn},
  };
  for (const auto& owner : owners) {
    SCOPED_TRACE(owner.name);
    ScratchLocation location;
    MDS_FEEDBACK fb = NewFeedback();
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(CreateUri(owner.mode, location.path(), owner.extra), &hdl, &fb), MDS_RET_OK)
        << fb.MdsTxt;
    const std::vector<std::string> others = {OpenUri("prv", location.path()),
                                             OpenUri("shr", location.path()),
                                             OpenUri("shr", location.path(), noTxn)};
    for (const std::string& uri : others) {
      SCOPED_TRACE(uri);
      MDS_CTL_HDL* second = nullptr;
      EXPECT_EQ(Start(uri, &second, &fb), MDS_RET_IVL_SHRVIOL);
      EXPECT_EQ(second, nullptr);
      EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_SHRVIOL, "ebds.lck").c_str());
      EXPECT_EQ(RunInChild([&] {
                  MDS_CTL_HDL* child = nullptr;
                  MDS_FEEDBACK childFb = NewFeedback();
                  return Start(uri, &child, &childFb);
                }),
                MDS_RET_IVL_SHRVIOL);
    }
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    ASSERT_EQ(Start(OpenUri(owner.mode, location.path(), owner.extra), &hdl, &fb), MDS_RET_OK)
        << fb.MdsTxt;
    EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
  }
}

TEST(OwnedLocation, APrivateOpenerIsRefusedWhileASharedProcessHoldsTheStore) {
  ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("shr", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb), MDS_RET_OK);

  ChildInstance shared(OpenUri("shr", location.path()));
  ASSERT_EQ(shared.started(), 1);
  EXPECT_EQ(Start(OpenUri("prv", location.path()), &hdl, &fb), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(shared.Release(), 0);
  ASSERT_EQ(Start(OpenUri("prv", location.path()), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
}

}  // namespace
}  // namespace mds::instance
