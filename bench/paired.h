// Benchmark helper: one operation of the store beside the bare library
// calls it stands for, run in alternating batches.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace kyo::bench {

// Runs `batch` calls of each side per iteration, the side that goes first
// changing from one iteration to the next so that neither pays for what the
// other left behind, and reports the time per call of each ("bare_ns" and
// `ours`) and their ratio ours / bare.
inline void Paired(benchmark::State& state, int batch, const std::function<void()>& bare,
                   const std::function<void()>& store, const char* ours = "ssm_ns") {
  using Clock = std::chrono::steady_clock;
  Clock::duration bareTime{}, storeTime{};
  int64_t calls = 0;
  bool bareFirst = true;
  auto timed = [batch](const std::function<void()>& side) {
    const auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) side();
    return Clock::now() - t0;
  };
  for (auto _ : state) {
    if (bareFirst) {
      bareTime += timed(bare);
      storeTime += timed(store);
    } else {
      storeTime += timed(store);
      bareTime += timed(bare);
    }
    bareFirst = !bareFirst;
    calls += batch;
  }
  const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / calls;
  const double storeNs = std::chrono::duration<double, std::nano>(storeTime).count() / calls;
  state.counters["bare_ns"] = bareNs;
  state.counters[ours] = storeNs;
  state.counters["ratio"] = storeNs / bareNs;
}

}  // namespace kyo::bench
