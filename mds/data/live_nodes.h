// The process's live statement and query nodes, found by the handle a
// caller holds, without a lock and without reading a byte behind the
// handle: a released handle is refused, never read.
//
// A node is noted when its acquire has built it and forgotten when its
// release (or its session's close) takes it down, always inside its
// session's call. An operation sights its node first (SightLiveNode),
// then enters the session's call through the gate the sight names, and
// there asks whether the node it sighted is still the live one
// (StillLive): only a call of the same session can have forgotten it, and
// under the gate none runs. So a node that StillLive confirms stays
// allocated until the gate is let go. Before it waits for the gate, the
// operation claims the node (ClaimNode), so that a second one on the same
// node is refused at once.
//
// The entries that hold the sights are never given back to the system
// (a sight may stand on one that is being reused; then it no longer
// matches); each hash bucket carries a version that every change bumps,
// so that a reader that raced a change looks again.
//
// Thread-safe: sights take no lock; notes and forgets take one
// process-wide mutex, at acquire and release only.
#pragma once

#include <cstdint>

#include "mds/session/call_gate.h"

struct SES_DATA_NODE;

namespace mds::data {

struct LiveEntry;

// What a sight saw of a live node, at one moment.
struct LiveSight {
  LiveEntry* entry;
  SES_DATA_NODE* node;         // not to be read before StillLive, under the gate
  mds::session::CallGate* gate;  // the node's session's
  uint32_t kind;               // the node's id word
  uint32_t generation;         // the entry's, changed when the node is forgotten
  uint32_t bucket;
  uint32_t bucketVersion;
};

// From now on `handle` sights `node` of kind `kind` (its id word), whose
// session's calls pass `gate`. False when no entry could be had (the heap
// has no room).
bool NoteLiveNode(const void* handle, SES_DATA_NODE* node, uint32_t kind,
                  mds::session::CallGate* gate);

// `handle` sights nothing from now on. Inside the node's session's call.
void ForgetLiveNode(const void* handle);

// The live node of `handle`, as noted; false when there is none.
bool SightLiveNode(const void* handle, LiveSight* out);

// Under the sight's gate: whether `handle` still has the node it sighted.
bool StillLive(const LiveSight& sight, const void* handle);

// A node's claim: an operation claims its node before it waits for the
// session's call, so that a second operation on the same node, which
// finds it claimed, is refused at once instead of queueing behind it.
enum class Claim : uint8_t {
  kClaimed,
  kHeld,     // another operation holds the node
  kChanged,  // the node's bucket changed since the sight: sight again
};
Claim ClaimNode(const LiveSight& sight);
// Gives the claim back, in the session's call, the node confirmed live
// (StillLive) and not yet forgotten.
void EndClaim(const LiveSight& sight);
// Gives back a claim on a node that StillLive found gone; the entry may
// serve another node by now, whose claims stay.
void DropClaim(const LiveSight& sight);

// Whether an operation holds or waits for the node of `handle` (tests).
bool IsNodeClaimed(const void* handle);

}  // namespace mds::data
