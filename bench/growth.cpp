#include "bench/growth.h"

#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bdb_peer.h"
#include "bench/mixed_table.h"
#include "bench/rounds.h"
#include "bench/sqlite_peer.h"
#include "bench/store_cases.h"
#include "bench/store_side.h"

namespace kyo::bench {
namespace {

constexpr int kIndexes = 1;
constexpr uint64_t kSizes[] = {10000, 100000, 1000000};
// Scans run until about this many rows were read, so that the small
// tables are timed over more than one pass.
constexpr uint64_t kScanRows = 2000000;
// The sides in the order of the table; the store first.
constexpr const char* kSides[] = {"Store", "Bdb", "Sqlite"};
constexpr int kSideCount = 3;

struct Clocks {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = ProcessCpuSeconds();

  static double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  double WallSince() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  double CpuSince() const { return ProcessCpuSeconds() - cpu; }
};

struct Figures {
  double insertRate = 0;     // rows per second, wall clock
  double insertCpuRate = 0;  // rows per processor second
  double scanRate = 0;
  double scanCpuRate = 0;
  uint64_t dataBytes = 0;
  uint64_t logBytes = 0;
};

// Berkeley DB's log files are log.NNNNNNNNNN, made at their full size
// (the store's side answers how much of them holds log), SQLite's log is
// <db>-wal; region files (__db.NNN) and SQLite's shared-memory index
// (-shm) are the libraries' working memory, not stored data.
template <typename Side>
void AddFileSizes(const Side& side, Figures* f) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(side.location())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const uint64_t size = entry.file_size();
    if (name.ends_with("-wal")) {
      f->logBytes += size;
    } else if (!name.starts_with("log.") && !name.starts_with("__db.") && !name.ends_with("-shm")) {
      f->dataBytes += size;
    }
  }
  if constexpr (requires { side.LogBytes(); }) f->logBytes += side.LogBytes();
}

template <typename Side>
Figures Measure(Side& side, uint64_t rows) {
  Figures f;
  const Clocks insert;
  side.Insert(1, rows, kRowsPerTxn);
  f.insertRate = static_cast<double>(rows) / insert.WallSince();
  f.insertCpuRate = static_cast<double>(rows) / insert.CpuSince();
  side.Checkpoint();
  uint64_t read = 0;
  const Clocks scan;
  while (read < kScanRows) {
    const uint64_t seen = side.Scan();
    if (seen != rows) {
      std::fprintf(stderr, "bench: a scan of %" PRIu64 " rows saw %" PRIu64 "\n", rows, seen);
      std::abort();
    }
    read += seen;
  }
  f.scanRate = static_cast<double>(read) / scan.WallSince();
  f.scanCpuRate = static_cast<double>(read) / scan.CpuSince();
  AddFileSizes(side, &f);
  return f;
}

Figures ParseFigures(const std::string& text) {
  Figures f;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %" SCNu64 " %" SCNu64, &f.insertRate,
                  &f.insertCpuRate, &f.scanRate, &f.scanCpuRate, &f.dataBytes,
                  &f.logBytes) != 6) {
    std::fprintf(stderr, "kyo_headline: a growth case answered \"%s\"\n", text.c_str());
    std::exit(1);
  }
  return f;
}

double Mb(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The rounds' ratios of the store's figure to side k's.
template <typename Of>
std::vector<double> Ratios(const std::vector<Figures> (&bySide)[kSideCount], int k, Of of) {
  std::vector<double> r;
  for (std::size_t i = 0; i < bySide[0].size(); ++i) {
    r.push_back(of(bySide[0][i]) / of(bySide[k][i]));
  }
  return r;
}

template <typename Of>
double MedianOf(const std::vector<Figures>& rounds, Of of) {
  std::vector<double> v;
  for (const Figures& f : rounds) v.push_back(of(f));
  return Median(v);
}

}  // namespace

int RunGrowthCase(const char* side, const char* rows) {
  const uint64_t n = std::strtoull(rows, nullptr, 10);
  const std::string_view name(side);
  Figures f;
  MixedTable table(kIndexes);
  if (name == "Store") {
    StoreSide s(table, /*deflated=*/false, Sync::kSynced);
    f = Measure(s, n);
  } else if (name == "Bdb") {
    BdbPeer s(table, kIndexes, /*deflated=*/false, Sync::kSynced);
    f = Measure(s, n);
  } else if (name == "Sqlite") {
    SqlitePeer s(kIndexes, Sync::kSynced);
    f = Measure(s, n);
  } else {
    std::fprintf(stderr, "kyo_headline: no side %s\n", side);
    return 2;
  }
  std::printf("%.6g %.6g %.6g %.6g %" PRIu64 " %" PRIu64 "\n", f.insertRate, f.insertCpuRate,
              f.scanRate, f.scanCpuRate, f.dataBytes, f.logBytes);
  return 0;
}

int RunGrowth(const std::string& self, int rounds) {
  std::printf("%d rounds per size, every side in a process of its own; load %s at the start\n",
              rounds, LoadAverage().c_str());
  std::string table =
      "| rows | store/BDB insert, CPU | store/SQLite insert, CPU | store/BDB scan, CPU | "
      "store/SQLite scan, CPU | scan ns a row, CPU: store, BDB, SQLite | data files MB: store, "
      "BDB, SQLite | store log MB |\n"
      "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  auto insertCpu = [](const Figures& f) { return f.insertCpuRate; };
  auto scanCpu = [](const Figures& f) { return f.scanCpuRate; };
  auto scanWall = [](const Figures& f) { return f.scanRate; };
  auto scanNs = [](const Figures& f) { return 1e9 / f.scanCpuRate; };
  auto dataMb = [](const Figures& f) { return Mb(f.dataBytes); };
  for (uint64_t rows : kSizes) {
    std::vector<Figures> bySide[kSideCount];
    for (int r = 0; r < rounds; ++r) {
      for (int i = 0; i < kSideCount; ++i) {
        const int k = (i + r) % kSideCount;
        bySide[k].push_back(
            ParseFigures(RunSelf(self, {"--growth-one", kSides[k], std::to_string(rows)})));
      }
      std::printf("%" PRIu64 " rows, round %d:", rows, r + 1);
      for (int k = 1; k < kSideCount; ++k) {
        std::printf(" store/%s insert CPU %.2f, scan %.2f (CPU %.2f);", k == 1 ? "BDB" : "SQLite",
                    Ratios(bySide, k, insertCpu).back(), Ratios(bySide, k, scanWall).back(),
                    Ratios(bySide, k, scanCpu).back());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    char row[512];
    std::snprintf(row, sizeof row,
                  "| %" PRIu64 " | %s | %s | %s | %s | %.0f, %.0f, %.0f | %.1f, %.1f, %.1f "
                  "| %.1f |\n",
                  rows, Spread(Ratios(bySide, 1, insertCpu)).c_str(),
                  Spread(Ratios(bySide, 2, insertCpu)).c_str(),
                  Spread(Ratios(bySide, 1, scanCpu)).c_str(),
                  Spread(Ratios(bySide, 2, scanCpu)).c_str(), MedianOf(bySide[0], scanNs),
                  MedianOf(bySide[1], scanNs), MedianOf(bySide[2], scanNs),
                  MedianOf(bySide[0], dataMb), MedianOf(bySide[1], dataMb),
                  MedianOf(bySide[2], dataMb),
                  MedianOf(bySide[0], [](const Figures& f) { return Mb(f.logBytes); }));
    table += row;
  }
  std::printf("\n%s", table.c_str());
  std::printf("\nThe mixed table, plain rows, its primary key and %d index; %d rows to a synced "
              "transaction; each side's cache written out after its inserts; scans read every "
              "row of every column, until %" PRIu64 " rows were read. Ratios are the medians of "
              "%d rounds' ratios in processor time, the lowest and highest in brackets; ns and "
              "MB are medians. Load %s at the end.\n",
              kIndexes, kRowsPerTxn, kScanRows, rounds, LoadAverage().c_str());
  return 0;
}

}  // namespace kyo::bench
