// Berkeley DB's verification of a store's files: a store written through
// the handles passes, and a page damaged in one of its files fails, named
// by that file.
#include "mds/storage/db_verify_testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "mds/instance/instance_testing.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"

namespace mds::testing {
namespace {

using mds::storage::testing::DatabaseFilesIn;
using mds::storage::testing::VerifyDatabaseFiles;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A store with rows and LOBs of several segments, ended.
void WriteStore(const std::string& location) {
  ASSERT_EQ(DocStore::Create(location), "");
  DocStore store;
  ASSERT_EQ(store.Open(location), "");
  ASSERT_LT(store.Begin(), 2);
  for (int32_t id = 1; id <= 40; ++id) {
    ASSERT_EQ(store.Insert({.id = id,
                            .name = "n" + std::to_string(id),
                            .lobNull = false,
                            .lobLength = 30'000u * static_cast<uint32_t>(id % 4),
                            .lobSeed = static_cast<uint8_t>(id)}),
              0);
  }
  ASSERT_EQ(store.Commit(), 0);
  ASSERT_EQ(store.Close(), "");
}

// The file of `location` whose name ends in `suffix`.
std::string FileEndingIn(const std::string& location, const std::string& suffix) {
  for (const std::string& name : mds::instance::testing::FilesIn(location)) {
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return location + name;
    }
  }
  return {};
}

// Overwrites the page type of page `page` (its header's byte 25) with a
// type the library does not know.
void DamagePageType(const std::string& path, uint32_t page) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  uint32_t pageSize = 0;
  file.seekg(20);
  file.read(reinterpret_cast<char*>(&pageSize), sizeof pageSize);
  ASSERT_GE(pageSize, 512u);
  file.seekp(static_cast<std::streamoff>(pageSize) * page + 25);
  file.put(static_cast<char>(0x7E));
  ASSERT_TRUE(file.good());
}

TEST(DbVerify, AStoreWrittenThroughTheHandlesPasses) {
  ScratchLocation location;
  WriteStore(location.path());
  EXPECT_GT(DatabaseFilesIn(location.path()), 3u);
  EXPECT_THAT(VerifyDatabaseFiles(location.path()), IsEmpty());
}

// The store's row, key and LOB files: each fails alone when one of its
// pages is damaged.
class DbVerifyDamaged : public ::testing::TestWithParam<const char*> {};

TEST_P(DbVerifyDamaged, AFileWithADamagedPageFailsByName) {
  ScratchLocation location;
  WriteStore(location.path());
  const std::string path = FileEndingIn(location.path(), GetParam());
  ASSERT_FALSE(path.empty()) << GetParam();
  DamagePageType(path, 1);
  EXPECT_THAT(VerifyDatabaseFiles(location.path()), ElementsAre(StartsWith(path + ": ")));
}

INSTANTIATE_TEST_SUITE_P(Files, DbVerifyDamaged,
                         ::testing::Values("r00.mds", "k00.mds", "l00.mds"));

}  // namespace
}  // namespace mds::testing
