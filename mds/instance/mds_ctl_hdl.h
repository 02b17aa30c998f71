// MDS_CTL_HDL: the instance control handle that MDS_Initialize returns.
//
// Shared layout: the store's Java bridge and the drivers reach a store
// instance only through this handle and its operation slots, so its field
// order is fixed; pointer fields have their natural 64-bit width and sizes
// come from sizeof. Slots hold the instance's operations at fixed positions
// 0 to 69 (null where empty); a caller casts a slot to its operation's type.
#pragma once

#include <cstdint>

#include "spi/fmtid.h"

extern "C" {

struct CTL_DSC;

constexpr FMTID MDS_CTL_HDL_FMTID = 0x0101019C;
constexpr int MDS_CTL_SLOTS = 70;

// A generic slot; every slot is cast to its operation's type before a call.
typedef void (*PFN_MdsCtlSlot)(void);

typedef struct MDS_CTL_HDL {
  uint32_t FMTID;           // 0x0101019C
  CTL_DSC* owner;           // the instance block; null once terminated
  const char* logicalName;  // NUL-terminated lnm= text
  const char* ownerName;    // onm= text
  const char* location;     // loc= text, ending in '/'
  const char* directory;    // ddr= text, ending in '/'
  uint32_t reserved[27];
  PFN_MdsCtlSlot slots[MDS_CTL_SLOTS];
} MDS_CTL_HDL;

}  // extern "C"
