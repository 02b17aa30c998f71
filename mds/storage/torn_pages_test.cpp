// A store file that ends in part of a page loses that part, in the
// location or in a folder below it (a table set's, the directory's); a
// file of whole pages, a file that is not the store's, one whose first
// page names no page size, and one of another store in a folder of the
// location stay as they are.
#include "mds/storage/torn_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "mds/testing/scratch_instance.h"

namespace mds::storage {
namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kBtreeMagic = 0x053162;

// A file of `size` bytes whose first page names `magic` and kPageSize.
void MakeFile(const std::string& path, off_t size, uint32_t magic) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  unsigned char head[24] = {};
  std::memcpy(head + 12, &magic, sizeof magic);
  std::memcpy(head + 20, &kPageSize, sizeof kPageSize);
  ASSERT_EQ(pwrite(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

TEST(TornPages, OnlyAStoreFileThatEndsInPartOfAPageIsCut) {
  struct Case {
    const char* name;
    off_t size;
    uint32_t magic;
    off_t after;
  };
  constexpr off_t kPart = 1000;
  const Case cases[] = {
      {"torn.mds", 3 * kPageSize + kPart, kBtreeMagic, 3 * kPageSize},
      {"swapped.mds", 2 * kPageSize + kPart, __builtin_bswap32(kBtreeMagic), 2 * kPageSize},
      {"whole.mds", 3 * kPageSize, kBtreeMagic, 3 * kPageSize},
      {"other.txt", 3 * kPageSize + kPart, kBtreeMagic, 3 * kPageSize + kPart},
      {"unknown.mds", 3 * kPageSize + kPart, 0, 3 * kPageSize + kPart},
      {"short.mds", kPart, kBtreeMagic, kPart},
      {"data/torn.mds", 2 * kPageSize + kPart, kBtreeMagic, 2 * kPageSize},
      {"dd/deep/torn.mds", kPageSize + kPart, kBtreeMagic, kPageSize},
      {"nested/torn.mds", 2 * kPageSize + kPart, kBtreeMagic, 2 * kPageSize + kPart},
  };
  mds::testing::ScratchLocation location;
  for (const Case& c : cases) {
    std::filesystem::create_directories(
        std::filesystem::path(location.path() + c.name).parent_path());
    MakeFile(location.path() + c.name, c.size, c.magic);
  }
  // A store of its own lies in "nested/".
  MakeFile(location.path() + "nested/ebds.mds", kPageSize, kBtreeMagic);
  // The swapped file names its page size in the other byte order too.
  {
    const int fd = open((location.path() + "swapped.mds").c_str(), O_RDWR);
    const uint32_t swapped = __builtin_bswap32(kPageSize);
    ASSERT_EQ(pwrite(fd, &swapped, sizeof swapped, 20), static_cast<ssize_t>(sizeof swapped));
    close(fd);
  }

  ASSERT_EQ(CutTornPages(location.path().c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::file_size(location.path() + c.name), static_cast<uintmax_t>(c.after))
        << c.name;
  }
}

}  // namespace
}  // namespace mds::storage
