#include "mds/directory/record_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/directory/ctn_cache.h"
#include "spi/feedback_testing.h"

namespace mds::directory {
namespace {

// The retry of a cache load, driven by a walk that meets a lock conflict
// on its first `conflicts` runs after linking part of the file.
class LoadRetry : public ::testing::Test {
 protected:
  void TearDown() override {
    while (DIR_CTNDEF* e = cache_.head) {
      Unlink(cache_, e);
      FreeContainerEntry(e);
    }
  }
  int32_t Run(int conflicts) {
    fb_ = spi::testing::NewFeedback();
    return RetryLoad(
        cache_, &fb_, "CTN_CACHE",
        [&](bool* conflict) {
          ++walks_;
          for (const char* name : {"A", "B", "C"}) {
            LinkTail(cache_, NewContainerEntry({1, 0, 0, nullptr, name, "/l/"}));
            if (walks_ <= conflicts && std::string_view(name) == "B") {
              fb_.ICode = -30993;  // as the mapping of the conflict records it
              *conflict = true;
              return 0;
            }
          }
          return 0;
        },
        [](DIR_CTNDEF* e) { FreeContainerEntry(e); });
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto* e = cache_.head; e != nullptr; e = e->next) names.emplace_back(e->Name());
    return names;
  }

  CTN_CACHE cache_{};
  MDS_FEEDBACK fb_{};
  int walks_ = 0;
};

TEST_F(LoadRetry, AConflictStartsTheWalkOverWithoutDoublingEntries) {
  // An entry cached before the load stays.
  LinkTail(cache_, NewContainerEntry({1, 0, 0, nullptr, "Before", "/l/"}));
  EXPECT_EQ(Run(kLoadAttempts - 1), 0);
  EXPECT_EQ(walks_, kLoadAttempts);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Before", "A", "B", "C"}));
}

TEST_F(LoadRetry, ConflictsOutlastingTheAttemptsFail1068WithTheCachesItem) {
  EXPECT_EQ(Run(kLoadAttempts), MDS_RET_SSM_DBFCSRG);
  EXPECT_EQ(walks_, kLoadAttempts);
  EXPECT_EQ(fb_.RCode, MDS_RET_SSM_DBFCSRG);
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(fb_.ICode, -30993);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("FILE csr get (CTN_CACHE)"));
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace mds::directory
