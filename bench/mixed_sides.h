// The three sides of the side-by-side benchmarks (scan_bench.cpp,
// cursor_update_bench.cpp): the store, bare Berkeley DB and SQLite over
// the mixed table with no index but the primary key, unsynced, each
// holding rows 1 .. kReadRows.
#pragma once

#include "bench/bdb_peer.h"
#include "bench/mixed_table.h"
#include "bench/sqlite_peer.h"
#include "bench/store_cases.h"
#include "bench/store_side.h"

namespace kyo::bench {

struct MixedSides {
  explicit MixedSides(bool deflated)
      : store(table, deflated, Sync::kUnsynced),
        bdb(table, 0, deflated, Sync::kUnsynced),
        sqlite(0, Sync::kUnsynced) {
    store.Insert(1, kReadRows, kRowsPerTxn);
    bdb.Insert(1, kReadRows, kRowsPerTxn);
    sqlite.Insert(1, kReadRows, kRowsPerTxn);
  }

  MixedTable table{0};
  StoreSide store;
  BdbPeer bdb;
  SqlitePeer sqlite;
};

}  // namespace kyo::bench
