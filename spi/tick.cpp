#include "spi/tick.h"

#include <time.h>

namespace spi {

uint32_t TickMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  const uint32_t tick = static_cast<uint32_t>(ms);
  return tick != 0 ? tick : 1;
}

}  // namespace spi
