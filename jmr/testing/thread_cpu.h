// The calling thread's processor time, which the bridge benchmarks' C++
// sides report so that a loaded machine slows them as it slows the JVM's
// thread beside them.
#pragma once

#include <time.h>

#include <cstdint>

namespace jmr::testing {

inline int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace jmr::testing
