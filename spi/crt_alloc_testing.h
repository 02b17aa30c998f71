// Test helper: makes the service layer's n-th C-heap allocation from now on
// fail (1 = the next one), for the tests that check the 800 answers and
// what a failed step leaves behind. Later allocations succeed again.
//
// The hook is process-wide: a test holds a FailingCHeap while no other
// thread allocates through the service layer.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "spi/crt_alloc.h"

namespace spi::testing {

class FailingCHeap {
 public:
  explicit FailingCHeap(int nth) : guard_(&FailNth) { countdown_ = nth; }
  ~FailingCHeap() { countdown_ = 0; }
  FailingCHeap(const FailingCHeap&) = delete;
  FailingCHeap& operator=(const FailingCHeap&) = delete;

  // Counts afresh from now on: the n-th allocation after this call fails.
  void FailNext(int nth) { countdown_ = nth; }

 private:
  static void* FailNth(std::size_t size) {
    if (countdown_ > 0 && --countdown_ == 0) return nullptr;
    return std::malloc(size);
  }

  static inline int countdown_ = 0;
  CrtAllocHookGuard guard_;
};

}  // namespace spi::testing
