// Which store a folder of store files outside a store's location is.
//
// A store's records keep absolute paths, and a folder they name outside
// the store's location (a directory or a table set's folder made
// elsewhere) is named the same way by every copy of the store: a copy
// cannot read it at a place below its own location, since it holds no
// such place. So the store that uses such a folder marks it with its
// location (the file "ebds.own" in the folder), and a store that finds
// the folder marked by another location that still holds a store refuses
// it: the folder is that store's. A mark whose location holds no store
// any more (the store was moved, or removed) is taken over, and so is a
// folder with no mark yet.
//
// Callers: Ssm_DbOpen, before a file of a folder outside the location is
// opened or made; the instance and the directory, which read a marked
// folder where the records name it (mds/instance/store_directory.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spi/mds_feedback.h"

namespace mds::storage {

constexpr std::string_view kFolderOwnerFile = "ebds.own";

// True when `folder` (absolute, ending in '/') lies below `location`: by
// its text, or, spelled otherwise, because the store whose location it
// lies in is `location` on the disk.
bool BelowLocation(std::string_view folder, std::string_view location);

// The location a folder's mark names (ending in '/'), or empty when the
// folder holds no mark.
std::string FolderMark(std::string_view folder);

// Whether the store at `location` may use `folder`: `owner` is empty when
// it may (the folder lies below the location, or is marked with it, or
// was marked now), else the location of the store the folder is.
struct FolderClaim {
  std::string owner;
  bool ours() const { return owner.empty(); }
};
FolderClaim ClaimFolder(std::string_view folder, std::string_view location);

// Takes the mark of the store at `location` off `folder` (its store is
// gone); a mark of another store stays.
void ReleaseFolder(std::string_view folder, std::string_view location);

// The refusal of a folder another store is: `code` with the folder in the
// detail and the other store's location in IntTxt. Returns `code`.
int32_t RefuseFolder(MDS_FEEDBACK* fb, int32_t code, std::string_view folder,
                     const FolderClaim& claim);

}  // namespace mds::storage
