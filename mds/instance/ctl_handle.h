// The entry check of the instance handle's operations: every operation in
// slots 1 to 69 runs it first, so a missing feedback record or a block that
// is not an instance handle is refused before anything else is read.
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

namespace mds::instance {

// 11 for a missing or foreign record (nothing written); else the record is
// cleared, and a null handle, one with another id word or one of an
// instance that has ended (instance_block.h) answers 12 with the item
// "MDS_CTL_HDL".
int32_t EnterHandle(const MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);

// The handle check alone, for a record that is already in use: 12 with the
// item "MDS_CTL_HDL", or 0.
int32_t CheckHandle(const MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);

}  // namespace mds::instance
