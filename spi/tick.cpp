#include "spi/tick.h"

#include <time.h>

namespace spi {

uint32_t TickMs() {
  // The coarse clock: the last timer tick's time, read from memory without
  // asking the clock source (a few nanoseconds where the precise clock
  // takes tens on a virtual machine). Its resolution, one timer tick (1 to
  // 4 ms), is the resolution of these ticks anyway; it never goes back.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  const uint32_t tick = static_cast<uint32_t>(ms);
  return tick != 0 ? tick : 1;
}

}  // namespace spi
