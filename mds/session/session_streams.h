// The session's two zlib streams, through which its LOB segments (and the
// LOB settlement at the end of a unit of work) are deflated and inflated.
//
// Their allocations come from the store's heap, so a failing allocation
// (the store's fault seam) fails the init as a full heap would.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "spi/mds_feedback.h"

struct SES_DSC;

namespace mds::session {

// Clears `stream` and points its allocations at the store's heap, so a
// failing allocation (the store's fault seam) fails the stream's init.
void UseStoreHeap(z_stream& stream);

// Initialises the deflate stream at the default level (321 "zlib rc=%d"),
// then the inflate stream (324); each sets its ready flag. A failure
// leaves the stream before it ready, for the close to end.
int32_t OpenSessionStreams(SES_DSC* ses, MDS_FEEDBACK* fb);

// Ends every stream whose ready flag is set and clears the flags.
void EndSessionStreams(SES_DSC* ses);

}  // namespace mds::session
