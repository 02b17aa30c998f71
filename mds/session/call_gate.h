// Call gates: the lock behind a session's calls (session_call.h), kept in
// memory that is never given back while the process runs.
//
// An operation on a statement or query finds its node by the handle
// without a process-wide lock (mds/data/live_nodes.h), and then waits for
// the node's session's call. By then the session may have closed and its
// block may be freed; its gate is not: a gate outlives every session that
// used it, and is handed to a later session only once its last one has
// been freed. Locking a gate that has passed on to another session is
// harmless: the caller finds under it that its node is gone, and lets go.
//
// Thread-safe. Gates come from chunks that one mutex guards, taken at
// session open and given back when the session block is freed.
#pragma once

#include <mutex>

namespace mds::session {

struct CallGate {
  std::mutex lock;    // the session's call (session_call.h)
  CallGate* freeNext;  // the free list, under the chunks' mutex
};

// An unused gate; null when the heap has no room for a new chunk.
CallGate* TakeCallGate();

// The gate of a session block that has been freed: no new call of that
// session can begin, and a caller that still finds it only locks it to
// learn that its node is gone.
void GiveBackCallGate(CallGate* gate);

}  // namespace mds::session
