// Benchmark helper: one operation of the store beside the bare library
// calls it stands for, run in alternating batches.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bench/side_by_side.h"

namespace kyo::bench {

// Runs `batch` calls of each side per iteration, the side that goes first
// changing from one iteration to the next so that neither pays for what the
// other left behind, and reports the time per call of each ("bare_ns" and
// `ours`) and their ratio ours / bare on the wall clock, and the same on the
// calling thread's processor clock ("bare_cpu_ns", `ours` + "_cpu",
// "cpu_ratio"), which a loaded machine disturbs less.
inline void Paired(benchmark::State& state, int batch, const std::function<void()>& bare,
                   const std::function<void()>& store, const char* ours = "ssm_ns") {
  using Clock = std::chrono::steady_clock;
  Clock::duration bareTime{}, storeTime{};
  double bareCpu = 0, storeCpu = 0;
  int64_t calls = 0;
  bool bareFirst = true;
  auto timed = [batch](const std::function<void()>& side, double* cpu) {
    const auto t0 = Clock::now();
    const double c0 = ThreadSeconds();
    for (int i = 0; i < batch; ++i) side();
    *cpu += ThreadSeconds() - c0;
    return Clock::now() - t0;
  };
  for (auto _ : state) {
    if (bareFirst) {
      bareTime += timed(bare, &bareCpu);
      storeTime += timed(store, &storeCpu);
    } else {
      storeTime += timed(store, &storeCpu);
      bareTime += timed(bare, &bareCpu);
    }
    bareFirst = !bareFirst;
    calls += batch;
  }
  const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / calls;
  const double storeNs = std::chrono::duration<double, std::nano>(storeTime).count() / calls;
  state.counters["bare_ns"] = bareNs;
  state.counters[ours] = storeNs;
  state.counters["ratio"] = storeNs / bareNs;
  const double bareCpuNs = bareCpu * 1e9 / static_cast<double>(calls);
  const double storeCpuNs = storeCpu * 1e9 / static_cast<double>(calls);
  state.counters["bare_cpu_ns"] = bareCpuNs;
  state.counters[std::string(ours) + "_cpu"] = storeCpuNs;
  state.counters["cpu_ratio"] = storeCpuNs / bareCpuNs;
}

}  // namespace kyo::bench
