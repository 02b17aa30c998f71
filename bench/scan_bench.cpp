// The store's full scan through a query beside the bare Berkeley DB cursor
// walk (each record inflated) and SQLite's SELECT of the same rows:
//
// - Scan/Store/<rows> and ScanForUpdate/Store/<rows> pair by name with the
//   peers' Scan/Bdb/<rows> and Scan/Sqlite/plain (peers_bench.cpp).
// - ScanSideBySide/<rows> runs the three in one case over the same row
//   count, each once per iteration in turn (the side that goes first
//   changing), and prints each side's rows per processor second and the
//   store's ratios: vs_bdb = store rows/s over bare rows/s, vs_sqlite
//   likewise, and the same by the wall clock (_wall).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bdb_peer.h"
#include "bench/mixed_table.h"
#include "bench/sqlite_peer.h"
#include "bench/store_cases.h"
#include "bench/store_runs.h"
#include "bench/store_side.h"

namespace {

using namespace kyo::bench;

// RunScan over the store's updatable query.
struct UpdatableScan {
  StoreSide& side;
  void Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
    side.Insert(first, count, rowsPerTxn);
  }
  uint64_t Scan() { return side.ScanForUpdate(); }
};

void StoreScan(benchmark::State& state, bool deflated) {
  MixedTable table(0);
  StoreSide side(table, deflated, Sync::kUnsynced);
  RunScan(state, side);
}

void StoreScanForUpdate(benchmark::State& state, bool deflated) {
  MixedTable table(0);
  StoreSide side(table, deflated, Sync::kUnsynced);
  UpdatableScan scan{side};
  RunScan(state, scan);
}

// The processor time of the calling thread: the scans read from the cache,
// so on a loaded machine the wall clock measures the scheduler as much as
// the scan.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ScanSideBySide(benchmark::State& state, bool deflated) {
  using Clock = std::chrono::steady_clock;
  MixedTable table(0);
  StoreSide store(table, deflated, Sync::kUnsynced);
  BdbPeer bdb(table, 0, deflated, Sync::kUnsynced);
  SqlitePeer sqlite(0, Sync::kUnsynced);
  store.Insert(1, kReadRows, kRowsPerTxn);
  bdb.Insert(1, kReadRows, kRowsPerTxn);
  sqlite.Insert(1, kReadRows, kRowsPerTxn);

  double cpu[3]{}, wall[3]{};
  uint64_t seen[3]{};
  auto timed = [&](int side) {
    const auto t0 = Clock::now();
    const double c0 = ThreadSeconds();
    const uint64_t rows = side == 0 ? store.Scan() : side == 1 ? bdb.Scan() : sqlite.Scan();
    cpu[side] += ThreadSeconds() - c0;
    wall[side] += std::chrono::duration<double>(Clock::now() - t0).count();
    if (rows != kReadRows) std::abort();
    seen[side] += rows;
  };
  int first = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) timed((first + i) % 3);
    first = (first + 1) % 3;
  }
  const char* names[3] = {"store", "bdb", "sqlite"};
  double perCpuSecond[3], perSecond[3];
  for (int side = 0; side < 3; ++side) {
    perCpuSecond[side] = static_cast<double>(seen[side]) / cpu[side];
    perSecond[side] = static_cast<double>(seen[side]) / wall[side];
    state.counters[std::string(names[side]) + "_rows_cpu_s"] = perCpuSecond[side];
  }
  state.counters["vs_bdb"] = perCpuSecond[0] / perCpuSecond[1];
  state.counters["vs_sqlite"] = perCpuSecond[0] / perCpuSecond[2];
  state.counters["vs_bdb_wall"] = perSecond[0] / perSecond[1];
  state.counters["vs_sqlite_wall"] = perSecond[0] / perSecond[2];
  state.SetItemsProcessed(static_cast<int64_t>(seen[0] + seen[1] + seen[2]));
}

void Short(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

const bool kRegistered = [] {
  for (bool deflated : {true, false}) {
    Short(benchmark::RegisterBenchmark(ScanName("Store", deflated).c_str(), StoreScan, deflated));
    std::string forUpdate = "ScanForUpdate/" + ScanName("Store", deflated).substr(5);
    Short(benchmark::RegisterBenchmark(forUpdate.c_str(), StoreScanForUpdate, deflated));
    std::string both = deflated ? "ScanSideBySide/deflated" : "ScanSideBySide/plain";
    benchmark::RegisterBenchmark(both.c_str(), ScanSideBySide, deflated)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  return true;
}();

}  // namespace
