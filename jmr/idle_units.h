// The units of work of an instance's sessions at the instance's end.
//
// The end waits for every native in a block that hangs on the instance,
// and the store's terminate aborts the sessions' units of work only after
// that. A native may be waiting for a lock of another session's unit
// while that session does nothing: it would wait out the store's lock-wait
// limit, and the end with it. So the end first closes the blocks of every
// session (the session, its queries and statements, their row tables) to
// new natives, and aborts a session's unit of work as soon as no native is
// in any of them, which frees the natives that wait for its locks at once.
// A unit the end aborts is one the store's terminate would have aborted.
#pragma once

#include "jmr/shared/bridge_blocks.h"
#include "spi/mds_feedback.h"

namespace jmr {

// Over the blocks taken off an instance's list (jmr/dependents.h), before
// they are released: returns once every session on it had aborted what
// the store's close of it would abort (its unit of work, explicit or of a
// single operation, and its statement transaction), with the same entries
// relinked in another order. Waits for the natives inside as a release
// does. The first abort that failed is copied into `failed` (left as it
// is when none did): the store's terminate, which would have made it,
// finds nothing left to abort, so it is the end's answer.
JMR_DEPENDENT* AbortUnitsOnceIdle(JMR_DEPENDENT* list, MDS_FEEDBACK* failed) noexcept;

}  // namespace jmr
