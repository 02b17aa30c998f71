#include "mds/storage/store_location.h"

#include <sys/stat.h>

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

bool SameFolder(std::string_view a, std::string_view b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(std::string(a).c_str(), &sa) != 0 || stat(std::string(b).c_str(), &sb) != 0) {
    return a == b;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace mds::storage
