#include "bench/growth.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/mixed_table.h"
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
// (the side answers how much of them holds log), SQLite's log is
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
  uint64_t read = 0;
  const Clocks scan;
  while (read < kScanRows) {
    const uint64_t seen = side.Scan();
    if (seen != rows) {
      std::fprintf(stderr, "bench: a scan of %llu rows saw %llu\n",
                   static_cast<unsigned long long>(rows), static_cast<unsigned long long>(seen));
      std::abort();
    }
    read += seen;
  }
  f.scanRate = static_cast<double>(read) / scan.WallSince();
  f.scanCpuRate = static_cast<double>(read) / scan.CpuSince();
  side.Checkpoint();
  AddFileSizes(side, &f);
  return f;
}

double Mb(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int RunGrowth() {
  std::printf("| rows | side | insert rows/s | insert rows/CPU-s | scan rows/s | scan rows/CPU-s "
              "| data files MB | log MB | store/SQLite insert, CPU | store/SQLite scan, CPU "
              "| store/SQLite data files |\n"
              "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (uint64_t rows : kSizes) {
    Figures store;
    Figures sqlite;
    {
      MixedTable table(kIndexes);
      StoreSide side(table, /*deflated=*/false, Sync::kSynced);
      store = Measure(side, rows);
    }
    {
      SqlitePeer side(kIndexes, Sync::kSynced);
      sqlite = Measure(side, rows);
    }
    for (const auto& [name, f] : {std::pair{"store", store}, std::pair{"SQLite", sqlite}}) {
      std::printf("| %llu | %s | %.0f | %.0f | %.0f | %.0f | %.1f | %.1f |", 
                  static_cast<unsigned long long>(rows), name, f.insertRate, f.insertCpuRate,
                  f.scanRate, f.scanCpuRate, Mb(f.dataBytes), Mb(f.logBytes));
      if (std::string_view(name) == "store") {
        std::printf(" %.2f | %.2f | %.2f |\n", store.insertCpuRate / sqlite.insertCpuRate,
                    store.scanCpuRate / sqlite.scanCpuRate,
                    static_cast<double>(store.dataBytes) / static_cast<double>(sqlite.dataBytes));
      } else {
        std::printf(" | | |\n");
      }
    }
    std::fflush(stdout);
  }
  std::printf("\nThe mixed table, plain rows, its primary key and %d index; %d rows to a "
              "synced transaction; scans read every row of every column. Sizes after a "
              "checkpoint of each side.\n",
              kIndexes, kRowsPerTxn);
  return 0;
}

}  // namespace kyo::bench
