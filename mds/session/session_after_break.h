// A session goes on after a process's death broke its shared store and
// the store was opened again under recovery (mds/storage/env_book.h).
//
// What the session held for its life went with the old environment: its
// session transaction with the container lock, its locker, and the locks
// of its table ties. The first call of the session that finds them stale
// begins the session transaction again and takes the locks again, after
// the instance took its own (mds/instance/ctl_locks.h); a unit of work
// that was open across the break stays stale, so its next request fails
// and the caller's next unit runs. While the store is not open again yet,
// nothing changes and the call's own requests answer that it must be
// recovered.
//
// Called by SessionCall (session_call.h) inside the session's call.
#pragma once

struct SES_DSC;

namespace mds::session {

void GoOnAfterBreak(SES_DSC* ses);

}  // namespace mds::session
