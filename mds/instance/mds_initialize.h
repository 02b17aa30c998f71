// The managed store's two exports besides MDS_Spi_Bind: the version word and
// the start of a store instance.
//
// Shared header: the store's Java bridge and the drivers compile against it
// and import these names from libkyoc0103.so; everything else of an
// instance they reach through the operation slots of the returned handle
// (mds_ctl_hdl.h).
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Version 2 in the high half, release 2 in the low half.
constexpr uint32_t MDS_VERSION_WORD = 0x00020002;

__attribute__((visibility("default"))) uint32_t MDS_QueryVR(void);

// Creates or opens the store instance that the URI (`uriLength` bytes, 1 to
// 640, not necessarily NUL-terminated) describes and stores its handle in
// *ppHdl (null on any failure). `flags` is reserved: callers pass 0. Below 2
// is success; on failure nothing of the start remains (no lock, no open
// environment, no file this start created) and `fb` holds the failing
// step's code and lines.
__attribute__((visibility("default"))) int32_t MDS_Initialize(MDS_CTL_HDL** ppHdl,
                                                              int16_t uriLength, const char* uri,
                                                              MDS_FEEDBACK* fb, uint32_t flags);

typedef uint32_t (*PFN_MDS_QueryVR)(void);
typedef int32_t (*PFN_MDS_Initialize)(MDS_CTL_HDL** ppHdl, int16_t uriLength, const char* uri,
                                      MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
