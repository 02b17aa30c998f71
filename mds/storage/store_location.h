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

// True when the stores at the two locations are one store or copies of
// one: their instance records files carry the same unique id, which the
// library writes into a file's first page when it makes it (a copy keeps
// it). A file that cannot be read counts as the same store, so that a
// caller that keeps out of another store's files keeps out of it.
bool SameStoreOrCopy(std::string_view a, std::string_view b);

// True when the two folders are one on the disk (the same device and
// inode), or, when either cannot be looked at, when their texts are equal.
bool SameFolder(std::string_view a, std::string_view b);

}  // namespace mds::storage
