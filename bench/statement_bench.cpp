// The store's insert, update and delete through a statement, case by case
// beside the bare Berkeley DB and SQLite cases of peers_bench.cpp (the same
// names with side "Store"; ratios are store rows/s over the peer's).
#include <benchmark/benchmark.h>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "bench/store_runs.h"
#include "bench/store_side.h"

namespace {

using namespace kyo::bench;

void StoreInsert(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  StoreSide side(table, c.deflated, c.sync);
  RunInsert(state, side, c);
}
void StoreUpdate(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  StoreSide side(table, c.deflated, c.sync);
  RunUpdate(state, side, c);
}
void StoreDelete(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  StoreSide side(table, c.deflated, c.sync);
  RunDelete(state, side, c);
}

// Acquire and release of a statement of a table the session has tied.
void StoreAcquire(benchmark::State& state, bool deflated) {
  MixedTable table(4);
  StoreSide side(table, deflated, Sync::kUnsynced);
  for (auto _ : state) side.AcquireRelease(1);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void Short(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

const bool kRegistered = [] {
  for (const StoreCase& c : InsertCases()) {
    Short(benchmark::RegisterBenchmark(CaseName("Insert", "Store", c).c_str(), StoreInsert, c));
  }
  for (const StoreCase& c : ChangeCases()) {
    Short(benchmark::RegisterBenchmark(CaseName("Update", "Store", c).c_str(), StoreUpdate, c));
    Short(benchmark::RegisterBenchmark(CaseName("Delete", "Store", c).c_str(), StoreDelete, c));
  }
  for (bool deflated : {true, false}) {
    const char* name = deflated ? "Acquire/Store/idx4/deflated" : "Acquire/Store/idx4/plain";
    benchmark::RegisterBenchmark(name, StoreAcquire, deflated)->UseRealTime()->MinTime(0.2);
  }
  return true;
}();

}  // namespace
