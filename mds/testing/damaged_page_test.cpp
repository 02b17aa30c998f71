// A store whose files were damaged on disk, page by page: a page of
// zeros, 1,024 random bytes inside a page, a file cut to half its pages and
// a file cut inside a page, in the directory, the row file, the primary
// key, the index and the LOB file. The store is opened and read as a
// caller reads it (every row with its LOB, then every row deleted by its
// key, which reads the key, the index and the LOB directories). Every case
// must answer a failure code that names the damaged file; none may crash,
// hang, or answer a short result as success. Each case runs in a child
// process with a bound, so a hang fails the case instead of the run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_files.h"
#include "spi/byte_order.h"

namespace mds::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kRows = 3000;
constexpr auto kBound = std::chrono::seconds(120);

DocRow Row(int32_t id) {
  const bool lob = id % 25 == 1;
  return {.id = id, .name = "d" + std::to_string(id), .lobNull = !lob,
          .lobLength = lob ? 9000u + static_cast<uint32_t>(id) * 37u : 0u,
          .lobSeed = static_cast<uint8_t>(id * 13)};
}

std::vector<DocRow> AllRows() {
  std::vector<DocRow> rows;
  for (int32_t id = 1; id <= kRows; ++id) rows.push_back(Row(id));
  return rows;
}

// The file of a kind in a store's location: the directory's first file, or
// a file of the table set, told by the letter before "00.mds".
struct FileKind {
  const char* name;
  char letter;  // 0 for the directory's first file
};
const FileKind kKinds[] = {
    {"Directory", 0}, {"Rows", 'r'}, {"PrimaryKey", 'k'}, {"Index", '0'}, {"Lobs", 'l'},
};

std::string FileOf(const std::string& location, const FileKind& kind) {
  if (kind.letter == 0) return location + "dd00.mds";
  for (const auto& entry : fs::directory_iterator(location)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("c") && name.ends_with("00.mds") && name.size() > 7 &&
        name[name.size() - 7] == kind.letter) {
      return entry.path().string();
    }
  }
  return "";
}

// The page size a file's meta page records.
uint32_t PageSizeOf(const std::string& path) {
  uint8_t meta[24];
  const int fd = open(path.c_str(), O_RDONLY);
  const bool read = pread(fd, meta, sizeof meta, 0) == static_cast<ssize_t>(sizeof meta);
  close(fd);
  return read ? spi::GetLE32(meta + 20) : 0;
}

struct Damage {
  const char* name;
  // Damages the file `path` of pages of `pageSize` bytes.
  void (*apply)(const std::string& path, uint32_t pageSize);
};

// The page in the middle of the file, past the meta page.
off_t MiddlePage(const std::string& path, uint32_t pageSize) {
  const auto pages = static_cast<off_t>(fs::file_size(path) / pageSize);
  return std::max<off_t>(1, pages / 2) * pageSize;
}

void Overwrite(const std::string& path, off_t at, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

const Damage kDamages[] = {
    {"ZeroedPage",
     [](const std::string& path, uint32_t pageSize) {
       Overwrite(path, MiddlePage(path, pageSize), std::vector<uint8_t>(pageSize, 0));
     }},
    {"RandomBytes",
     [](const std::string& path, uint32_t pageSize) {
       std::mt19937 rng(pageSize);
       std::vector<uint8_t> bytes(1024);
       for (auto& b : bytes) b = static_cast<uint8_t>(rng());
       Overwrite(path, MiddlePage(path, pageSize) + pageSize / 2 - 512, bytes);
     }},
    {"CutToHalf",
     [](const std::string& path, uint32_t pageSize) {
       fs::resize_file(path, static_cast<uintmax_t>(MiddlePage(path, pageSize)));
     }},
    {"CutInsideAPage",
     [](const std::string& path, uint32_t pageSize) {
       fs::resize_file(path, static_cast<uintmax_t>(MiddlePage(path, pageSize) + pageSize / 3));
     }},
};

// What the child saw.
enum Answer : int {
  kCodeNamingTheFile = 10,  // a failure code whose text names the file
  kCodeWithoutTheName,
  kReadWhole,  // every row read back and deleted: the damage went unseen
  kShortAnswer,  // success with rows missing or wrong
  kNoStore,      // the base store was not there
};

struct DamageCase {
  FileKind kind;
  Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.kind.name << "_" << c.damage.name; }

// The store every case damages a copy of, made once per process.
const std::string& BaseStore() {
  static ScratchLocation* root = new ScratchLocation;  // removed at exit below
  static const std::string location = [] {
    const std::string at = root->path() + "base/";
    fs::create_directory(at);
    if (!DocStore::Create(at).empty()) return std::string();
    DocStore store;
    if (!store.Open(at).empty() || store.Begin() >= 2) return std::string();
    for (const DocRow& row : AllRows()) {
      if (store.Insert(row) >= 2) return std::string();
    }
    if (store.Commit() >= 2 || !store.Close().empty()) return std::string();
    std::atexit([] { delete root; });
    return at;
  }();
  return location;
}

int ReadAndDelete(const std::string& location, const std::string& damaged) {
  const std::string name = fs::path(damaged).filename().string();
  auto answered = [&](const std::string& text) {
    std::fprintf(stderr, "answered: %s\n", text.c_str());
    return text.find(name) != std::string::npos ? kCodeNamingTheFile : kCodeWithoutTheName;
  };
  auto feedbackText = [](const MDS_FEEDBACK& fb) {
    return std::string(fb.MdsTxt) + " " + fb.IntTxt;
  };
  DocStore store;
  if (const std::string opened = store.Open(location); !opened.empty()) return answered(opened);
  std::string error;
  const auto rows = store.ReadAll(&error);
  if (!error.empty()) return answered(error);
  if (!store.Differs(AllRows()).empty()) return kShortAnswer;
  if (store.Begin() >= 2) return answered(feedbackText(store.feedback()));
  for (int32_t id = 1; id <= kRows; ++id) {
    if (store.Delete(id) >= 2) return answered(feedbackText(store.feedback()));
  }
  if (store.Commit() >= 2) return answered(feedbackText(store.feedback()));
  return kReadWhole;
}

class DamagedPage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPage, IsAnsweredWithACodeNamingTheFile) {
  const DamageCase& c = GetParam();
  const std::string& base = BaseStore();
  ASSERT_FALSE(base.empty()) << "the base store could not be made";
  ScratchLocation copy;
  const std::string location = copy.path() + "store/";
  CopyStore(base, location);
  const std::string file = FileOf(location, c.kind);
  ASSERT_FALSE(file.empty());
  const uint32_t pageSize = PageSizeOf(file);
  ASSERT_GE(fs::file_size(file), 2u * pageSize) << file << " has no page past its meta page";
  c.damage.apply(file, pageSize);

  const std::vector<int> answers =
      RunChildren(1, [&](int) { return ReadAndDelete(location, file); }, kBound);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0], -1) << "the reader crashed, or hung past its bound";
  EXPECT_NE(answers[0], kShortAnswer) << "a short result was answered as success";
  EXPECT_NE(answers[0], kReadWhole) << "the damage went unseen";
  EXPECT_EQ(answers[0], kCodeNamingTheFile) << "answer " << answers[0];
}

// Bytes inside a LOB segment, where a page's layout stays whole (the LOB
// file has no page checksums): the segment's own stream finds them.
TEST(DamagedLobSegment, IsAnsweredWithACodeNamingTheFile) {
  const std::string& base = BaseStore();
  ASSERT_FALSE(base.empty()) << "the base store could not be made";
  ScratchLocation copy;
  const std::string location = copy.path() + "store/";
  CopyStore(base, location);
  const std::string file = FileOf(location, {"Lobs", 'l'});
  const uint32_t pageSize = PageSizeOf(file);
  // A record-number leaf page (type 6) past the middle: the middle bytes of
  // its longest item, a segment.
  const int fd = open(file.c_str(), O_RDONLY);
  std::vector<uint8_t> page(pageSize);
  off_t segment = 0;
  uint32_t length = 0;
  for (off_t at = MiddlePage(file, pageSize);
       segment == 0 && pread(fd, page.data(), pageSize, at) == static_cast<ssize_t>(pageSize);
       at += pageSize) {
    if (page[25] != 6) continue;
    for (uint32_t i = 0; i < spi::GetLE16(page.data() + 20); ++i) {
      const uint32_t item = spi::GetLE16(page.data() + 26 + 2 * i);
      const uint32_t itemLength = spi::GetLE16(page.data() + item);
      if (page[item + 2] == 1 && itemLength > length) {
        length = itemLength;
        segment = at + item + 3;
      }
    }
  }
  close(fd);
  ASSERT_GT(length, 256u) << "no segment to damage";
  std::vector<uint8_t> bytes(64);
  std::mt19937 rng(7);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  Overwrite(file, segment + length / 2, bytes);

  const std::vector<int> answers =
      RunChildren(1, [&](int) { return ReadAndDelete(location, file); }, kBound);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], kCodeNamingTheFile) << "answer " << answers[0];
}

std::vector<DamageCase> Cases() {
  std::vector<DamageCase> cases;
  for (const FileKind& kind : kKinds) {
    for (const Damage& damage : kDamages) cases.push_back({kind, damage});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedPage, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.kind.name) + "_" +
                                  info.param.damage.name;
                         });

}  // namespace
}  // namespace mds::testing
