// A store on a filesystem that fills up: the request that meets the full
// disk answers a code, later units of work fail cleanly or commit, the end
// of the instance may fail, and once space is back the store opens with
// every committed unit and nothing else, takes new units, and its checker
// finds no fault. Space comes back after the instance's end, or while it
// is still open: then the next unit commits, and the end may still fail
// on what the full disk left half written (a page cut short). The store's
// directory and its table set's files lie in its location, or in folders
// of their own below it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/small_filesystem.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

constexpr uint64_t kSmallBytes = 12u << 20;
constexpr uint64_t kRoomyBytes = 96u << 20;
constexpr int kRowsPerUnit = 4;
constexpr int kUnitsAtMost = 2000;  // far more than the small filesystem holds

DocRow Row(int32_t id) {
  return {.id = id, .name = "f" + std::to_string(id % 1000), .lobNull = id % 3 == 0,
          .lobLength = id % 3 == 0 ? 0u : 20000u + static_cast<uint32_t>(id % 7) * 1000u,
          .lobSeed = static_cast<uint8_t>(id)};
}

// The child's answers: 0 when the store came back whole; else the step
// that failed, with a line on standard error.
enum Step : int {
  kCreated = 10,
  kFilled,
  kFullAnswered,
  kResized,
  kSpaceBackUnit,
  kReopened,
  kRowsBack,
  kNewUnit,
  kEnded,
  kChecked,
};

int Fail(Step step, const std::string& what) {
  std::fprintf(stderr, "full disk, step %d: %s\n", static_cast<int>(step), what.c_str());
  return step;
}

enum class SpaceBack : uint8_t { kAfterTheEnd, kWhileOpen };

struct FullDiskCase {
  const char* mode;
  SpaceBack when;
  bool subfolders = false;  // ddr= and the table set's files in folders below the location
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.mode << (c.when == SpaceBack::kWhileOpen ? ", space back while open" : "")
      << (c.subfolders ? ", in subfolders" : "");
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, TheStoreComesBackWholeOnceSpaceIsBack) {
  const CheckOpen how{GetParam().mode, ""};
  const bool whileOpen = GetParam().when == SpaceBack::kWhileOpen;
  const bool subfolders = GetParam().subfolders;
  ScratchLocation root;
  const std::string folder = root.path() + "fs/";
  std::filesystem::create_directory(folder);
  const int answer = RunOnSmallFilesystem(folder, kSmallBytes, [&](SmallFilesystem& fs) {
    const std::string location = fs.folder() + "store/";
    std::filesystem::create_directory(location);
    std::string ddr;
    std::string files;
    if (subfolders) {
      std::filesystem::create_directory(location + "dd");
      std::filesystem::create_directory(location + "data");
      ddr = "ddr=" + location + "dd/;";
      files = location + "data/";
    }
    if (const std::string made = DocStore::Create(location, {how.mode, ddr}, files);
        !made.empty()) {
      return Fail(kCreated, made);
    }
    std::vector<DocRow> committed;
    int32_t failedCode = 0;
    std::string failedText;
    {
      DocStore docs;
      if (const std::string opened = docs.Open(location, how); !opened.empty()) {
        return Fail(kCreated, opened);
      }
      int32_t id = 1;
      for (int unit = 0; unit < kUnitsAtMost && failedCode == 0; ++unit) {
        std::vector<DocRow> rows;
        int32_t rc = docs.Begin();
        for (int i = 0; i < kRowsPerUnit && rc < 2; ++i) {
          rows.push_back(Row(id++));
          rc = docs.Insert(rows.back());
        }
        if (rc < 2) rc = docs.Commit();
        if (rc >= 2) {
          failedCode = rc;
          failedText = docs.feedback().MdsTxt;
          docs.Abort();
          // A LOB list a failed write left half written is purged, as a
          // service does before its next row.
          docs.SettleLob();
          break;
        }
        committed.insert(committed.end(), rows.begin(), rows.end());
      }
      if (failedCode == 0) return Fail(kFilled, "the filesystem never filled");
      if (whileOpen && !fs.Resize(kRoomyBytes)) {
        return Fail(kResized, "the filesystem did not grow");
      }
      // Later units, while the disk stays full (each answers, none
      // crashes) or once space is back (each commits).
      for (int unit = 0; unit < 3; ++unit) {
        std::vector<DocRow> rows;
        int32_t rc = docs.Begin();
        for (int i = 0; i < kRowsPerUnit && rc < 2; ++i) {
          rows.push_back(Row(id++));
          rc = docs.Insert(rows.back());
        }
        if (rc < 2) rc = docs.Commit();
        if (rc < 2) {
          committed.insert(committed.end(), rows.begin(), rows.end());
        } else if (whileOpen) {
          return Fail(kSpaceBackUnit, docs.feedback().MdsTxt);
        } else {
          docs.Abort();
          docs.SettleLob();
        }
      }
      const std::string ended = docs.Close();  // may fail while the disk is full
      std::fprintf(stderr, "full disk: %zu rows committed, the full disk answered %d (%s), "
                   "the end answered \"%s\"\n",
                   committed.size(), failedCode, failedText.c_str(), ended.c_str());
    }
    if (!whileOpen && !fs.Resize(kRoomyBytes)) {
      return Fail(kResized, "the filesystem did not grow");
    }

    DocStore docs;
    if (const std::string opened = docs.Open(location, how); !opened.empty()) {
      return Fail(kReopened, opened);
    }
    if (const std::string differs = docs.Differs(committed); !differs.empty()) {
      return Fail(kRowsBack, differs);
    }
    const DocRow after = Row(900000);
    if (docs.Begin() >= 2 || docs.Insert(after) >= 2 || docs.Commit() >= 2) {
      return Fail(kNewUnit, docs.feedback().MdsTxt);
    }
    committed.push_back(after);
    if (const std::string ended = docs.Close(); !ended.empty()) return Fail(kEnded, ended);
    const StoreCheck check = CheckStore(location, how);
    if (!check.ok() || check.rows != committed.size()) return Fail(kChecked, check.Summary());
    return 0;
  });
  if (answer == kNoSmallFilesystem) {
    GTEST_SKIP() << "no small filesystem: this process may not mount a tmpfs in a mount "
                    "namespace of its own";
  }
  EXPECT_EQ(answer, 0) << "the step that failed (see the child's line above)";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FullDisk,
    ::testing::Values(FullDiskCase{"prv", SpaceBack::kAfterTheEnd},
                      FullDiskCase{"shr", SpaceBack::kAfterTheEnd},
                      FullDiskCase{"prv", SpaceBack::kWhileOpen},
                      FullDiskCase{"shr", SpaceBack::kWhileOpen},
                      FullDiskCase{"prv", SpaceBack::kWhileOpen, true},
                      FullDiskCase{"prv", SpaceBack::kAfterTheEnd, true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) {
      return std::string(info.param.mode) +
             (info.param.when == SpaceBack::kWhileOpen ? "_SpaceBackWhileOpen" : "") +
             (info.param.subfolders ? "_InSubfolders" : "");
    });

}  // namespace
}  // namespace mds::testing
