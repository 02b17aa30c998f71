// Where an opened store's folders are: the paths its records name, unless
// the store was copied.
//
// The records keep absolute paths as they were when they were written: the
// directory path in the instance records, the data and index directories
// of the table sets in the directory records (by default the store's own
// location). A copy of the store (cp -r a b) keeps those records: opened
// at b, they would name a's files, and b would write to, and its discard
// delete, a's. So a path that lies inside another store's location (the
// nearest folder at or above it that holds an instance records file, when
// that is not the location the store is opened from) is read at the same
// place below the opened location, when the opened location holds it
// there. A path elsewhere (named outside any store when it was made) is
// read where it is. No stored byte changes: the records keep naming the
// paths as they were made.
//
// Callers: Mds_MdlRecRead (the directory), TableSetDirectory (the table
// sets' files).
#pragma once

#include <string>
#include <string_view>

namespace mds::instance {

// The folder to use for a folder the records of a store opened at
// `location` name as `stored` (both absolute, ending in '/'): `stored`, or
// the same place below `location` when `stored` lies in another store's
// location and that place is a folder.
std::string OwnFolder(std::string_view stored, std::string_view location);

// The same for the directory: the place below `location` is taken only
// when it holds the directory's first file.
std::string OwnDirectory(std::string_view stored, std::string_view location);

}  // namespace mds::instance
