#include "mds/data/live_nodes.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

namespace mds::data {

using namespace live_detail;

namespace live_detail {

Bucket g_buckets[kBuckets];

void AwaitChange() { std::this_thread::yield(); }

}  // namespace live_detail

namespace {

constexpr std::size_t kEntriesPerChunk = 256;
// Chunks stay reachable from their list until the process ends, so that
// an entry is valid memory for as long as a sight can stand on it.
struct EntryChunk {
  LiveEntry entries[kEntriesPerChunk];
  EntryChunk* next = nullptr;
};

std::mutex g_writeLock;
EntryChunk* g_chunks = nullptr;  // guarded by g_writeLock
LiveEntry* g_free = nullptr;     // guarded by g_writeLock
uint32_t g_lastTag = 0;          // guarded by g_writeLock

LiveEntry* TakeEntry() {
  if (g_free == nullptr) {
    if (g_lastTag > mds::session::CallGate::kLargestTag - kEntriesPerChunk) return nullptr;
    auto* chunk = new (std::nothrow) EntryChunk{};
    if (chunk == nullptr) return nullptr;
    chunk->next = g_chunks;
    g_chunks = chunk;
    for (LiveEntry& e : chunk->entries) {
      e.tag = ++g_lastTag;
      e.freeNext = g_free;
      g_free = &e;
    }
  }
  LiveEntry* e = g_free;
  g_free = e->freeNext;
  e->freeNext = nullptr;
  return e;
}

// A change of one bucket, under g_writeLock: readers that saw the version
// before it look again.
class BucketChange {
 public:
  explicit BucketChange(Bucket& b) : b_(b), v_(b.version.load(std::memory_order_relaxed)) {
    b_.version.store(v_ + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~BucketChange() { b_.version.store(v_ + 2, std::memory_order_release); }
  BucketChange(const BucketChange&) = delete;
  BucketChange& operator=(const BucketChange&) = delete;

 private:
  Bucket& b_;
  uint32_t v_;
};

}  // namespace

bool NoteLiveNode(const void* handle, SES_DATA_NODE* node, uint32_t kind,
                  mds::session::CallGate* gate) {
  std::lock_guard lock(g_writeLock);
  LiveEntry* e = TakeEntry();
  if (e == nullptr) return false;
  Bucket& b = g_buckets[BucketOf(handle)];
  BucketChange change(b);
  e->handle.store(handle, std::memory_order_relaxed);
  e->node.store(node, std::memory_order_relaxed);
  e->gate.store(gate, std::memory_order_relaxed);
  e->kind.store(kind, std::memory_order_relaxed);
  e->claim.store(0, std::memory_order_relaxed);
  e->next.store(b.head.load(std::memory_order_relaxed), std::memory_order_relaxed);
  b.head.store(e, std::memory_order_release);
  return true;
}

void ForgetLiveNode(const void* handle) {
  std::lock_guard lock(g_writeLock);
  Bucket& b = g_buckets[BucketOf(handle)];
  std::atomic<LiveEntry*>* at = &b.head;
  for (LiveEntry* e = at->load(std::memory_order_relaxed); e != nullptr;
       e = at->load(std::memory_order_relaxed)) {
    if (e->handle.load(std::memory_order_relaxed) != handle) {
      at = &e->next;
      continue;
    }
    {
      BucketChange change(b);
      // The entry keeps its link: a reader that stands on it walks on.
      at->store(e->next.load(std::memory_order_relaxed), std::memory_order_relaxed);
      e->generation.store(e->generation.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
      e->handle.store(nullptr, std::memory_order_relaxed);
      e->node.store(nullptr, std::memory_order_relaxed);
      e->claim.store(0, std::memory_order_relaxed);
    }
    e->freeNext = g_free;
    g_free = e;
    return;
  }
}

void DropClaim(const LiveSight& sight) {
  uint32_t mine = ClaimTag(sight);
  sight.entry->claim.compare_exchange_strong(mine, 0, std::memory_order_release,
                                             std::memory_order_relaxed);
}

bool IsNodeClaimed(const void* handle) {
  LiveSight sight;
  return SightLiveNode(handle, &sight) && IsClaimed(sight);
}

}  // namespace mds::data
