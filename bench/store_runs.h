// The bodies of the store's headline benchmarks, one per operation, over
// any side: a side is a class with the operations of BdbPeer and
// SqlitePeer (Insert, Update, Delete with first row, count and rows per
// transaction; Scan answering the rows seen; CreateIndex and DropIndex of
// index i). Each body counts rows as items, so rows per second is printed;
// the cases run on wall-clock time (UseRealTime), since synced commits wait
// for the disk, not the processor.
//
//   void BM_Insert(benchmark::State& state, StoreCase c) {
//     MySide side(c);
//     RunInsert(state, side, c);
//   }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/os_cache.h"
#include "bench/store_cases.h"

namespace kyo::bench {

// Rows an update or delete case inserts before it starts, and again each
// time they run out.
inline constexpr uint64_t kChangeRows = 20000;

// Inserts RowsPerIteration(c) new rows per iteration.
template <typename Side>
void RunInsert(benchmark::State& state, Side& side, const StoreCase& c) {
  const int batch = RowsPerIteration(c);
  uint64_t next = 1;
  for (auto _ : state) {
    side.Insert(next, batch, c.rowsPerTxn);
    next += batch;
  }
  state.SetItemsProcessed(static_cast<int64_t>(next - 1));
}

// Runs `change(first, count)` over RowsPerIteration(c) rows per iteration,
// each row once (a second update with the same values would find the row
// unchanged), in the order they were inserted; another kChangeRows rows
// are inserted, outside the time, whenever they run out.
template <typename Side, typename Change>
void RunChanges(benchmark::State& state, Side& side, const StoreCase& c, Change change) {
  const int batch = RowsPerIteration(c);
  uint64_t next = 1, end = 1 + kChangeRows, done = 0;
  side.Insert(1, kChangeRows, kRowsPerTxn);
  for (auto _ : state) {
    if (next + batch > end) {
      state.PauseTiming();
      side.Insert(end, kChangeRows, kRowsPerTxn);
      end += kChangeRows;
      state.ResumeTiming();
    }
    change(next, static_cast<uint64_t>(batch));
    next += batch;
    done += batch;
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));
}

// Updates by key (RunChanges).
template <typename Side>
void RunUpdate(benchmark::State& state, Side& side, const StoreCase& c) {
  RunChanges(state, side, c,
             [&](uint64_t first, uint64_t count) { side.Update(first, count, c.rowsPerTxn); });
}

// Deletes by key (RunChanges).
template <typename Side>
void RunDelete(benchmark::State& state, Side& side, const StoreCase& c) {
  RunChanges(state, side, c,
             [&](uint64_t first, uint64_t count) { side.Delete(first, count, c.rowsPerTxn); });
}

// Full scans of kReadRows rows.
template <typename Side>
void RunScan(benchmark::State& state, Side& side) {
  side.Insert(1, kReadRows, kRowsPerTxn);
  uint64_t seen = 0;
  for (auto _ : state) seen += side.Scan();
  if (seen == 0) std::abort();
  state.SetItemsProcessed(static_cast<int64_t>(seen));
}

// Index i created over `rows` rows (IndexRows) per iteration, and dropped
// outside the time.
template <typename Side>
void RunCreateIndex(benchmark::State& state, Side& side, int i, uint64_t rows) {
  side.Insert(1, rows, kRowsPerTxn);
  int64_t done = 0;
  for (auto _ : state) {
    side.CreateIndex(i);
    state.PauseTiming();
    side.DropIndex(i);
    state.ResumeTiming();
    done += static_cast<int64_t>(rows);
  }
  state.SetItemsProcessed(done);
  state.counters["rows"] = static_cast<double>(rows);
}

// LOBs written, kLobsPerIteration per iteration, each in its own row and
// transaction (the side's WriteLobs).
template <typename Side>
void RunLobWrite(benchmark::State& state, Side& side) {
  const std::vector<uint8_t> bytes = LobContent();
  uint64_t next = 1;
  for (auto _ : state) {
    side.WriteLobs(next, kLobsPerIteration, bytes);
    next += kLobsPerIteration;
  }
  state.SetItemsProcessed(static_cast<int64_t>(next - 1));
  state.SetBytesProcessed(static_cast<int64_t>((next - 1) * bytes.size()));
}

// `lobs` LOBs written, then all of them read per iteration (the side's
// ReadLobs); every byte must come back. Cold: before each pass, outside
// the time, the side's files are put out of the operating system's page
// cache, so that what the side's own cache does not hold comes from the
// disk.
enum class Cache : uint8_t { kHot, kCold };
template <typename Side>
void RunLobRead(benchmark::State& state, Side& side, uint64_t lobs, Cache cache = Cache::kHot) {
  const std::vector<uint8_t> bytes = LobContent();
  side.WriteLobs(1, lobs, bytes);
  std::vector<uint8_t> into(bytes.size());
  uint64_t read = 0, done = 0;
  for (auto _ : state) {
    if (cache == Cache::kCold) {
      state.PauseTiming();
      side.Checkpoint();
      DropFromOsCache(side.location());
      state.ResumeTiming();
    }
    read += side.ReadLobs(into);
    done += lobs;
  }
  if (read != done * bytes.size()) std::abort();
  state.SetItemsProcessed(static_cast<int64_t>(done));
  state.SetBytesProcessed(static_cast<int64_t>(read));
}

}  // namespace kyo::bench
