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

#include <cstdint>
#include <string>

#include "bench/mixed_sides.h"
#include "bench/mixed_table.h"
#include "bench/side_by_side.h"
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

void ScanSideBySide(benchmark::State& state, bool deflated) {
  MixedSides all(deflated);
  const PassSide sides[] = {
      {"store", [&] { return all.store.Scan(); }},
      {"bdb", [&] { return all.bdb.Scan(); }},
      {"sqlite", [&] { return all.sqlite.Scan(); }},
  };
  SideBySide(state, kReadRows, sides);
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
