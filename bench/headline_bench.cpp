// The store's headline figures in one run: insert, full scan, LOB write
// and LOB read, each beside bare Berkeley DB doing the same work (same
// environment flags, same records, same transaction pattern) and SQLite
// with the same schema, once with synced commits and once without.
//
//   ./build-release/bench/kyo_headline [--rounds N] [--lines REGEX]
//
// Every case (one side of one line) runs a fixed amount of work in a
// process of its own (this program again, with --one); a round runs every
// side of a line once, one after another, the side that goes first turning
// from round to round, so that a machine whose speed drifts slows the
// sides of a round alike. Each round gives the store's ratios to its peers
// (rows or LOBs per second over theirs), on the wall clock and in
// processor time; at the end one table gives each side's median rate and
// each ratio's median with the lowest and highest of the rounds. N rounds
// (default 10); --lines keeps the lines whose operation and durability
// ("insert, plain rows, synced") the regular expression finds.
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
//   ./build-release/bench/kyo_headline --growth [--rounds N]
//
// prints instead the growth table (growth.h): the insert and full scan of
// the store, bare Berkeley DB and SQLite (plain rows, synced) at 10,000,
// 100,000 and 1,000,000 rows, with the size of each side's files, in N
// rounds (default 5) run as the headline's are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bdb_peer.h"
#include "bench/growth.h"
#include "bench/mixed_table.h"
#include "bench/rounds.h"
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
constexpr int kDefaultRounds = 10;
constexpr int kDefaultGrowthRounds = 5;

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
  std::string Title() const {
    return operation + ", " + (sync == Sync::kSynced ? "synced" : "unsynced");
  }
};
std::vector<Line> g_lines;

// A fixed number of iterations, so that every side does the same work, on
// a fresh side, once per process.
void Register(const std::string& name, int64_t iterations,
              std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& s) { body(s); })
      ->Iterations(iterations)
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

// --- One case in this process (--one NAME) ----------------------------------

// Keeps the one run's items per second over the wall clock and over
// processor time, and prints nothing of its own.
class RateOfRun : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      wall = it->second.value;
      // The same work over processor time: on a loaded machine the wall
      // clock also counts the waits for a core.
      const double cpuTime = r.GetAdjustedCPUTime();
      cpu = cpuTime > 0 ? wall * r.GetAdjustedRealTime() / cpuTime : 0;
      ran = true;
    }
  }
  bool ran = false;
  double wall = 0;
  double cpu = 0;
};

std::string Anchored(const std::string& name) {
  std::string re = "^";
  for (char ch : name) {
    if (std::strchr(".[]{}()\\*+?|^$", ch) != nullptr) re += '\\';
    re += ch;
  }
  // The library adds the iterations and the clock to the name.
  return re + "(/|$)";
}

// Runs the case `name` once and prints "<wall items/s> <cpu items/s>".
int RunOne(const char* program, const std::string& name) {
  RegisterAll();
  std::string filter = "--benchmark_filter=" + Anchored(name);
  char* args[] = {const_cast<char*>(program), filter.data(), nullptr};
  int count = 2;
  benchmark::Initialize(&count, args);
  RateOfRun rate;
  benchmark::RunSpecifiedBenchmarks(&rate);
  benchmark::Shutdown();
  if (!rate.ran) {
    std::fprintf(stderr, "kyo_headline: no case %s\n", name.c_str());
    return 1;
  }
  std::printf("%.6g %.6g\n", rate.wall, rate.cpu);
  return 0;
}

// --- The rounds -----------------------------------------------------------------

struct Rate {
  double wall = 0;
  double cpu = 0;
};

// The case `name` in a process of its own: this program with --one.
Rate RunInChild(const std::string& self, const std::string& name) {
  const std::string text = RunSelf(self, {"--one", name});
  Rate r;
  if (std::sscanf(text.c_str(), "%lf %lf", &r.wall, &r.cpu) != 2) {
    std::fprintf(stderr, "kyo_headline: case %s failed\n", name.c_str());
    std::exit(1);
  }
  return r;
}

int RunRounds(const std::string& self, int rounds, const std::regex& lines) {
  RegisterAll();
  std::printf("%d rounds per line, every case in a process of its own; load %s at the start\n",
              rounds, LoadAverage().c_str());
  std::string table =
      "| operation | durability | store rows/s | BDB rows/s | SQLite rows/s | store/BDB | "
      "store/SQLite | store/BDB, CPU | store/SQLite, CPU |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const Line& l : g_lines) {
    if (!std::regex_search(l.Title(), lines)) continue;
    std::vector<int> sides;
    for (int k = 0; k < 3; ++k) {
      if (!l.names[k].empty()) sides.push_back(k);
    }
    std::vector<double> wall[3], cpu[3], ratioWall[3], ratioCpu[3];
    for (int r = 0; r < rounds; ++r) {
      Rate rate[3];
      for (std::size_t i = 0; i < sides.size(); ++i) {
        const int k = sides[(i + static_cast<std::size_t>(r)) % sides.size()];
        rate[k] = RunInChild(self, l.names[k]);
        wall[k].push_back(rate[k].wall);
        cpu[k].push_back(rate[k].cpu);
      }
      std::printf("%s, round %d:", l.Title().c_str(), r + 1);
      for (int k : sides) {
        if (k == 0) continue;
        ratioWall[k].push_back(rate[0].wall / rate[k].wall);
        ratioCpu[k].push_back(rate[0].cpu / rate[k].cpu);
        std::printf(" store/%s %.2f (CPU %.2f)", k == 1 ? "BDB" : "SQLite", ratioWall[k].back(),
                    ratioCpu[k].back());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    char row[512];
    std::snprintf(row, sizeof row, "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  l.operation.c_str(), l.sync == Sync::kSynced ? "synced" : "unsynced",
                  Number(Median(wall[0])).c_str(), Number(Median(wall[1])).c_str(),
                  Number(Median(wall[2])).c_str(), Spread(ratioWall[1]).c_str(),
                  Spread(ratioWall[2]).c_str(), Spread(ratioCpu[1]).c_str(),
                  Spread(ratioCpu[2]).c_str());
    table += row;
  }
  std::printf("\n%s", table.c_str());
  std::printf("\nRows: the mixed table (10 columns, primary key and %d index), %d rows to a "
              "transaction. LOB lines count LOBs of %zu bytes, one to a transaction; reads "
              "beyond the caches pass over %llu LOBs, hot reads over %llu. Rates are medians "
              "of %d rounds over the wall clock; ratios are the medians of the rounds' ratios "
              "with the lowest and highest in brackets, the CPU ones over processor time. "
              "Load %s at the end.\n",
              kIndexes, kRowsPerTxn, kLobBytes, static_cast<unsigned long long>(kColdLobs),
              static_cast<unsigned long long>(kLobs), rounds, LoadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 0;
  bool growth = false;
  std::string lines = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--one" && i + 1 < argc) return RunOne(argv[0], argv[i + 1]);
    if (arg == "--growth-one" && i + 2 < argc) return RunGrowthCase(argv[i + 1], argv[i + 2]);
    if (arg == "--growth") {
      growth = true;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--lines" && i + 1 < argc) {
      lines = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--lines REGEX] | --growth [--rounds N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (growth) return RunGrowth(SelfPath(), rounds > 0 ? rounds : kDefaultGrowthRounds);
  return RunRounds(SelfPath(), rounds > 0 ? rounds : kDefaultRounds, std::regex(lines));
}
