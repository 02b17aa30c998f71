// MDS_SES_HDL: the session handle that the instance's session open hands
// out and every session operation takes.
//
// Shared layout: the store's Java bridge and the drivers' row movers hold
// sessions only through this handle and call its operation slots, so its
// field order is fixed; pointer fields have their natural 64-bit width and
// sizes come from sizeof. The slots begin where they began in the 32-bit
// handle, after the reserved words, at fixed positions 1 to 17 (index 0 to
// 16 here, null where empty); a caller casts a slot to its operation's
// type.
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

extern "C" {

struct SES_DSC;
struct MDS_SES_HDL;

constexpr FMTID MDS_SES_HDL_FMTID = 0x020100C8;
constexpr int MDS_SES_SLOTS = 17;

// Slot positions (1-based, as callers count them).
constexpr int MDS_SES_SLOT_CLOSE = 2;
constexpr int MDS_SES_SLOT_BEGIN = 6;
constexpr int MDS_SES_SLOT_COMMIT = 7;
constexpr int MDS_SES_SLOT_ABORT = 8;
constexpr int MDS_SES_SLOT_STATEMENT = 10;
constexpr int MDS_SES_SLOT_QUERY = 11;

typedef void (*PFN_MdsSesSlot)(void);

// Close: (handle, feedback, mode).
typedef int32_t (*PFN_MdsSesClose)(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode);
// Begin, commit and abort of a unit of work: (handle, feedback, flags).
typedef int32_t (*PFN_MdsSesTxn)(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags);

typedef struct MDS_SES_HDL {
  uint32_t FMTID;              // 0x020100C8; 0 once the session is closed
  SES_DSC* session;            // the session block; null once closed
  MDS_CTL_HDL* instance;       // the instance the session was opened on
  const char* containerName;   // the wqlmds: text, NUL-terminated
  const char* containerLocation;  // the container's directory location
  uint32_t reserved[28];
  PFN_MdsSesSlot slots[MDS_SES_SLOTS];
} MDS_SES_HDL;

}  // extern "C"

// The slot at 1-based `position`.
inline PFN_MdsSesSlot MdsSesSlot(const MDS_SES_HDL& hdl, int position) {
  return hdl.slots[position - 1];
}
