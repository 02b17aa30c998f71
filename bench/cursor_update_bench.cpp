// The store's update at the cursor beside its peers: every row of the
// mixed table (no index but the primary key, kReadRows rows) changed in
// two columns (QTY and PRICE, MixedTable::Bump), in units of work of
// kRowsPerTxn rows, unsynced:
//
// - store: an updatable query held across commits, each fetched row
//   changed in the row buffer and written back through the query's
//   update, an explicit unit of work committed every kRowsPerTxn rows;
// - bdb: a write-locked cursor walk over the data file, each record
//   inflated, decoded, changed, encoded and put back with DB_CURRENT, a
//   transaction committed every kRowsPerTxn rows;
// - sqlite: UPDATE ... WHERE ID BETWEEN of kRowsPerTxn IDs, each in a
//   transaction of its own.
//
// UpdateSideBySide/<deflated|plain>/<rows> runs the three once per
// iteration in turn (bench/side_by_side.h) and prints each side's rows per
// processor second and the store's ratios (vs_bdb, vs_sqlite; _wall by the
// wall clock).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/mixed_sides.h"
#include "bench/side_by_side.h"
#include "bench/store_cases.h"

namespace {

using namespace kyo::bench;

void UpdateSideBySide(benchmark::State& state, bool deflated) {
  MixedSides all(deflated);
  const PassSide sides[] = {
      {"store", [&] { return all.store.UpdateAtCursor(kRowsPerTxn); }},
      {"bdb", [&] { return all.bdb.UpdateAtCursor(kRowsPerTxn); }},
      {"sqlite", [&] { return all.sqlite.UpdateEveryRow(kRowsPerTxn); }},
  };
  SideBySide(state, kReadRows, sides);
}

const bool kRegistered = [] {
  for (bool deflated : {true, false}) {
    const std::string name = std::string("UpdateSideBySide/") + (deflated ? "deflated/" : "plain/") +
                             std::to_string(kReadRows);
    benchmark::RegisterBenchmark(name.c_str(), UpdateSideBySide, deflated)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  return true;
}();

}  // namespace
