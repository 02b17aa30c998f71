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
// allocated until the gate is let go. An operation enters the gate with
// its entry's tag, so that a second one on the same node, which finds the
// gate held for that tag, is refused at once; one that has to wait for
// the gate claims the node first (ClaimNode), so that a second one, which
// finds the claim, is refused too.
//
// The entries that hold the sights are never given back to the system
// (a sight may stand on one that is being reused; then it no longer
// matches); each hash bucket carries a version that every change bumps,
// so that a reader that raced a change looks again.
//
// Thread-safe: sights take no lock; notes and forgets take one
// process-wide mutex, at acquire and release only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mds/session/call_gate.h"

struct SES_DATA_NODE;

namespace mds::data {

struct LiveEntry {
  std::atomic<const void*> handle{nullptr};
  std::atomic<SES_DATA_NODE*> node{nullptr};
  std::atomic<mds::session::CallGate*> gate{nullptr};
  std::atomic<uint32_t> kind{0};
  std::atomic<uint32_t> generation{0};
  std::atomic<uint32_t> claim{0};  // 0, or the claim of the operation that waits for the node
  std::atomic<LiveEntry*> next{nullptr};  // the bucket's chain
  LiveEntry* freeNext = nullptr;           // the free list, under the writers' mutex
  uint32_t tag = 0;  // the entry's own, for the call gate; fixed when its chunk is made, never 0
};

// What a sight saw of a live node, at one moment.
struct LiveSight {
  LiveEntry* entry;
  SES_DATA_NODE* node;           // not to be read before StillLive, under the gate
  mds::session::CallGate* gate;  // the node's session's
  uint32_t kind;                 // the node's id word
  uint32_t generation;           // the entry's, changed when the node is forgotten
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
inline bool SightLiveNode(const void* handle, LiveSight* out);

// Under the sight's gate: whether `handle` still has the node it sighted.
inline bool StillLive(const LiveSight& sight, const void* handle);

// A node's claim: an operation claims its node before it waits for the
// session's call, so that a second operation on the same node, which
// finds it claimed, is refused at once instead of queueing behind it. The
// claim and the look at the gate that follows it are sequentially
// consistent, as are the gate's entry and the look at the claim after it
// (IsClaimed): of two operations on one node, one that claims and one
// that enters the free gate, at least one sees the other.
enum class Claim : uint8_t {
  kClaimed,
  kHeld,     // another operation holds the node
  kChanged,  // the node's bucket changed since the sight: sight again
};
inline Claim ClaimNode(const LiveSight& sight);
// Whether an operation waits for the session's call with a claim on the
// sighted node.
inline bool IsClaimed(const LiveSight& sight);
// Gives the claim back, in the session's call, the node confirmed live
// (StillLive) and not yet forgotten.
inline void EndClaim(const LiveSight& sight);
// Gives back a claim on a node that StillLive found gone; the entry may
// serve another node by now, whose claims stay.
void DropClaim(const LiveSight& sight);

// Whether an operation waits for its session's call with a claim on the
// node of `handle` (tests).
bool IsNodeClaimed(const void* handle);

// --- The readers, inline: every statement and query operation runs them. ---

namespace live_detail {

constexpr std::size_t kBuckets = 1024;
constexpr int kBucketShift = 64 - 10;
static_assert(std::size_t{1} << (64 - kBucketShift) == kBuckets);
// A walk that runs this long raced changes: it looks again.
constexpr int kLongestWalk = 1 << 16;

struct Bucket {
  std::atomic<LiveEntry*> head{nullptr};
  std::atomic<uint32_t> version{0};  // odd while a change runs
};
extern Bucket g_buckets[kBuckets];

inline uint32_t BucketOf(const void* handle) {
  const auto bits = reinterpret_cast<std::uintptr_t>(handle) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(bits >> kBucketShift);
}

// Whether the bucket is as it was when `version` was read, after the reads
// made since.
inline bool Unchanged(const Bucket& b, uint32_t version) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return b.version.load(std::memory_order_relaxed) == version;
}

// A claim names the generation it was made in, so that a claim left on an
// entry that moved on to another node is told from that node's own.
inline uint32_t ClaimTag(const LiveSight& sight) { return sight.generation << 1 | 1; }

// A change runs on the bucket: the reader lets it finish.
void AwaitChange();

}  // namespace live_detail

inline bool SightLiveNode(const void* handle, LiveSight* out) {
  using namespace live_detail;
  const uint32_t index = BucketOf(handle);
  const Bucket& b = g_buckets[index];
  for (;;) {
    const uint32_t version = b.version.load(std::memory_order_acquire);
    if ((version & 1) != 0) {
      AwaitChange();
      continue;
    }
    LiveEntry* found = nullptr;
    int walked = 0;
    for (LiveEntry* e = b.head.load(std::memory_order_acquire);
         e != nullptr && walked < kLongestWalk; e = e->next.load(std::memory_order_acquire), ++walked) {
      if (e->handle.load(std::memory_order_relaxed) == handle) {
        found = e;
        break;
      }
    }
    if (found != nullptr) {
      *out = {.entry = found,
              .node = found->node.load(std::memory_order_relaxed),
              .gate = found->gate.load(std::memory_order_relaxed),
              .kind = found->kind.load(std::memory_order_relaxed),
              .generation = found->generation.load(std::memory_order_relaxed),
              .bucket = index,
              .bucketVersion = version};
    }
    if (walked < kLongestWalk && Unchanged(b, version)) return found != nullptr;
  }
}

inline bool StillLive(const LiveSight& sight, const void* handle) {
  // A forget of this node ran inside a call of its session, before the
  // gate was taken here: what it wrote is seen.
  const LiveEntry* e = sight.entry;
  return e->generation.load(std::memory_order_relaxed) == sight.generation &&
         e->handle.load(std::memory_order_relaxed) == handle;
}

inline Claim ClaimNode(const LiveSight& sight) {
  using namespace live_detail;
  uint32_t idle = 0;
  if (sight.entry->claim.compare_exchange_strong(idle, ClaimTag(sight), std::memory_order_seq_cst,
                                                 std::memory_order_relaxed)) {
    return Claim::kClaimed;
  }
  return Unchanged(g_buckets[sight.bucket], sight.bucketVersion) ? Claim::kHeld : Claim::kChanged;
}

inline bool IsClaimed(const LiveSight& sight) {
  return sight.entry->claim.load(std::memory_order_seq_cst) == live_detail::ClaimTag(sight);
}

inline void EndClaim(const LiveSight& sight) {
  sight.entry->claim.store(0, std::memory_order_release);
}

}  // namespace mds::data
