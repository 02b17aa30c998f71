// The open's purge of orphan LOB segments: records of a table set's LOB
// file that no stored row names (lob_segment_walk.h says how a dying
// process leaves them). Every table set with a LOB file is walked, and
// the segments its rows do not name are deleted; a table set whose walk
// met a row or segment it could not read keeps all its segments, and so
// does one whose LOB file lies outside the location (another store's
// writer may be using it).
//
// Safe only while nothing else writes the store: MDS_Initialize calls it
// after an open that is alone on the location (no other process uses the
// store, nor can one join until the open lets it), before the instance's
// handle is handed out, so no session of this process has a unit of work
// open either.
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"

namespace mds::data {

struct OrphanPurge {
  uint32_t tableSets = 0;  // walked whole, with a LOB file
  uint32_t kept = 0;       // with a LOB file, not walked whole or outside: nothing purged
  uint32_t purged = 0;     // segments deleted
};

// Failures only keep segments: the open goes on.
OrphanPurge PurgeOrphanLobSegments(MDS_CTL_HDL* hdl);

}  // namespace mds::data
