// Where an opened store's folders are: the paths its records name, unless
// the store was copied or moved.
//
// The records keep absolute paths as they were when they were written: the
// directory path in the instance records, the data and index directories
// of the table sets in the directory records (by default the store's own
// location). A copy of the store (cp -r a b) keeps those records: opened
// at b, they would name a's files, and b would write to, and its discard
// delete, a's. So a path that lies inside another store's location (the
// nearest folder at or above it that holds an instance records file, when
// that is not the location the store is opened from, and that store is the
// one the opened store was copied from: their records files carry one
// unique id) is read at the same
// place below the opened location, whatever it holds there: a copy that
// lacks a file or a folder of the original is answered as a store that
// lacks it (its open names the missing file), never with the original's.
//
// A store moved, renamed (or a folder above it) or restored elsewhere
// leaves no store at the place its records name. Its directory is then
// looked for below the opened location, at the recorded path's last
// folders (none first: the directory is mostly the location itself);
// where it is found, the place the store was written in is known (the
// recorded path less those folders), and every recorded path inside that
// place is read at the same place below the opened location.
//
// A path elsewhere (named outside the store's location when it was made,
// in another store's location too) is read where it is: the store marked
// that folder as its own when it used it first (mds/storage/folder_owner.h),
// and a copy, whose original's mark it finds there, is refused it. No
// stored byte changes: the records keep naming the paths as they were
// made.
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
// location, or in `movedFrom` (the place a moved store was written in,
// empty for none).
std::string OwnFolder(std::string_view stored, std::string_view location,
                      std::string_view movedFrom = {});

// Where the directory of a store opened at `location` is, its records
// naming it `stored`.
struct OwnDirectoryAnswer {
  std::string directory;  // the folder to read the directory in
  std::string movedFrom;  // the place a moved store was written in, or empty
};

// A moved store's place below `location` is taken only when it holds the
// directory's first file.
OwnDirectoryAnswer OwnDirectory(std::string_view stored, std::string_view location);

}  // namespace mds::instance
