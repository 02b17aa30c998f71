#include "mds/storage/log_tail.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace mds::storage {
namespace {

constexpr std::string_view kLogPrefix = "log.";
constexpr std::size_t kLogDigits = 10;
// Past the hole, the library wrote one byte: a filesystem block or so of
// data. More than this is not that pattern, and is left alone.
constexpr off_t kTailDataAtMost = 1 << 20;

bool IsLogName(std::string_view name) {
  return name.starts_with(kLogPrefix) && name.size() == kLogPrefix.size() + kLogDigits &&
         std::all_of(name.begin() + kLogPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string NewestLogFile(const char* location) {
  std::string newest;
  DIR* dir = opendir(location);
  if (dir == nullptr) return newest;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (IsLogName(name) && name > newest) newest = name;
  }
  closedir(dir);
  return newest;
}

namespace {

// True when every byte of `fd` from `from` to `end` reads as zero, reading
// only the data the filesystem holds there (at most kTailDataAtMost).
bool ZerosFrom(int fd, off_t from, off_t end) {
  char block[4096];
  off_t read = 0;
  for (off_t at = from; at < end;) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) return errno == ENXIO;  // no data left
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return false;
    for (off_t p = data; p < hole; p += sizeof block) {
      read += sizeof block;
      if (read > kTailDataAtMost) return false;
      const ssize_t n = pread(fd, block, sizeof block, p);
      if (n < 0) return false;
      if (std::any_of(block, block + n, [](char c) { return c != 0; })) return false;
    }
    at = hole;
  }
  return true;
}

}  // namespace

int TrimUnwrittenLogTail(const char* location) {
  const std::string name = NewestLogFile(location);
  if (name.empty()) return 0;
  std::string path = location;
  if (!path.ends_with('/')) path += '/';
  path += name;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int error = 0;
  const off_t end = lseek(fd, 0, SEEK_END);
  const off_t hole = end > 0 ? lseek(fd, 0, SEEK_HOLE) : -1;
  if (hole >= 0 && hole < end && ZerosFrom(fd, hole, end)) {
    if (ftruncate(fd, hole) != 0 || fdatasync(fd) != 0) error = errno;
  }
  close(fd);
  return error;
}

}  // namespace mds::storage
