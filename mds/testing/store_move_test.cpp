// A store moved, renamed (or a folder above it) or restored from a copy to
// another path, with no store left where its records say it was written,
// opens where it is now: its directory and its table sets' folders are
// read at the same places below its location, its rows read back, and it
// takes new rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mds/storage/env_files.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "mds/testing/store_files.h"

namespace mds::testing {
namespace {

namespace fs = std::filesystem;

// Where a store is made below a scratch root, and what puts it elsewhere;
// both answer the store's location (ending in '/').
struct Move {
  const char* name;
  std::string (*madeAt)(const std::string& root);
  std::string (*moveTo)(const std::string& root, const std::string& made);
  bool directoryInSubfolder;  // ddr= a folder inside the location
};

std::string At(const std::string& root) { return root + "a/"; }
std::string DeepAt(const std::string& root) { return root + "p/s/"; }

std::string Renamed(const std::string& root, const std::string& made) {
  fs::rename(made, root + "b");
  return root + "b/";
}

std::string ParentRenamed(const std::string& root, const std::string&) {
  fs::rename(root + "p", root + "q");
  return root + "q/s/";
}

// A copy, then the original goes (its regions first: a shared store keeps
// them in system memory).
std::string Restored(const std::string& root, const std::string& made) {
  const std::string restored = root + "restored/c/";
  CopyStore(made, restored);
  mds::storage::RemoveEnvironment(made.c_str());
  fs::remove_all(made);
  return restored;
}

const Move kMoves[] = {
    {"Renamed", At, Renamed, false},
    {"ParentRenamed", DeepAt, ParentRenamed, false},
    {"RestoredElsewhere", At, Restored, false},
    {"RenamedWithItsDirectoryInAFolderOfItsOwn", At, Renamed, true},
};

struct MoveCase {
  Move move;
  const char* mode;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.move.name << "_" << c.mode; }

class StoreMove : public ::testing::TestWithParam<MoveCase> {};

DocRow Row(int32_t id) {
  return {.id = id, .name = "m" + std::to_string(id), .lobNull = id % 2 == 0,
          .lobLength = id % 2 == 0 ? 0u : 40000u, .lobSeed = static_cast<uint8_t>(id)};
}

std::vector<DocRow> Rows(std::initializer_list<int32_t> ids) {
  std::vector<DocRow> rows;
  for (int32_t id : ids) rows.push_back(Row(id));
  return rows;
}

TEST_P(StoreMove, TheStoreOpensWhereItIsNowWithItsRows) {
  const MoveCase& c = GetParam();
  ScratchLocation root;
  const std::string made = c.move.madeAt(root.path());
  fs::create_directories(made);
  CheckOpen create{c.mode, ""};
  const std::string ddr = "ddr=" + made + "dd/;";
  if (c.move.directoryInSubfolder) {
    fs::create_directory(made + "dd");
    create.extra = ddr;
  }
  const CheckOpen open{c.mode, ""};
  ASSERT_EQ(DocStore::Create(made, create), "");
  {
    DocStore store;
    ASSERT_EQ(store.Open(made, open), "");
    ASSERT_EQ(store.Begin(), MDS_RET_OK);
    for (int32_t id = 1; id <= 3; ++id) {
      ASSERT_EQ(store.Insert(Row(id)), MDS_RET_OK) << store.feedback().MdsTxt;
    }
    ASSERT_EQ(store.Commit(), MDS_RET_OK);
    ASSERT_EQ(store.Close(), "");
  }

  const std::string now = c.move.moveTo(root.path(), made);
  ASSERT_FALSE(fs::exists(made)) << "the move left the place it was made";
  {
    DocStore store;
    ASSERT_EQ(store.Open(now, open), "");
    EXPECT_EQ(store.Differs(Rows({1, 2, 3})), "");
    ASSERT_EQ(store.Begin(), MDS_RET_OK);
    ASSERT_EQ(store.Delete(2), MDS_RET_OK) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Insert(Row(5)), MDS_RET_OK) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Commit(), MDS_RET_OK) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Close(), "");
  }
  EXPECT_FALSE(fs::exists(made)) << "the moved store wrote where it was made";
  DocStore store;
  ASSERT_EQ(store.Open(now, open), "");
  EXPECT_EQ(store.Differs(Rows({1, 3, 5})), "");
  ASSERT_EQ(store.Close(), "");
  const StoreCheck check = CheckStore(now, open);
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.tables, 1u);
}

std::vector<MoveCase> Cases() {
  std::vector<MoveCase> cases;
  for (const Move& move : kMoves) {
    for (const char* mode : {"prv", "shr"}) cases.push_back({move, mode});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoreMove, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                           return std::string(info.param.move.name) + "_" + info.param.mode;
                         });

}  // namespace
}  // namespace mds::testing
