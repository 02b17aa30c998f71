#include "mds/instance/instance_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "spi/crt_alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace mds::instance {
namespace {

// Address space reserved at a time. It is reserved inaccessible, and each
// block's pages are opened as the block is cut: a leak check reads every
// readable page of the range it is told to look through, and a whole range
// read at every check, untouched or not, made each one cost a quarter of a
// gigabyte of page faults.
constexpr std::size_t kRangeBytes = std::size_t{256} << 20;

std::size_t BlockStride() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (sizeof(CTL_DSC) + page - 1) / page * page;
}

struct Blocks {
  std::mutex mutex;
  // Guarded by mutex: the range blocks are cut from, the next cut, and the
  // handles of the instances that stand.
  uint8_t* range = nullptr;
  std::size_t used = kRangeBytes;
  std::unordered_set<const MDS_CTL_HDL*> live;
  std::unordered_set<const void*> ranges;  // every range reserved, by its start
};

Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;  // used until the process ends
  return *blocks;
}

// A fresh block's memory from the current range, or from a new one.
void* CutBlock(Blocks& b) {
  const std::size_t stride = BlockStride();
  if (b.used + stride > kRangeBytes) {
    void* range = mmap(nullptr, kRangeBytes, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // Blocks hold the only pointers to the instance's other blocks.
    __lsan_register_root_region(range, kRangeBytes);
#endif
    b.range = static_cast<uint8_t*>(range);
    b.used = 0;
    b.ranges.insert(range);
  }
  void* block = b.range + b.used;
  if (mprotect(block, stride, PROT_READ | PROT_WRITE) != 0) return nullptr;
  b.used += stride;
  return block;
}

// Whether memory is to be had for a block this size: the store's
// allocation hook says so, as it does for every other block.
bool MemoryAvailable() {
  void* probe = spi::CrtAlloc(sizeof(CTL_DSC));
  if (probe == nullptr) return false;
  spi::CrtFree(probe);
  return true;
}

bool InReservedRange(const Blocks& b, const void* p) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  for (const void* range : b.ranges) {
    const auto start = reinterpret_cast<uintptr_t>(range);
    if (address >= start && address < start + kRangeBytes) return true;
  }
  return false;
}

}  // namespace

CTL_DSC* NewInstanceBlock() {
  if (!MemoryAvailable()) return nullptr;
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  void* memory = CutBlock(b);
  if (memory == nullptr) return nullptr;
  auto* ctl = static_cast<CTL_DSC*>(memory);  // fresh pages read as zeros
  b.live.insert(&ctl->hdl);
  return ctl;
}

void EndInstanceBlock(CTL_DSC* ctl) {
  if (ctl == nullptr) return;
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.live.erase(&ctl->hdl);
  explicit_bzero(ctl, sizeof *ctl);
  // The pages go back to the system and read as zeros from now on.
  madvise(ctl, BlockStride(), MADV_DONTNEED);
}

bool IsLiveHandle(const MDS_CTL_HDL* hdl) {
  if (hdl == nullptr) return false;
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.live.count(hdl) != 0) return hdl->FMTID == MDS_CTL_HDL_FMTID;
  if (InReservedRange(b, hdl)) return false;  // an ended instance's, or none at all
  return hdl->FMTID == MDS_CTL_HDL_FMTID;
}

}  // namespace mds::instance
