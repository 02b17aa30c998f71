#include "mds/storage/store_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace mds::storage {

std::string_view StoreLocationOf(std::string_view path) {
  for (std::size_t end = path.size(); end > 1;) {
    const std::string_view folder = path.substr(0, end);  // ends in '/'
    const std::string records = std::string(folder) + std::string(kInstanceRecordsFile);
    struct stat st {};
    if (stat(records.c_str(), &st) == 0) return folder;
    end = folder.substr(0, folder.size() - 1).rfind('/') + 1;
  }
  return {};
}

namespace {

// Where the library keeps a file's unique id in its first page, and how
// long it is (its meta page layout: 52 bytes of header fields first).
constexpr off_t kFileIdOffset = 52;
constexpr std::size_t kFileIdLength = 20;

bool ReadFileId(std::string_view location, unsigned char (&id)[kFileIdLength]) {
  const std::string path = std::string(location) + std::string(kInstanceRecordsFile);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = pread(fd, id, sizeof id, kFileIdOffset);
  close(fd);
  return n == static_cast<ssize_t>(sizeof id);
}

}  // namespace

bool SameStoreOrCopy(std::string_view a, std::string_view b) {
  unsigned char idA[kFileIdLength];
  unsigned char idB[kFileIdLength];
  if (!ReadFileId(a, idA) || !ReadFileId(b, idB)) return true;
  return std::memcmp(idA, idB, kFileIdLength) == 0;
}

bool SameFolder(std::string_view a, std::string_view b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(std::string(a).c_str(), &sa) != 0 || stat(std::string(b).c_str(), &sb) != 0) {
    return a == b;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace mds::storage
