// Benchmark helper: one pass of the store over a table beside the same
// pass of its peers, each side once per iteration in turn (the side that
// goes first changing), timed by the processor clock of the calling thread
// and by the wall clock.
//
// Counters: <side>_rows_cpu_s for each side, and the first side's ratios
// to each other side: vs_<side> on processor time (rows per processor
// second over the other's) and vs_<side>_wall on the wall clock. The
// passes run from the cache, so on a loaded machine the wall clock
// measures the scheduler as much as the pass: the processor ratios are
// the ones to read.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kyo::bench {

// One side: its name in the counters and a pass, answering the rows it
// went through (the case aborts unless every pass answers `rows`).
struct PassSide {
  const char* name;
  std::function<uint64_t()> pass;
};

inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline void SideBySide(benchmark::State& state, uint64_t rows, std::span<const PassSide> sides) {
  using Clock = std::chrono::steady_clock;
  const std::size_t n = sides.size();
  std::vector<double> cpu(n), wall(n);
  std::vector<uint64_t> seen(n);
  auto timed = [&](std::size_t side) {
    const auto t0 = Clock::now();
    const double c0 = ThreadSeconds();
    const uint64_t got = sides[side].pass();
    cpu[side] += ThreadSeconds() - c0;
    wall[side] += std::chrono::duration<double>(Clock::now() - t0).count();
    if (got != rows) std::abort();
    seen[side] += got;
  };
  std::size_t first = 0;
  uint64_t total = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) timed((first + i) % n);
    first = (first + 1) % n;
  }
  std::vector<double> perCpuSecond(n), perSecond(n);
  for (std::size_t side = 0; side < n; ++side) {
    perCpuSecond[side] = static_cast<double>(seen[side]) / cpu[side];
    perSecond[side] = static_cast<double>(seen[side]) / wall[side];
    state.counters[std::string(sides[side].name) + "_rows_cpu_s"] = perCpuSecond[side];
    total += seen[side];
  }
  for (std::size_t side = 1; side < n; ++side) {
    const std::string vs = std::string("vs_") + sides[side].name;
    state.counters[vs] = perCpuSecond[0] / perCpuSecond[side];
    state.counters[vs + "_wall"] = perSecond[0] / perSecond[side];
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
}

}  // namespace kyo::bench
