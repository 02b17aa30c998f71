#include "mds/storage/mutex_pauses.h"

#include <gtest/gtest.h>

namespace mds::storage {
namespace {

using std::chrono::microseconds;

TEST(MutexPauses, WaitsForAMutexPauseATwentiethLongerPausesStay) {
  const struct {
    const char* what;
    unsigned long seconds;
    unsigned long micros;
    microseconds pause;
  } cases[] = {
      {"a plain yield", 0, 0, microseconds(0)},
      {"the first round of a mutex wait", 0, 1000, microseconds(50)},
      {"the longest round of a wait for a lock's mutex", 0, 10000, microseconds(500)},
      {"the longest round of a wait for a region's mutex", 0, 25000, microseconds(1250)},
      {"less than the divisor: a yield", 0, 19, microseconds(0)},
      {"a wait for a region another process makes", 3, 0, microseconds(3'000'000)},
      {"seconds and microseconds", 1, 500, microseconds(1'000'500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MutexPause(c.seconds, c.micros), c.pause);
  }
}

}  // namespace
}  // namespace mds::storage
