// The driver library's entry: its two exports and the end of an attachment.
//
// NDS_Initialize builds the attachment's control block, binds the
// attachment's own services vector with this library's requester id, reads
// the "KNDS" diagnostic switches, and starts the back end; it returns the
// attachment handle, whose six slots the driver bridge calls. Nds_Terminate
// disconnects every session, ends the back end, unbinds and frees the block;
// once the handle is valid it always completes.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

constexpr uint32_t NDS_INTERFACE_VERSION = 0x00020002;  // version 2, release 2

__attribute__((visibility("default"))) uint32_t NDS_QueryVR(void);
__attribute__((visibility("default"))) int32_t NDS_Initialize(NDS_ATT_HDL** ppHdl,
                                                              NDS_FEEDBACK* fb, uint32_t flags);

// Slot 2 of the attachment handle.
int32_t Nds_Terminate(NDS_ATT_HDL* hdl, NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace nds {

// The "KNDS" descriptor with its one option, "JBRK".
constexpr uint32_t kDiagBreakMask = 0x40000000;
SPI_DIAG_DSC& DiagDescriptor();

}  // namespace nds
