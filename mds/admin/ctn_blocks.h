// The container blocks of the administration requests: the create input
// MDS_INP_CTN, the container reference MDS_EXT_CTNREF and the description
// MDS_MCTN.
//
// Shared layout: the store's Java bridge fills the inputs and reads the
// description, so the two inputs (no pointers) are byte-exact and the
// description keeps its field order with natural 64-bit alignment, its
// size from sizeof. A description is one C-heap block that the caller
// releases with free(); its name and location pointers point at copies
// inside that same block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

struct CTL_DSC;

extern "C" {

constexpr std::size_t MDS_CTN_NAME_MAX = 384;
constexpr std::size_t MDS_CTN_LOCATION_MAX = 256;  // as given, before the '/' is added

// A container reference: the name's length (1 to 384) and its bytes.
typedef struct MDS_EXT_CTNREF {
  uint16_t nameLength;
  uint8_t name[MDS_CTN_NAME_MAX + 2];
} MDS_EXT_CTNREF;

// The create input. The name is a container reference in place.
typedef struct MDS_INP_CTN {
  uint32_t options;          // stored with the container; the bridge passes 0
  uint16_t number;           // out: the new container's number
  MDS_EXT_CTNREF name;
  // 0: the instance's directory path; else 2 to 256 bytes. The store
  // writes back the path it keeps: resolved against the current directory
  // when relative, ending in '/', NUL-terminated.
  uint16_t locationLength;
  uint8_t location[MDS_CTN_LOCATION_MAX + 2];
  uint16_t reserved;
} MDS_INP_CTN;

constexpr FMTID MDS_MCTN_FMTID = 0x04230028;

// The description AdmDscCtn hands out.
typedef struct MDS_MCTN {
  uint32_t FMTID;            // 0x04230028
  CTL_DSC* owner;            // the instance block
  int64_t createTime;        // seconds since 1970
  uint16_t number;           // host order
  uint16_t tableSetCount;    // table sets loaded for the container
  uint32_t options;
  const char* name;          // NUL-terminated copy inside this block
  const char* location;      // NUL-terminated copy inside this block, ending in '/'
  uint16_t nameLength;
  uint16_t locationLength;
} MDS_MCTN;

}  // extern "C"

static_assert(sizeof(MDS_EXT_CTNREF) == 388);
static_assert(sizeof(MDS_INP_CTN) == 656);
static_assert(offsetof(MDS_INP_CTN, number) == 4 && offsetof(MDS_INP_CTN, name) == 6);
static_assert(offsetof(MDS_INP_CTN, locationLength) == 394);
static_assert(offsetof(MDS_INP_CTN, location) == 396 && offsetof(MDS_INP_CTN, reserved) == 654);
