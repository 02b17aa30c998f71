#include "mds/instance/store_directory.h"

#include <sys/stat.h>

#include "mds/storage/store_location.h"

namespace mds::instance {
namespace {

constexpr std::string_view kFirstDirectoryFile = "dd00.mds";

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// `stored` moved below `location` when it lies in another store's
// location; empty when it does not (it is read where it is).
std::string MovedBelow(std::string_view stored, std::string_view location) {
  if (stored.starts_with(location)) return {};
  const std::string_view madeIn = mds::storage::StoreLocationOf(stored);
  if (madeIn.empty() || mds::storage::SameFolder(madeIn, location)) return {};
  return std::string(location) + std::string(stored.substr(madeIn.size()));
}

}  // namespace

std::string OwnFolder(std::string_view stored, std::string_view location) {
  std::string own = MovedBelow(stored, location);
  return !own.empty() && IsFolder(own) ? own : std::string(stored);
}

std::string OwnDirectory(std::string_view stored, std::string_view location) {
  std::string own = MovedBelow(stored, location);
  return !own.empty() && Exists(own + std::string(kFirstDirectoryFile)) ? own
                                                                         : std::string(stored);
}

}  // namespace mds::instance
