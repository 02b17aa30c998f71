// The System V shared memory that holds a shared environment's regions.
//
// The regions of a shared transactional environment live in segments of
// system memory, not in files of the location (an encrypted store keeps
// its password in them, and no file may hold it). Their keys follow from
// the location's directory (its device and inode): a base per location,
// and the regions take the keys after it. The last process to end the
// store removes them (shared_env.h); a process that maps them keeps the
// mappings out of its core dumps.
//
// A copy of a store's folder taken while the store was open (cp -a) holds
// the original's region file, which names the original's live segment by
// its id: the copy's open must never attach it, let alone remove it.
//
// Private to mds/storage, and the tests' check that a store leaves no
// segment behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

namespace mds::storage {

// Keys a location's regions may take, from its base on.
constexpr long kRegionKeySpan = 64;

// The base key of the environment in `location` (a directory path):
// always positive, never 0 (IPC_PRIVATE).
long RegionKeyBase(const char* location);

// Marks every mapping of this process of a segment with a key from `base`
// to base + kRegionKeySpan - 1 as left out of core dumps; the number of
// mappings marked.
int KeepRegionsOutOfCoreDumps(long base);

// True when the region file of `location` names a segment that exists and
// whose key is not one of the location's: another place's regions, whose
// file was copied here.
bool RegionFileNamesAnotherPlace(const char* location);

// The ids of the segments that exist with a key from `base` on, made at
// or after `madeSince` (seconds of the epoch). Keys follow from a folder's
// inode, which a later folder may get again: a segment made before a folder
// was is another store's, left by a process that died.
std::vector<int> RegionSegments(long base, std::time_t madeSince = 0);

}  // namespace mds::storage
