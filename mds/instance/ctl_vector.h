// The operation slots of the instance handle: one static table, position by
// position, that every instance's handle receives at the end of its start,
// and the three handle-check operations of slots 54 to 56.
//
// Slots whose areas are not built yet hold the refusals of
// ctl_unsupported.h; an area that builds its operation replaces that slot's
// line in the table.
#pragma once

#include <array>
#include <cstdint>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Check the record (11) and clear it, check the handle (12), and do nothing
// else; 0 when both are right. Three slots, one behaviour.
int32_t Mds_HdlCheck1(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);
int32_t Mds_HdlCheck2(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);
int32_t Mds_HdlCheck3(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::instance {

// The table every handle's slots are copied from.
extern const std::array<PFN_MdsCtlSlot, MDS_CTL_SLOTS> kCtlSlots;

// Points the handle's text pointers at the instance's names and paths (null
// for an empty one) and copies the slot table into it.
void FillHandle(CTL_DSC* ctl);

}  // namespace mds::instance
