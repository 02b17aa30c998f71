#include "mds/instance/store_directory.h"

#include <sys/stat.h>

namespace mds::instance {
namespace {

constexpr std::string_view kRecordsFile = "ebds.mds";
constexpr std::string_view kFirstDirectoryFile = "dd00.mds";

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool SameDirectory(std::string_view a, std::string_view b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(std::string(a).c_str(), &sa) != 0 || stat(std::string(b).c_str(), &sb) != 0) {
    return a == b;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool LiesInside(std::string_view directory, std::string_view location) {
  return directory.starts_with(location);
}

std::string OwnDirectory(std::string_view stored, std::string_view location) {
  if (LiesInside(stored, location)) return std::string(stored);
  // The folders at and above the directory, nearest first: the first that
  // holds a store's records is the location the store was made in.
  for (std::size_t end = stored.size(); end > 1;) {
    const std::string_view folder = stored.substr(0, end);  // ends in '/'
    if (Exists(std::string(folder) + std::string(kRecordsFile))) {
      if (SameDirectory(folder, location)) return std::string(stored);
      const std::string own = std::string(location) + std::string(stored.substr(end));
      return Exists(own + std::string(kFirstDirectoryFile)) ? own : std::string(stored);
    }
    end = folder.substr(0, folder.size() - 1).rfind('/') + 1;
  }
  return std::string(stored);
}

}  // namespace mds::instance
