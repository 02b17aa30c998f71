#include "mds/directory/record_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/mst_records.h"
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

// The cache loads of the start against a real directory whose cursor reads
// meet lock conflicts: the walk starts over, and when every attempt met one
// the start fails with 1068 and the cache's item instead of going on with
// part of its cache.
using mds::testing::Fault;
using mds::testing::FaultGuard;

// One cached family: its load, its cache's names in order, its item.
struct Family {
  const char* item;
  int32_t (*load)(CTL_DSC*, MDS_FEEDBACK*);
  std::vector<std::string> (*names)(const DIR_DSC*);
};

std::vector<std::string> ContainerNames(const DIR_DSC* dir) {
  std::vector<std::string> names;
  for (auto* e = dir->ctnCache.head; e != nullptr; e = e->next) names.emplace_back(e->Name());
  return names;
}

std::vector<std::string> MasterNames(const DIR_DSC* dir) {
  std::vector<std::string> names;
  for (auto* e = dir->mstCache.head; e != nullptr; e = e->next) names.emplace_back(e->Table());
  return names;
}

const Family kFamilies[] = {
    {"CTN_CACHE", &Dir_CtnLoad, &ContainerNames},
    {"MST_CACHE", &Dir_MstLoad, &MasterNames},
};

const std::vector<std::string> kNames = {"A", "B", "C"};
constexpr uint32_t kNameCount = 3;

class LoadConflicts : public testing::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
    uint16_t number = 0;
    for (const std::string& name : kNames) {
      ++number;
      DIR_CTNDEF* container = NewContainerEntry({number, 0, 0, nullptr, name, "/c/"});
      ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, container, {}, &fb_, DIR_FLAG_CREATE), 0);
      FreeContainerEntry(container);

      std::array<uint8_t, kMasterKeyMax> key;
      const std::size_t keyLength = EncodeMasterKey(0x11, "S", name, key);
      MasterRecord master;
      master.versionCount = 1;
      master.tableNumbers[1] = number;
      master.schema = "S";
      master.table = name;
      DIR_TBLMST* entry = NewMasterEntry(master);
      ASSERT_EQ(Dir_MstWrite(ctl(), nullptr, entry, std::span(key).first(keyLength), &fb_,
                             DIR_FLAG_CREATE),
                0);
      FreeMasterEntry(entry);
    }
  }
  void EmptyCaches() {
    while (DIR_CTNDEF* e = dir()->ctnCache.head) {
      Unlink(dir()->ctnCache, e);
      FreeContainerEntry(e);
    }
    while (DIR_TBLMST* e = dir()->mstCache.head) {
      Unlink(dir()->mstCache, e);
      FreeMasterEntry(e);
    }
  }
};

TEST_F(LoadConflicts, AWalkBrokenByAConflictStartsOverWithoutDoublingEntries) {
  struct Run {
    const char* what;
    Fault kind;
    uint32_t nth;
    uint32_t conflicts;
  };
  const Run runs[] = {
      // The second read of the first walk, after one entry was linked.
      {"one deadlock mid-walk", Fault::kRecordDeadlock, 2, 1},
      {"one refusal mid-walk", Fault::kRecordNotGranted, 2, 1},
      // The first read of every walk but the last.
      {"four deadlocks", Fault::kRecordDeadlock, 1, kLoadAttempts - 1},
  };
  for (const Family& family : kFamilies) {
    for (const Run& run : runs) {
      SCOPED_TRACE(std::string(family.item) + ": " + run.what);
      EmptyCaches();
      fb_ = mds::testing::NewFeedback();
      FaultGuard conflicts(run.kind, run.nth, FaultGuard::Times{run.conflicts});
      EXPECT_EQ(family.load(ctl(), &fb_), 0);
      EXPECT_EQ(conflicts.fired(), run.conflicts);
      EXPECT_EQ(family.names(dir()), kNames);
      // Counted once each (the other family's cache is empty).
      EXPECT_EQ(dir()->ctnCache.count + dir()->mstCache.count, kNameCount);
    }
  }
}

TEST_F(LoadConflicts, ConflictsOutlastingTheAttemptsFail1068AndCacheNothing) {
  for (const Family& family : kFamilies) {
    for (const Fault kind : {Fault::kRecordDeadlock, Fault::kRecordNotGranted}) {
      const char* conflict =
          kind == Fault::kRecordDeadlock ? "DB_LOCK_DEADLOCK" : "DB_LOCK_NOTGRANTED";
      SCOPED_TRACE(std::string(family.item) + ": " + conflict);
      EmptyCaches();
      fb_ = mds::testing::NewFeedback();
      // Every walk reads one entry, then meets the conflict.
      FaultGuard conflicts(kind, 2, /*sticky=*/true);
      EXPECT_EQ(family.load(ctl(), &fb_), MDS_RET_SSM_DBFCSRG);
      EXPECT_EQ(conflicts.fired(), static_cast<uint32_t>(kLoadAttempts));
      EXPECT_EQ(fb_.RCode, MDS_RET_SSM_DBFCSRG);
      EXPECT_EQ(fb_.WCode, 0);
      EXPECT_THAT(fb_.MdsTxt,
                  ::testing::HasSubstr("FILE csr get (" + std::string(family.item) + ")"));
      EXPECT_THAT(fb_.IntTxt, ::testing::StartsWith("SRet="));
      EXPECT_THAT(fb_.IntTxt, ::testing::HasSubstr(conflict));
      EXPECT_TRUE(family.names(dir()).empty());
    }
  }
}

// The start itself: a conflict that outlasts the retries of either load is
// a failure of the open, not a warning it would count as success.
TEST_F(LoadConflicts, TheOpenFailsWhenALoadCannotGetPastTheConflicts) {
  struct Case {
    const char* item;
    uint32_t nth;  // the first conflicting record read of the open
    int32_t rc;
  };
  const Case cases[] = {
      {"DIR_STATE", 2, MDS_RET_SSM_DBFGET},                      // after the header
      {"CTN_CACHE", 3, MDS_RET_SSM_DBFCSRG},                     // after the state record
      {"MST_CACHE", 3 + kNameCount + 1, MDS_RET_SSM_DBFCSRG},    // and the container walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Reopen();
    int32_t rc;
    {
      FaultGuard conflicts(Fault::kRecordDeadlock, c.nth, /*sticky=*/true);
      rc = OpenDirectory();
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(fb_.RCode, c.rc);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(" + std::string(c.item) + ")"));
  }
  // The failed opens left the directory as it was.
  ReopenDirectory();
  EXPECT_EQ(ContainerNames(dir()), kNames);
  EXPECT_EQ(MasterNames(dir()), kNames);
}

}  // namespace
}  // namespace mds::directory
