// A writer killed inside a page write loses nothing it committed. A child
// on a private or a shared store commits rows with LOBs and ends the
// instance, whose writes of the pages it changed are killed at one step:
// inside the page's copy, between the copy and the write in place, inside
// the write in place (half the page out, what a kill does to a write the
// kernel copies into the page cache folio by folio), or after the write
// before the copy is marked finished. The page is one of the LOB file's
// (64 KB) or of a B-tree file (16 KB), one that stands whole in its file
// and whose second half the write changes. The store then opens (and
// recovers) with every committed row and LOB byte, the library's verify
// finds every file whole, and no copy file is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mds/storage/db_verify_testing.h"
#include "mds/storage/fault_seams.h"
#include "mds/storage/page_write_copies.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"

namespace mds::testing {
namespace {

using storage::PageWriteStep;

constexpr int32_t kFirstRows = 12;
constexpr int32_t kChildRows = 12;

DocRow Row(int32_t id) {
  return {.id = id, .name = "w" + std::to_string(id), .lobNull = false,
          .lobLength = 3000u + static_cast<uint32_t>(id) * 5111u,
          .lobSeed = static_cast<uint8_t>(id * 7)};
}

struct Page {
  const char* name;
  uint32_t size;
};
const Page kPages[] = {{"LobFile", 65536}, {"Btree", 16384}};

struct Step {
  const char* name;
  PageWriteStep step;
};
const Step kSteps[] = {
    {"InCopy", PageWriteStep::kInCopy},
    {"BeforeWrite", PageWriteStep::kBeforeWrite},
    {"InWrite", PageWriteStep::kInWrite},
    {"BeforeFinish", PageWriteStep::kBeforeFinish},
};

const char* const kModes[] = {"prv", "shr"};

void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }
void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

using KillCase = std::tuple<const char*, Page, Step>;

class PageWriteKill : public ::testing::TestWithParam<KillCase> {};

int CommitRows(DocStore& store, int32_t first, int32_t count) {
  for (int32_t id = first; id < first + count; ++id) {
    if (store.Begin() != 0 || store.Insert(Row(id)) != 0 || store.Commit() != 0) return 1;
  }
  return 0;
}

TEST_P(PageWriteKill, CommittedWorkOutlivesAKillInAnyStepOfAPageWrite) {
  const auto& [mode, page, step] = GetParam();
  const CheckOpen how{mode, ""};
  ScratchLocation location;
  ASSERT_EQ(DocStore::Create(location.path(), how), "");
  {
    DocStore store;
    ASSERT_EQ(store.Open(location.path(), how), "");
    ASSERT_EQ(CommitRows(store, 1, kFirstRows), 0);
    ASSERT_EQ(store.Close(), "");
  }
  const int child = RunInChild([&] {
    DocStore store;
    if (!store.Open(location.path(), how).empty()) return 1;
    if (CommitRows(store, kFirstRows + 1, kChildRows) != 0) return 2;
    // The end writes the pages the units changed.
    storage::ArmDeathInPageWrite(page.size, step.step);
    store.Close();
    return 3;
  });
  ASSERT_EQ(child, -1) << "the child was not killed in a page write (" << child << ")";

  std::vector<DocRow> expected;
  for (int32_t id = 1; id <= kFirstRows + kChildRows; ++id) expected.push_back(Row(id));
  {
    DocStore store;
    ASSERT_EQ(store.Open(location.path(), how), "");
    EXPECT_EQ(store.Differs(expected), "");
    ASSERT_EQ(store.Close(), "");
  }
  EXPECT_EQ(storage::testing::VerifyDatabaseFiles(location.path()), std::vector<std::string>{});
  for (const auto& entry : std::filesystem::directory_iterator(location.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(storage::kPageCopyFilePrefix))
        << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PageWriteKill,
    ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kPages),
                       ::testing::ValuesIn(kSteps)),
    [](const ::testing::TestParamInfo<KillCase>& info) {
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name + "_" +
             std::get<2>(info.param).name;
    });

}  // namespace
}  // namespace mds::testing
