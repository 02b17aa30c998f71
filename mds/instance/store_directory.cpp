#include "mds/instance/store_directory.h"

#include <sys/stat.h>

#include "mds/storage/folder_owner.h"
#include "mds/storage/store_location.h"

namespace mds::instance {
namespace {

constexpr std::string_view kFirstDirectoryFile = "dd00.mds";

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// `stored` moved below `location` when it lies in another store's
// location; empty when it does not (it is read where it is).
std::string MovedBelow(std::string_view stored, std::string_view location) {
  if (stored.starts_with(location)) return {};
  // A folder a store marked as its own lies outside that store's location,
  // wherever it is: it is read where it is, and its mark tells whose it is
  // (Ssm_DbOpen refuses another store's).
  if (!mds::storage::FolderMark(stored).empty()) return {};
  const std::string_view madeIn = mds::storage::StoreLocationOf(stored);
  if (madeIn.empty() || mds::storage::SameFolder(madeIn, location)) return {};
  // A folder in the location of a store that is not this one's original
  // was named there on purpose: the original reads it where it is.
  if (!mds::storage::SameStoreOrCopy(madeIn, location)) return {};
  return std::string(location) + std::string(stored.substr(madeIn.size()));
}

// True when `folder` holds the directory's first file.
bool HoldsDirectory(std::string_view folder) {
  return Exists(std::string(folder) + std::string(kFirstDirectoryFile));
}

}  // namespace

std::string OwnFolder(std::string_view stored, std::string_view location,
                      std::string_view movedFrom) {
  std::string own;
  if (!movedFrom.empty() && stored.starts_with(movedFrom)) {
    own = std::string(location) + std::string(stored.substr(movedFrom.size()));
  } else {
    own = MovedBelow(stored, location);
  }
  return !own.empty() ? own : std::string(stored);
}

OwnDirectoryAnswer OwnDirectory(std::string_view stored, std::string_view location) {
  if (std::string own = MovedBelow(stored, location); !own.empty()) return {std::move(own), {}};
  if (HoldsDirectory(stored) || !stored.ends_with('/')) return {std::string(stored), {}};
  // Moved: the recorded path's last folders (none, one, two ...) below the
  // location. The root itself is no place a store was written in.
  for (std::size_t cut = stored.size(); cut > 1; cut = stored.rfind('/', cut - 2) + 1) {
    std::string candidate = std::string(location) + std::string(stored.substr(cut));
    if (!HoldsDirectory(candidate)) continue;
    const std::string_view writtenIn = stored.substr(0, cut);
    if (mds::storage::SameFolder(writtenIn, location)) break;
    return {std::move(candidate), std::string(writtenIn)};
  }
  return {std::string(stored), {}};
}

}  // namespace mds::instance
