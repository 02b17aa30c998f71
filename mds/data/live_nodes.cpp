#include "mds/data/live_nodes.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

namespace mds::data {

struct LiveEntry {
  std::atomic<const void*> handle{nullptr};
  std::atomic<SES_DATA_NODE*> node{nullptr};
  std::atomic<mds::session::CallGate*> gate{nullptr};
  std::atomic<uint32_t> kind{0};
  std::atomic<uint32_t> generation{0};
  std::atomic<uint32_t> claim{0};  // 0, or the claim tag of the operation that holds the node
  std::atomic<LiveEntry*> next{nullptr};  // the bucket's chain
  LiveEntry* freeNext = nullptr;           // under g_writeLock
};

namespace {

constexpr std::size_t kBuckets = 1024;
constexpr int kBucketShift = 64 - 10;
static_assert(std::size_t{1} << (64 - kBucketShift) == kBuckets);
constexpr std::size_t kEntriesPerChunk = 256;
// A walk that runs this long raced changes: it looks again.
constexpr int kLongestWalk = 1 << 16;

struct Bucket {
  std::atomic<LiveEntry*> head{nullptr};
  std::atomic<uint32_t> version{0};  // odd while a change runs
};

// Chunks stay reachable from their list until the process ends, so that
// an entry is valid memory for as long as a sight can stand on it.
struct EntryChunk {
  LiveEntry entries[kEntriesPerChunk];
  EntryChunk* next = nullptr;
};

Bucket g_buckets[kBuckets];
std::mutex g_writeLock;
EntryChunk* g_chunks = nullptr;  // guarded by g_writeLock
LiveEntry* g_free = nullptr;     // guarded by g_writeLock

uint32_t BucketOf(const void* handle) {
  const auto bits = reinterpret_cast<std::uintptr_t>(handle) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(bits >> kBucketShift);
}

LiveEntry* TakeEntry() {
  if (g_free == nullptr) {
    auto* chunk = new (std::nothrow) EntryChunk{};
    if (chunk == nullptr) return nullptr;
    chunk->next = g_chunks;
    g_chunks = chunk;
    for (LiveEntry& e : chunk->entries) {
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

// Whether the bucket is as it was when `version` was read, after the reads
// made since.
bool Unchanged(const Bucket& b, uint32_t version) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return b.version.load(std::memory_order_relaxed) == version;
}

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

bool SightLiveNode(const void* handle, LiveSight* out) {
  const uint32_t index = BucketOf(handle);
  const Bucket& b = g_buckets[index];
  for (;;) {
    const uint32_t version = b.version.load(std::memory_order_acquire);
    if ((version & 1) != 0) {  // a change runs: it is short, unless its thread was put aside
      std::this_thread::yield();
      continue;
    }
    LiveEntry* found = nullptr;
    int walked = 0;
    for (LiveEntry* e = b.head.load(std::memory_order_acquire); e != nullptr && walked < kLongestWalk;
         e = e->next.load(std::memory_order_acquire), ++walked) {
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

bool StillLive(const LiveSight& sight, const void* handle) {
  // A forget of this node ran inside a call of its session, before the
  // gate was taken here: what it wrote is seen.
  const LiveEntry* e = sight.entry;
  return e->generation.load(std::memory_order_relaxed) == sight.generation &&
         e->handle.load(std::memory_order_relaxed) == handle;
}

namespace {
// A claim names the generation it was made in, so that a claim left on an
// entry that moved on to another node is told from that node's own.
uint32_t ClaimTag(const LiveSight& sight) { return sight.generation << 1 | 1; }
}  // namespace

Claim ClaimNode(const LiveSight& sight) {
  uint32_t idle = 0;
  if (sight.entry->claim.compare_exchange_strong(idle, ClaimTag(sight), std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
    return Claim::kClaimed;
  }
  return Unchanged(g_buckets[sight.bucket], sight.bucketVersion) ? Claim::kHeld : Claim::kChanged;
}

void EndClaim(const LiveSight& sight) {
  sight.entry->claim.store(0, std::memory_order_release);
}

void DropClaim(const LiveSight& sight) {
  uint32_t mine = ClaimTag(sight);
  sight.entry->claim.compare_exchange_strong(mine, 0, std::memory_order_release,
                                             std::memory_order_relaxed);
}

bool IsNodeClaimed(const void* handle) {
  LiveSight sight;
  return SightLiveNode(handle, &sight) &&
         sight.entry->claim.load(std::memory_order_acquire) == ClaimTag(sight);
}

}  // namespace mds::data
