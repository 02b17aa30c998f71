// The millisecond tick: the one clock behind busy stamps and durations.
//
// Milliseconds of a monotonic clock (the coarse one: this tick is read
// twice by every store operation), cut to 32 bits and never 0, so that 0
// can always mean "idle" in a busy stamp. Differences of two ticks taken as
// uint32_t are durations even across the 49-day wrap.
#pragma once

#include <cstdint>

namespace spi {

uint32_t TickMs();

}  // namespace spi
