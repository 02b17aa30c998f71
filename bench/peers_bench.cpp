// The peers of the store's headline benchmarks: bare Berkeley DB and
// SQLite doing the store's insert, update, delete, full scan and index
// creation on the mixed table (mixed_table.h), case by case under the
// names store_cases.h gives, so that the store's own cases pair with them.
#include <benchmark/benchmark.h>

#include "bench/bdb_peer.h"
#include "bench/mixed_table.h"
#include "bench/sqlite_peer.h"
#include "bench/store_cases.h"
#include "bench/store_runs.h"

namespace {

using namespace kyo::bench;

// Each Berkeley DB case builds its own MixedTable with the case's index count and passes the peer
// the case's deflation and sync. The shared Run* function then drives the case, so a Bdb case and
// the store case made from the same StoreCase pair by name.
void BdbInsert(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  BdbPeer peer(table, c.indexes, c.deflated, c.sync);
  RunInsert(state, peer, c);
}
void BdbUpdate(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  BdbPeer peer(table, c.indexes, c.deflated, c.sync);
  RunUpdate(state, peer, c);
}
void BdbDelete(benchmark::State& state, StoreCase c) {
  MixedTable table(c.indexes);
  BdbPeer peer(table, c.indexes, c.deflated, c.sync);
  RunDelete(state, peer, c);
}
// Scan cases fix zero indexes and Sync::kUnsynced, so only deflation varies between the two Bdb
// scans.
void BdbScan(benchmark::State& state, bool deflated) {
  MixedTable table(0);
  BdbPeer peer(table, 0, deflated, Sync::kUnsynced);
  RunScan(state, peer);
}
// The table is described with kMaxMixedIndexes, but the peer opens with 0 indexes; RunCreateIndex
// builds the one named by `index`. IndexRows(sync) sets the row count from the sync mode.
void BdbCreateIndex(benchmark::State& state, int index, bool deflated, Sync sync) {
  MixedTable table(kMaxMixedIndexes);
  BdbPeer peer(table, 0, deflated, sync);
  RunCreateIndex(state, peer, index, IndexRows(sync));
}

// SQLite peers take no MixedTable and no deflation flag: only the index count and sync reach them.
void SqliteInsert(benchmark::State& state, StoreCase c) {
  SqlitePeer peer(c.indexes, c.sync);
  RunInsert(state, peer, c);
}
void SqliteUpdate(benchmark::State& state, StoreCase c) {
  SqlitePeer peer(c.indexes, c.sync);
  RunUpdate(state, peer, c);
}
void SqliteDelete(benchmark::State& state, StoreCase c) {
  SqlitePeer peer(c.indexes, c.sync);
  RunDelete(state, peer, c);
}
// There is one SQLite scan, unsynced and unindexed, and its name is built with deflated false.
void SqliteScan(benchmark::State& state) {
  SqlitePeer peer(0, Sync::kUnsynced);
  RunScan(state, peer);
}
void SqliteCreateIndex(benchmark::State& state, int index, Sync sync) {
  SqlitePeer peer(0, sync);
  RunCreateIndex(state, peer, index, IndexRows(sync));
}

// Short default runs: kyo_bench is run by hand, with
// --benchmark_filter=... and --benchmark_min_time=... for longer ones.
void Short(benchmark::internal::Benchmark* b) {
  // UseRealTime makes wall time the measure, and MinTime(0.2) keeps each case short unless the
  // command line asks for more.
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

// Registration runs while this file's statics are dynamically initialized, so every case exists
// before the benchmarks are run.
const bool kRegistered = [] {
  for (const StoreCase& c : InsertCases()) {
    Short(benchmark::RegisterBenchmark(CaseName("Insert", "Bdb", c).c_str(), BdbInsert, c));
  }
  // SQLite registers from the case lists called with true, and Bdb from the default ones.
  for (const StoreCase& c : InsertCases(true)) {
    Short(benchmark::RegisterBenchmark(CaseName("Insert", "Sqlite", c).c_str(), SqliteInsert, c));
  }
  // Update and Delete are registered from the same change case, so both names come from one
  // StoreCase.
  for (const StoreCase& c : ChangeCases()) {
    Short(benchmark::RegisterBenchmark(CaseName("Update", "Bdb", c).c_str(), BdbUpdate, c));
    Short(benchmark::RegisterBenchmark(CaseName("Delete", "Bdb", c).c_str(), BdbDelete, c));
  }
  for (const StoreCase& c : ChangeCases(true)) {
    Short(benchmark::RegisterBenchmark(CaseName("Update", "Sqlite", c).c_str(), SqliteUpdate, c));
    Short(benchmark::RegisterBenchmark(CaseName("Delete", "Sqlite", c).c_str(), SqliteDelete, c));
  }
  // Bdb scans run both deflated and plain, while SQLite has only the plain scan.
  for (bool deflated : {true, false}) {
    Short(benchmark::RegisterBenchmark(ScanName("Bdb", deflated).c_str(), BdbScan, deflated));
  }
  Short(benchmark::RegisterBenchmark(ScanName("Sqlite", false).c_str(), SqliteScan));
  // Two indexes times two sync modes give 8 Bdb cases (deflated and plain) and 4 SQLite cases, 12
  // in all.
  for (int index : {kIntegerIndex, kStringIndex}) {
    for (Sync sync : {Sync::kUnsynced, Sync::kSynced}) {
      for (bool deflated : {true, false}) {
        // Iterations(1) takes the place of Short's MinTime, so each creation case runs exactly
        // once, timed on the wall clock in milliseconds.
        benchmark::RegisterBenchmark(CreateIndexName("Bdb", index, deflated, sync).c_str(),
                                     BdbCreateIndex, index, deflated, sync)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
      }
      benchmark::RegisterBenchmark(CreateIndexName("Sqlite", index, false, sync).c_str(),
                                   SqliteCreateIndex, index, sync)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  // The value is never read; it only forces the lambda to run.
  return true;
}();

}  // namespace
