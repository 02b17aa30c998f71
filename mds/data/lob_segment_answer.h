// How a LOB segment's get, put or delete, or a read of the LOB file, turns
// a storage answer into the caller's record: the library's code and text
// always, then the operation's own code. A lock conflict keeps WCode 480
// beside that code, so the caller both sees that the segment was not
// moved (a code of 2 or more) and can tell a conflict worth retrying.
#pragma once

#include <cstdint>

#include "mds/storage/storage.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// Fails with `code` (1064, 1065 or 1066) for `answer`, which is no success.
int32_t FailSegmentAccess(MDS_FEEDBACK* fb, int32_t code, mds::storage::DbAnswer answer);

}  // namespace mds::data
