// The store's headline figures in one run: insert, full scan, LOB write
// and LOB read, each beside bare Berkeley DB doing the same work (same
// environment flags, same records, same transaction pattern) and SQLite
// with the same schema, once with synced commits and once without. Every
// case runs a fixed amount of work on a side of its own; at the end one
// table gives rows (LOBs) per second, the median of three runs, and the
// store's ratios.
//
//   ./build-release/bench/kyo_headline [--benchmark_filter=...]
//
// Work per case: inserts of 100,000 rows of the mixed table with its
// primary key and one index, 1,000 to a transaction; five full scans of
// 100,000 rows; LOB writes of 200 LOBs of 98,112 bytes, one to a
// transaction; LOB reads of 1,000 such LOBs (98 MB, more than the 60 MB
// page cache of every side holds), each read once per pass, with the
// side's files put out of the operating system's cache before each pass,
// so that every pass reads from the disk; and, labelled hot, LOB reads of
// 200 LOBs that stay in the cache, twenty passes.
//
//   ./build-release/bench/kyo_headline --growth
//
// prints instead the insert and full scan of the store (plain rows,
// synced) and of SQLite at 10,000, 100,000 and 1,000,000 rows, with the
// size of each side's files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bdb_peer.h"
#include "bench/growth.h"
#include "bench/mixed_table.h"
#include "bench/sqlite_peer.h"
#include "bench/store_cases.h"
#include "bench/store_runs.h"
#include "bench/store_side.h"

namespace {

using namespace kyo::bench;

constexpr int kIndexes = 1;
constexpr int64_t kInsertIterations = static_cast<int64_t>(kReadRows) / kRowsPerTxn;
constexpr int64_t kScanIterations = 5;
constexpr int64_t kHotLobPasses = 20;
constexpr int64_t kColdLobPasses = 3;
constexpr int kRepetitions = 3;

// 200 LOBs (19.6 MB) are written per case, and stay within the 60 MB
// caches for the hot reads; 1,000 (98 MB) do not, so that a pass over
// them in order finds none of its pages cached by the side.
constexpr uint64_t kLobs = 200;
constexpr uint64_t kColdLobs = 1000;

StoreCase InsertCase(bool deflated, Sync sync) {
  return {.indexes = kIndexes, .deflated = deflated, .rowsPerTxn = kRowsPerTxn, .sync = sync};
}

// A side of the given kind for a case: the store, bare Berkeley DB or
// SQLite.
enum class Kind { kStore, kBdb, kSqlite };
const char* SideName(Kind k) {
  switch (k) {
    case Kind::kStore: return "Store";
    case Kind::kBdb: return "Bdb";
    case Kind::kSqlite: return "Sqlite";
  }
  return "?";
}

template <typename Body>
void WithSide(Kind kind, bool deflated, Sync sync, Body body) {
  MixedTable table(kIndexes);
  switch (kind) {
    case Kind::kStore: {
      StoreSide side(table, deflated, sync);
      body(side);
      break;
    }
    case Kind::kBdb: {
      BdbPeer side(table, kIndexes, deflated, sync);
      body(side);
      break;
    }
    case Kind::kSqlite: {
      SqlitePeer side(kIndexes, sync);
      body(side);
      break;
    }
  }
}

// One line of the table: its cases by side (empty where a side has none).
struct Line {
  std::string operation;
  Sync sync;
  std::string names[3];
};
std::vector<Line> g_lines;

// A fixed number of iterations, so that every side does the same work,
// repeated kRepetitions times on fresh sides; the table takes the median.
void Register(const std::string& name, int64_t iterations,
              std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& s) { body(s); })
      ->Iterations(iterations)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
  for (Sync sync : {Sync::kSynced, Sync::kUnsynced}) {
    for (bool deflated : {false, true}) {
      Line insert{deflated ? "insert, deflated rows" : "insert, plain rows", sync, {}};
      Line scan{deflated ? "full scan, deflated rows" : "full scan, plain rows", sync, {}};
      for (Kind kind : {Kind::kStore, Kind::kBdb, Kind::kSqlite}) {
        if (deflated && kind == Kind::kSqlite) continue;  // SQLite stores rows as they are
        const StoreCase c = InsertCase(deflated, sync);
        const int k = static_cast<int>(kind);
        insert.names[k] = CaseName("Insert", SideName(kind), c);
        Register(insert.names[k], kInsertIterations, [=](benchmark::State& s) {
          WithSide(kind, deflated, sync, [&](auto& side) { RunInsert(s, side, c); });
        });
        scan.names[k] = ScanName(SideName(kind), deflated) +
                        (sync == Sync::kSynced ? "/sync" : "/nosync");
        Register(scan.names[k], kScanIterations, [=](benchmark::State& s) {
          WithSide(kind, deflated, sync, [&](auto& side) { RunScan(s, side); });
        });
      }
      g_lines.push_back(insert);
      g_lines.push_back(scan);
    }
    Line write{"LOB write", sync, {}};
    Line read{"LOB read, cold (from disk)", sync, {}};
    Line hot{"LOB read, hot (in cache)", sync, {}};
    for (Kind kind : {Kind::kStore, Kind::kBdb, Kind::kSqlite}) {
      const int k = static_cast<int>(kind);
      write.names[k] = LobName("LobWrite", SideName(kind), sync);
      Register(write.names[k], static_cast<int64_t>(kLobs) / kLobsPerIteration,
               [=](benchmark::State& s) {
                 WithSide(kind, false, sync, [&](auto& side) { RunLobWrite(s, side); });
               });
      read.names[k] = LobName("LobRead", SideName(kind), sync) + "/cold";
      Register(read.names[k], kColdLobPasses, [=](benchmark::State& s) {
        WithSide(kind, false, sync, [&](auto& side) { RunLobRead(s, side, kColdLobs, Cache::kCold); });
      });
      hot.names[k] = LobName("LobRead", SideName(kind), sync) + "/hot";
      Register(hot.names[k], kHotLobPasses, [=](benchmark::State& s) {
        WithSide(kind, false, sync, [&](auto& side) { RunLobRead(s, side, kLobs); });
      });
    }
    g_lines.push_back(write);
    g_lines.push_back(read);
    g_lines.push_back(hot);
  }
}

// The console output as usual, and each case's items per second kept.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      rates[r.run_name.function_name] = it->second.value;
      // The same work over processor time: on a loaded machine the wall
      // clock also counts the waits for a core.
      const double cpu = r.GetAdjustedCPUTime();
      if (cpu > 0) {
        cpuRates[r.run_name.function_name] = it->second.value * r.GetAdjustedRealTime() / cpu;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> cpuRates;
};

std::string Rate(const std::map<std::string, double>& rates, const std::string& name) {
  auto it = rates.find(name);
  if (name.empty() || it == rates.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", it->second);
  return text;
}

std::string Ratio(const std::map<std::string, double>& rates, const std::string& ours,
                  const std::string& theirs) {
  auto a = rates.find(ours);
  auto b = rates.find(theirs);
  if (ours.empty() || theirs.empty() || a == rates.end() || b == rates.end() || b->second == 0) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a->second / b->second);
  return text;
}

void PrintTable(const Collector& c) {
  const std::map<std::string, double>& rates = c.rates;
  std::printf("\n| operation | durability | store rows/s | BDB rows/s | SQLite rows/s | "
              "store/BDB | store/SQLite | store/BDB, CPU | store/SQLite, CPU |\n"
              "|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Line& l : g_lines) {
    const std::string& store = l.names[0];
    if (rates.find(store) == rates.end()) continue;  // filtered out
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", l.operation.c_str(),
                l.sync == Sync::kSynced ? "synced" : "unsynced", Rate(rates, store).c_str(),
                Rate(rates, l.names[1]).c_str(), Rate(rates, l.names[2]).c_str(),
                Ratio(rates, store, l.names[1]).c_str(), Ratio(rates, store, l.names[2]).c_str(),
                Ratio(c.cpuRates, store, l.names[1]).c_str(),
                Ratio(c.cpuRates, store, l.names[2]).c_str());
  }
  std::printf("\nRows: the mixed table (10 columns, primary key and %d index), %d rows to a "
              "transaction. LOB lines count LOBs of %zu bytes, one to a transaction; reads "
              "beyond the caches pass over %llu LOBs, hot reads over %llu. Rates are medians "
              "of %d runs over the wall clock; the CPU ratios compare the same work over "
              "processor time.\n",
              kIndexes, kRowsPerTxn, kLobBytes, static_cast<unsigned long long>(kColdLobs),
              static_cast<unsigned long long>(kLobs), kRepetitions);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--growth") return RunGrowth();
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  PrintTable(collector);
  return 0;
}
