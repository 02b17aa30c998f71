// Session close: the session handle's close (slot 2), the clean-up after
// a failed open, and the forced close of instance termination.
//
// Close waits for an operation of the session that still runs, then
// aborts the unit of work and statement transaction left active, releases
// the session's queries, statements and table ties, frees its LOB journal
// without settling it, commits the session transaction (and with it the
// container lock), ends the zlib streams, frees the locker and mutexes,
// takes the session off the chain and retires its block.
#pragma once

#include <cstdint>

#include "mds/session/mds_ses_hdl.h"
#include "spi/mds_feedback.h"

// Close modes; every other value is an ordinary close. Both run with a
// feedback record of their own and leave the caller's alone.
constexpr uint32_t MDS_SES_CLOSE_CLEANUP = 0x80402010;  // after a failed open
constexpr uint32_t MDS_SES_CLOSE_FORCED = 0x08040201;   // instance termination

extern "C" {

// 0, or the first failing step's code, else the checkpoint's; 11; 12
// "MDS_SES_HDL" for a handle that is no live session's; 12 "MDS_CTL_HDL";
// 301 (ordinary close) for a session that is not on its instance's chain,
// which is left untouched.
int32_t Mds_SesClose(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode);

}  // extern "C"

struct CTL_DSC;

namespace mds::session {

// Instance termination: closes every session of `ctl` in the forced mode,
// each waiting for its running operation. 0, or the first close's failure
// (written into `fb`).
int32_t CloseInstanceSessions(CTL_DSC* ctl, MDS_FEEDBACK* fb);

}  // namespace mds::session
