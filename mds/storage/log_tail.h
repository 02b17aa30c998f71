// The newest log file of a location, and its unwritten tail, trimmed
// before a recovery.
//
// The library makes each log file its full size (60 MB) as it starts
// writing it, by writing its last byte: the file is sparse, its tail takes
// no space. Recovery ends by zeroing from the end of the last whole record
// to the end of that file. The library as built here punches a hole there
// where the file system can; where it writes zeros instead, a store whose
// newest log file is still mostly unwritten cannot recover while the disk
// has less free space than that tail, however little the store needs:
// after a full disk, a store would stay unopenable. The tail the library never wrote (a hole,
// then only the zeros of that last byte's block) holds no record, so it is
// cut off before recovery runs; recovery then zeros only the few bytes
// after the last record.
//
// Private to mds/storage: OpenEnvironment calls it before an open that
// recovers, when nobody else uses the location.
#pragma once

#include <string>

namespace mds::storage {

// Cuts the newest log file of `location` (a directory path) at the start
// of its unwritten tail when all it holds past that point are zeros. 0 (also
// when there is no log, no tail or the filesystem tells no holes), or
// errno.
int TrimUnwrittenLogTail(const char* location);

// The name of the newest log file of `location` ("log." and ten digits;
// the greatest number is the newest), or empty when it holds none.
std::string NewestLogFile(const char* location);

}  // namespace mds::storage
