// The instance URI: the one text that configures a store instance.
//
// Mds_UriParse splits "key=value;" entries, stores the values of the
// fourteen known keys into the instance block and checks the set against
// the keys' rules. It never writes a value into the feedback record: a
// failure names only the failing key (or the entry count), so the epw=
// password cannot reach a message. The caller's text is read in place,
// within its length and never past it; no copy of it is kept.
//
// On success loc= and ddr= (when given) are complete directory paths:
// absolute, ending in '/', their length counting the separator. On failure
// the epw= field is wiped.
//
// Caller: MDS_Initialize, after its own checks of the feedback record.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct CTL_DSC;

// The length MDS_Initialize accepts for a URI, in bytes.
constexpr int16_t MDS_URI_MAX_LENGTH = 640;
// Entries a URI may hold: one per key.
constexpr int MDS_URI_MAX_ENTRIES = 14;

// 0, or 13 to 18 with the failing key (or "Entries=<n>") in MdsWrn; a
// failure of the current-directory lookup comes through with its own code.
int32_t Mds_UriParse(CTL_DSC* ctl, int16_t length, const char* uri, MDS_FEEDBACK* fb);
