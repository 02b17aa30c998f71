// Rows with short LOBs written in units of work of 1,000 rows, as a row
// mover copies a table whose LOBs are mostly a few bytes: the store's
// statement (each row's LOB through the column's second list, a data and
// a directory segment) beside bare Berkeley DB doing the same puts with
// the same durability (bdb_peer.h: WriteLobs): segments committed on their
// own without a log sync, rows in a child transaction of the unit, the log
// synced at each unit's commit. Items are rows; compare processor time on
// a shared machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bdb_peer.h"
#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "bench/store_side.h"

namespace {

using namespace kyo::bench;

constexpr uint64_t kRowsPerIteration = 1000;

template <typename Side>
void RunShortLobUnits(benchmark::State& state, Side& side, int rowsPerUnit) {
  const std::vector<uint8_t> lob = {'s', 'h', 'o', 'r', 't'};
  uint64_t next = 1;
  for (auto _ : state) {
    side.WriteLobs(next, kRowsPerIteration, lob, rowsPerUnit);
    next += kRowsPerIteration;
  }
  state.SetItemsProcessed(static_cast<int64_t>(next - 1));
}

void StoreShortLobs(benchmark::State& state, Sync sync) {
  MixedTable table(0);
  StoreSide side(table, false, sync);
  RunShortLobUnits(state, side, static_cast<int>(state.range(0)));
}

// The same on a shared store, whose segments take their numbers from the
// LOB file's sequence, one step a segment, each written out before its
// number is used. Its peer is Store (the same work on a private store): the
// bare Berkeley DB side runs on a private environment and takes no steps,
// so it is no fair peer for this row.
void SharedStoreShortLobs(benchmark::State& state, Sync sync) {
  MixedTable table(0);
  StoreSide side(table, false, sync, /*shared=*/true);
  RunShortLobUnits(state, side, static_cast<int>(state.range(0)));
}

void BdbShortLobs(benchmark::State& state, Sync sync) {
  MixedTable table(0);
  BdbPeer peer(table, 0, false, sync);
  RunShortLobUnits(state, peer, static_cast<int>(state.range(0)));
}

const bool kRegistered = [] {
  for (Sync sync : {Sync::kSynced, Sync::kUnsynced}) {
    const char* mode = sync == Sync::kSynced ? "sync" : "nosync";
    for (auto [side, run] : {std::pair{"Store", &StoreShortLobs},
                             std::pair{"SharedStore", &SharedStoreShortLobs},
                             std::pair{"Bdb", &BdbShortLobs}}) {
      const std::string name = std::string("ShortLobUnits/") + side + "/" + mode;
      benchmark::RegisterBenchmark(name.c_str(), run, sync)
          ->Arg(1000)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  return true;
}();

}  // namespace
