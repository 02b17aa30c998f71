// A process killed on a shared store never stops the others. Eight
// processes open one shared store and write units of one to three rows
// (some with LOBs), committing most and aborting some; one of them is
// killed with SIGKILL at a moment no one chooses: while it works (inside
// the library or not), while it sits idle with its instance, session and
// statement open, while it opens the store, or while it ends it. No thread
// of any process is held still for the kill. The seven others never wait
// more than 10 s for a request and go on committing without ending their
// instances: where the kill broke the store, they open it again under
// recovery on their own, and a unit that was open then fails at its next
// request. Afterwards every row of a committed unit is there with its LOB,
// no row of a unit that never committed is, and the checker finds the
// store whole.
//
// KYO_SHARED_KILLS sets the rounds of each kind of kill (default 1),
// KYO_CRASH_SEED the random seed; scripts/shared-kill-loop.sh runs the long
// form.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "mds/storage/region_memory.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProcesses = 8;
constexpr int kUnitsKept = 8192;  // a writer's units in one round
constexpr uint32_t kIdsPerWriter = 1'000'000;
constexpr auto kLongestWait = std::chrono::seconds(10);
const CheckOpen kShared{"shr", ""};

enum class Kill : uint8_t { kBusy, kIdle, kOpening, kEnding };
constexpr const char* kKillNames[] = {"busy", "idle", "opening", "ending"};

// A unit of work as its writer saw it end.
enum UnitState : uint8_t {
  kOpen,        // rows being written, no commit asked: none may be stored
  kCommitting,  // commit asked, no answer: its rows are all stored or none
  kCommitted,   // every row is stored
  kUndone,      // aborted, or a request failed before the commit: none stored
};

struct Unit {
  int32_t firstId;
  uint8_t rows;
  std::atomic<uint8_t> state;
};

// What a writer shares with the parent. Times are microseconds of the
// steady clock.
struct WriterBoard {
  std::atomic<uint64_t> commits;
  std::atomic<uint64_t> failures;
  std::atomic<int64_t> requestSince;  // 0 while no request runs
  std::atomic<int64_t> longestRequest;
  std::atomic<int32_t> units;
  std::atomic<bool> idle;  // the idle victim has opened and waits
  Unit unit[kUnitsKept];
};

struct Board {
  std::atomic<bool> stop;
  std::atomic<bool> victimGo;  // the opening and ending victims start
  std::array<WriterBoard, kProcesses> writers;
};

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// Times each request of a writer, for the parent's watch over stalls.
template <typename Fn>
auto Timed(WriterBoard& w, Fn fn) {
  const int64_t start = NowMicros();
  w.requestSince.store(start);
  auto result = fn();
  const int64_t took = NowMicros() - start;
  w.requestSince.store(0);
  if (took > w.longestRequest.load()) w.longestRequest.store(took);
  return result;
}

DocRow RowOf(int32_t id) {
  DocRow row{.id = id, .name = "r" + std::to_string(id)};
  if (id % 3 == 0) {
    row.lobNull = false;
    row.lobLength = 1 + static_cast<uint32_t>(id) % 70'000;
    row.lobSeed = static_cast<uint8_t>(id % 251);
  }
  return row;
}

// Units of work until told to stop. A request that fails ends its unit
// with an abort and the next unit begins: the store is never ended and
// opened again by hand.
void WriteUnits(DocStore& store, WriterBoard& w, int32_t& nextId, std::mt19937& rng,
                const std::atomic<bool>& stop) {
  while (!stop.load() && w.units.load() < kUnitsKept) {
    Unit& unit = w.unit[w.units.load()];
    unit.firstId = nextId;
    unit.rows = static_cast<uint8_t>(1 + rng() % 3);
    unit.state.store(kOpen);
    w.units.fetch_add(1);
    nextId += unit.rows;
    bool ok = Timed(w, [&] { return store.Begin(); }) < 2;
    for (int r = 0; ok && r < unit.rows; ++r) {
      ok = Timed(w, [&] { return store.Insert(RowOf(unit.firstId + r)); }) == 0;
    }
    if (ok && rng() % 8 != 0) {
      unit.state.store(kCommitting);
      if (Timed(w, [&] { return store.Commit(); }) == 0) {
        unit.state.store(kCommitted);
        w.commits.fetch_add(1);
        continue;
      }
      w.failures.fetch_add(1);
      Timed(w, [&] { return store.Abort(); });
      continue;
    }
    if (!ok) w.failures.fetch_add(1);
    Timed(w, [&] { return store.Abort(); });
    unit.state.store(kUndone);
  }
}

// One process: opens the store, writes (or, as the idle victim, sits),
// and ends the store when told. 0, or what failed.
int Writer(const std::string& location, int index, Kill kill, bool victim, uint32_t seed,
           int32_t firstId, Board* board) {
  WriterBoard& w = board->writers[index];
  std::mt19937 rng(seed);
  int32_t nextId = firstId;
  DocStore store;
  if (victim && kill == Kill::kOpening) {
    while (!board->victimGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto open = [&] { return store.Open(location, kShared); };
  if (!Timed(w, open).empty()) return 3;
  if (victim && kill == Kill::kIdle) {
    w.idle.store(true);
    for (;;) pause();
  }
  if (victim && kill == Kill::kEnding) {
    WriteUnits(store, w, nextId, rng, board->victimGo);
  } else {
    WriteUnits(store, w, nextId, rng, board->stop);
  }
  return Timed(w, [&] { return store.Close(); }).empty() ? 0 : 5;
}

uint32_t EnvNumber(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                       : otherwise;
}

// What a round found.
struct RoundFigures {
  int64_t longestWait = 0;  // microseconds, any request of a survivor
  uint64_t committedRows = 0;
  uint64_t checkedRows = 0;
};

class SharedKillRound {
 public:
  SharedKillRound(const std::string& location, Board* board, std::mt19937& rng)
      : location_(location), board_(board), rng_(rng) {}

  // The longest request of a survivor that has not ended yet, or of one
  // that runs now.
  int64_t LongestWait(int victim) const {
    int64_t longest = 0;
    const int64_t now = NowMicros();
    for (int i = 0; i < kProcesses; ++i) {
      if (i == victim) continue;
      const WriterBoard& w = board_->writers[i];
      longest = std::max(longest, w.longestRequest.load());
      if (const int64_t since = w.requestSince.load(); since != 0) {
        longest = std::max(longest, now - since);
      }
    }
    return longest;
  }

  // Waits until every survivor has committed `more` units past `from`;
  // false when `limit` passes first or a survivor waits too long.
  bool Progress(const std::array<uint64_t, kProcesses>& from, int victim, uint64_t more,
                std::chrono::seconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (LongestWait(victim) > std::chrono::microseconds(kLongestWait).count()) return false;
      bool all = true;
      for (int i = 0; i < kProcesses; ++i) {
        if (i != victim && board_->writers[i].commits.load() < from[i] + more) all = false;
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::array<uint64_t, kProcesses> Commits() const {
    std::array<uint64_t, kProcesses> commits{};
    for (int i = 0; i < kProcesses; ++i) commits[i] = board_->writers[i].commits.load();
    return commits;
  }

  void Run(uint32_t round, Kill kill, RoundFigures& figures) {
    new (board_) Board{};
    const int victim = static_cast<int>(rng_() % kProcesses);
    std::array<pid_t, kProcesses> pids{};
    // The opening victim is made with the others and opens when told.
    for (int i = 0; i < kProcesses; ++i) {
      const uint32_t seed = static_cast<uint32_t>(rng_());
      // Ids of its own in each round: a row of an earlier round is never
      // written again.
      const int32_t firstId = static_cast<int32_t>((round * kProcesses + i) * kIdsPerWriter);
      pids[i] = fork();
      if (pids[i] == 0) {
        _exit(Writer(location_, i, kill, i == victim, seed, firstId, board_));
      }
    }
    const std::array<uint64_t, kProcesses> none{};
    EXPECT_TRUE(Progress(none, kill == Kill::kOpening || kill == Kill::kIdle ? victim : -1, 2,
                         std::chrono::seconds(120)))
        << "the writers did not all get going";

    // The kill, at a moment nobody holds still for.
    const auto delay = std::chrono::microseconds(rng_() % 300'000);
    switch (kill) {
      case Kill::kBusy:
        std::this_thread::sleep_for(delay);
        break;
      case Kill::kIdle: {
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!board_->writers[victim].idle.load() && Clock::now() < limit) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(board_->writers[victim].idle.load()) << "the idle victim never opened";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
      }
      case Kill::kOpening:
      case Kill::kEnding:
        board_->victimGo.store(true);
        std::this_thread::sleep_for(delay);
        break;
    }
    ::kill(pids[victim], SIGKILL);
    waitpid(pids[victim], nullptr, 0);

    const bool progress = Progress(Commits(), victim, 3, std::chrono::seconds(60));
    EXPECT_TRUE(progress) << "a writer waited or stood still after writer " << victim
                          << " was killed";
    board_->stop.store(true);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kProcesses; ++i) {
      if (i == victim) continue;
      int status = -1;
      while (waitpid(pids[i], &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pids[i], SIGKILL);
          waitpid(pids[i], &status, 0);
          ADD_FAILURE() << "writer " << i << " hung at its end";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "writer " << i << " ended with " << status;
    }
    const int64_t longest = LongestWait(victim);
    EXPECT_LE(longest, std::chrono::microseconds(kLongestWait).count())
        << "a survivor waited " << longest / 1000 << " ms for one request";
    figures.longestWait = std::max(figures.longestWait, longest);
    CheckRows(figures);
  }

 private:
  // Every row of a committed unit is there with its LOB; none of a unit
  // that never asked to commit, or that was undone.
  void CheckRows(RoundFigures& figures) {
    const StoreCheck check = CheckStore(location_, kShared);
    EXPECT_TRUE(check.ok()) << check.Summary();
    DocStore reader;
    ASSERT_EQ(reader.Open(location_, kShared), "");
    std::string error;
    const std::map<int32_t, StoredDoc> rows = reader.ReadAll(&error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(reader.Close(), "");
    for (int i = 0; i < kProcesses; ++i) {
      const WriterBoard& w = board_->writers[i];
      const int units = std::min(w.units.load(), kUnitsKept);
      for (int u = 0; u < units; ++u) {
        const Unit& unit = w.unit[u];
        const uint8_t state = unit.state.load();
        int present = 0;
        for (int r = 0; r < unit.rows; ++r) {
          const auto found = rows.find(unit.firstId + r);
          if (found == rows.end()) continue;
          ++present;
          const DocRow want = RowOf(unit.firstId + r);
          EXPECT_EQ(found->second.name, want.name) << unit.firstId + r;
          EXPECT_EQ(found->second.lobNull, want.lobNull) << unit.firstId + r;
          if (!want.lobNull) {
            EXPECT_TRUE(found->second.lob == DocLob(want.lobLength, want.lobSeed))
                << "the LOB of row " << unit.firstId + r;
          }
        }
        figures.checkedRows += unit.rows;
        if (state == kCommitted) {
          figures.committedRows += unit.rows;
          EXPECT_EQ(present, unit.rows) << "writer " << i << " unit at " << unit.firstId;
        } else if (state == kCommitting) {
          EXPECT_TRUE(present == 0 || present == unit.rows)
              << "writer " << i << " unit at " << unit.firstId << " half stored";
        } else {
          EXPECT_EQ(present, 0) << "writer " << i << " uncommitted unit at " << unit.firstId;
        }
      }
    }
  }

  const std::string& location_;
  Board* board_;
  std::mt19937& rng_;
};

TEST(SharedKill, SevenGoOnCommittingWhenOneOfEightIsKilledAnywhere) {
  const uint32_t rounds = EnvNumber("KYO_SHARED_KILLS", 1);
  const uint32_t seed = EnvNumber("KYO_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("KYO_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::time_t began = std::time(nullptr);
  ScratchLocation location;
  const long regions = storage::RegionKeyBase(location.path().c_str());
  ASSERT_EQ(DocStore::Create(location.path(), kShared), "");

  auto* board = static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(board, MAP_FAILED);
  SharedKillRound runner(location.path(), board, rng);
  RoundFigures figures;
  uint32_t ran = 0;
  for (uint32_t round = 1; round <= rounds && !::testing::Test::HasFailure(); ++round) {
    for (const Kill kill : {Kill::kBusy, Kill::kIdle, Kill::kOpening, Kill::kEnding}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", victim " +
                   kKillNames[static_cast<int>(kill)]);
      runner.Run(round * 4 + static_cast<uint32_t>(kill), kill, figures);
      ++ran;
      if (::testing::Test::HasFailure()) break;
    }
  }
  // The last process to end the store took its regions with it.
  EXPECT_TRUE(storage::RegionSegments(regions, began).empty());
  std::printf("shared kill: %u rounds, longest wait of a survivor %lld ms, %llu committed rows "
              "of %llu rows checked\n",
              ran, static_cast<long long>(figures.longestWait / 1000),
              static_cast<unsigned long long>(figures.committedRows),
              static_cast<unsigned long long>(figures.checkedRows));
  munmap(board, sizeof(Board));
}

}  // namespace
}  // namespace mds::testing
