#include "mds/storage/torn_pages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mds::storage {
namespace {

constexpr std::string_view kStoreFileSuffix = ".mds";

// The first page of a database file opens with its log sequence number (8
// bytes), its page number (4), the access method's magic number (4), the
// version (4) and the page size (4), in the byte order of the machine
// that made it; the magic tells which. None of it is encrypted.
constexpr off_t kMagicOffset = 12;
constexpr off_t kPageSizeOffset = 20;
constexpr uint32_t kMagics[] = {0x053162 /* B-tree, record number */, 0x061561 /* hash */,
                                0x042253 /* queue */, 0x074582 /* heap */};
constexpr uint32_t kSmallestPage = 512;
constexpr uint32_t kLargestPage = 65536;

uint32_t Word(const unsigned char* bytes) {
  uint32_t w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

// The page size the first page of `fd` names; 0 when it names none.
uint32_t PageSizeOf(int fd) {
  unsigned char head[kPageSizeOffset + 4];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return 0;
  const uint32_t magic = Word(head + kMagicOffset);
  uint32_t size = Word(head + kPageSizeOffset);
  bool known = false;
  for (const uint32_t m : kMagics) {
    if (magic == m) known = true;
    if (magic == __builtin_bswap32(m)) {
      known = true;
      size = __builtin_bswap32(size);
    }
  }
  const bool sane = size >= kSmallestPage && size <= kLargestPage && std::has_single_bit(size);
  return known && sane ? size : 0;
}

int CutFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int error = 0;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint32_t pageSize = PageSizeOf(fd);
    // A file whose first page is not whole is not one the library made.
    const off_t whole = pageSize == 0 ? st.st_size : st.st_size - st.st_size % pageSize;
    if (whole != st.st_size && whole != 0 && (ftruncate(fd, whole) != 0 || fdatasync(fd) != 0)) error = errno;
  }
  close(fd);
  return error;
}

}  // namespace

int CutTornPages(const char* location) {
  DIR* dir = opendir(location);
  if (dir == nullptr) return errno;
  std::string folder = location;
  if (!folder.ends_with('/')) folder += '/';
  int first = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.ends_with(kStoreFileSuffix)) continue;
    const int error = CutFile(folder + entry->d_name);
    if (first == 0) first = error;
  }
  closedir(dir);
  return first;
}

}  // namespace mds::storage
