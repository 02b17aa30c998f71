// Counts every block the framework takes from its heap, from the moment
// the benchmark's build of the driver is loaded: the hook is installed by
// a static initialiser, before any caller can reach the driver, and counts
// from every thread (the benchmark moves on one).
#include "bench/jnr/framework_alloc_count.h"

#include <atomic>
#include <cstdlib>

#include "nds/framework/nds_alloc.h"

namespace {

std::atomic<int64_t> g_allocs{0};

void* CountingAlloc(std::size_t size) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}

[[maybe_unused]] const bool g_installed = (nds::SetAllocHook(&CountingAlloc), true);

}  // namespace

extern "C" __attribute__((visibility("default"))) int64_t KyoBench_FrameworkAllocs() {
  return g_allocs.load(std::memory_order_relaxed);
}
