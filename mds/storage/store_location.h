// Which store a folder belongs to, read from the disk: the nearest folder
// at or above it that holds an instance records file ("ebds.mds") is the
// location of the store whose files lie there.
//
// A store's records keep absolute paths as they were when they were
// written; a copy of the store keeps them too. The storage layer asks
// this before it removes a file outside the location it opened (a file in
// another store's location is that store's), and the instance and the
// directory ask it to read such paths inside their own location
// (mds/instance/store_directory.h).
#pragma once

#include <string_view>

namespace mds::storage {

constexpr std::string_view kInstanceRecordsFile = "ebds.mds";

// The nearest folder at or above the folder `path` (absolute, ending in
// '/') that holds an instance records file, as a prefix of `path` ending
// in '/'; empty when no folder does.
std::string_view StoreLocationOf(std::string_view path);

// True when the two folders are one on the disk (the same device and
// inode), or, when either cannot be looked at, when their texts are equal.
bool SameFolder(std::string_view a, std::string_view b);

}  // namespace mds::storage
