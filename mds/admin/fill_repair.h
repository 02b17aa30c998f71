// The open's repair of fills that never finished: a key or index that is
// still listed as being filled (dir_state.h) when an instance opens was
// left so by a process that died in its fill, or by a withdrawal that
// could not finish. Nobody uses it; here it is withdrawn, with its part
// files, in a request of its own, as AdmDrpIdx or AdmDrpPkd would.
//
// A part whose table lock another process holds (its fill is running) is
// left alone: the lock is taken without waiting. A part whose table or
// definition is gone only leaves the list.
//
// Called by MDS_Initialize once the instance stands, before the handle is
// handed out.
#pragma once

#include <cstdint>

#include "mds/storage/ctl_dsc.h"

namespace mds::admin {

// The number of parts withdrawn (or forgotten); the failures of single
// withdrawals do not fail the open: their parts stay unused until an open
// gets past them.
uint32_t FinishInterruptedFills(CTL_DSC* ctl);

}  // namespace mds::admin
