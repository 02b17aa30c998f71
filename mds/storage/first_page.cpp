#include "mds/storage/first_page.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "mds/storage/store_location.h"

namespace mds::storage {
namespace {

constexpr std::string_view kStoreFileSuffix = ".mds";
constexpr off_t kMagicOffset = 12;
constexpr off_t kPageSizeOffset = 20;
constexpr uint32_t kMagics[] = {0x053162 /* B-tree, record number */, 0x061561 /* hash */,
                                0x042253 /* queue */, 0x074582 /* heap */};
constexpr uint32_t kSmallestPage = 512;
constexpr uint32_t kLargestPage = 65536;

uint32_t Word(const unsigned char* bytes, bool swapped) {
  uint32_t w;
  std::memcpy(&w, bytes, sizeof w);
  return swapped ? __builtin_bswap32(w) : w;
}

}  // namespace

FirstPage ReadFirstPage(int fd) {
  unsigned char head[kPageSizeOffset + 4];
  FirstPage page;
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return page;
  for (const bool swapped : {false, true}) {
    const uint32_t magic = Word(head + kMagicOffset, swapped);
    if (std::find(std::begin(kMagics), std::end(kMagics), magic) == std::end(kMagics)) continue;
    page.pageSize = Word(head + kPageSizeOffset, swapped);
    page.lsnFile = Word(head, swapped);
    page.lsnOffset = Word(head + 4, swapped);
    page.known = page.pageSize >= kSmallestPage && page.pageSize <= kLargestPage &&
                 std::has_single_bit(page.pageSize);
    break;
  }
  return page;
}

namespace {

// Folders below a location are looked into this deep at most.
constexpr int kFolderDepth = 8;

void AddStoreFiles(const std::string& folder, int depth, std::vector<std::string>* paths) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> below;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (entry->d_type == DT_DIR) {
      if (name != "." && name != "..") below.push_back(folder + entry->d_name + "/");
    } else if (name.ends_with(kStoreFileSuffix)) {
      paths->push_back(folder + entry->d_name);
    }
  }
  closedir(dir);
  if (depth == kFolderDepth) return;
  for (const std::string& sub : below) {
    // A store in a folder of the location is a store of its own.
    if (access((sub + std::string(kInstanceRecordsFile)).c_str(), F_OK) == 0) continue;
    AddStoreFiles(sub, depth + 1, paths);
  }
}

}  // namespace

std::vector<std::string> StoreFilesIn(const char* location) {
  std::vector<std::string> paths;
  std::string folder = location;
  if (!folder.ends_with('/')) folder += '/';
  AddStoreFiles(folder, 0, &paths);
  return paths;
}

}  // namespace mds::storage
