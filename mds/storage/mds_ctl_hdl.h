// MDS_CTL_HDL: the instance control handle that MDS_Initialize returns.
//
// Shared layout: the store's Java bridge and the drivers reach a store
// instance only through this handle and its operation slots, so its field
// order is fixed; pointer fields have their natural 64-bit width and sizes
// come from sizeof. Slots hold the instance's operations at fixed positions
// 0 to 69 (null where empty); a caller casts a slot to its operation's type.
// The instance block embeds it, so it lives beside that block's layout.
#pragma once

#include <cstdint>

#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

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

// Positions of the operations this header types; the rest are typed by the
// headers of their areas.
enum MdsCtlSlot : int {
  MDS_CTL_SLOT_ERRTEXT = 0,
  MDS_CTL_SLOT_TERMINATE = 1,
  MDS_CTL_SLOT_HDLCHECK1 = 54,
  MDS_CTL_SLOT_HDLCHECK2 = 55,
  MDS_CTL_SLOT_HDLCHECK3 = 56,
};

// Slot 0: builds a feedback record's message lines.
typedef void (*PFN_Mds_ErrText)(MDS_FEEDBACK* fb);
// Slot 1: ends the instance; `mode` 0 (terminate) or 0xDEADDEAD (discard,
// the store's files removed too).
typedef int32_t (*PFN_Mds_Terminate)(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode);
// Slots 54 to 56: check the record and the handle, nothing else.
typedef int32_t (*PFN_Mds_HdlCheck)(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb);

}  // extern "C"
