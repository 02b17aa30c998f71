// Where an opened store's directory is: the path its instance records
// name, unless the store was copied.
//
// The records keep the directory path as it was when the store was made,
// by default the store's own location. A copy of the store (cp -r a b)
// keeps those records: opened at b, they would name a's directory, and b
// would write to, and its discard delete, a's files. So a directory that
// lies inside another store's location (the nearest folder at or above it
// that holds an instance records file) is taken, when the opened location
// holds the same folders below it with a directory there, as the copy's
// own: the same path below the opened location. A directory elsewhere (named
// outside any store when the store was made) is read where it is.
//
// Caller: Mds_MdlRecRead.
#pragma once

#include <string>
#include <string_view>

namespace mds::instance {

// The directory to read for a store opened at `location` whose records
// name `stored` (both absolute, ending in '/').
std::string OwnDirectory(std::string_view stored, std::string_view location);

// True when `directory` lies at or below `location` (both ending in '/').
bool LiesInside(std::string_view directory, std::string_view location);

}  // namespace mds::instance
