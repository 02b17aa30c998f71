// A process killed on a shared store does not stop the others. Eight
// processes write to one shared store in units of work; one of them is
// killed with SIGKILL in the middle of a unit, its rows inserted and not
// committed. The seven others go on committing: the failure check releases
// the dead process's locks and aborts its unit, and an instance opened
// meanwhile joins them without recovering the store. Where the check finds
// the store must be recovered, they end their instances and open them
// again, and the first opener alone on the location recovers it. Nobody
// hangs, and when they have all ended the store passes the checker.
//
// KYO_SHARED_KILLS sets the number of rounds (default 3), KYO_CRASH_SEED
// the random seed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "mds/testing/doc_store.h"
#include "mds/testing/lock_waits.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

constexpr int kProcesses = 8;
constexpr uint32_t kIdsPerWriter = 1'000'000;
const CheckOpen kShared{"shr", ""};

// What the writers and the parent share: each writer's count of
// committed units, how often it had to open its instance again, the word
// that tells them all to end, and the writer asked to stop in the middle
// of a unit (-1: none) with its answer that it has.
struct Board {
  std::array<std::atomic<uint64_t>, kProcesses> commits;
  std::array<std::atomic<uint32_t>, kProcesses> reopens;
  std::atomic<bool> stop;
  std::atomic<int> park;
  std::atomic<bool> parked;
};

// The writer asked to stop stays in its unit, its rows written and not
// committed, outside the library (its lock watcher held between rounds
// too), until it is killed.
void ParkWhenAsked(int index, Board* board) {
  if (board->park.load() != index) return;
  ParkLockWatch();
  board->parked.store(true);
  for (;;) pause();
}

// A writer: units of one to three inserts of rows of its own, committed or
// aborted, until told to stop. A unit that fails is aborted and made again;
// failures in a row mean the store must be opened again (a broken
// environment refuses everything until its instances have ended).
int Writer(const std::string& location, int index, int32_t firstId, uint32_t seed, Board* board) {
  std::mt19937 rng(seed);
  DocStore store;
  auto open = [&] {
    for (int attempt = 0; attempt < 600; ++attempt) {
      if (store.Open(location, kShared).empty()) return true;
      store.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  if (!open()) return 3;
  int32_t next = firstId;
  int failures = 0;
  while (!board->stop.load()) {
    bool ok = store.Begin() < 2;
    const int rows = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; ok && r < rows; ++r) {
      ok = store.Insert({.id = next++, .name = "w" + std::to_string(index)}) == 0;
      if (ok) ParkWhenAsked(index, board);
    }
    if (ok && rng() % 8 == 0) {
      ok = store.Abort() < 2;
    } else if (ok) {
      ok = store.Commit() == 0;
      if (ok) board->commits[index].fetch_add(1);
    }
    if (ok) {
      failures = 0;
      continue;
    }
    store.Abort();
    if (++failures >= 3) {
      store.Close();
      board->reopens[index].fetch_add(1);
      if (!open()) return 4;
      failures = 0;
    }
  }
  return store.Close().empty() ? 0 : 5;
}

uint32_t EnvNumber(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                       : otherwise;
}

// Waits until every writer but `dead` has committed `more` units past
// `from`; false when `limit` passes first.
bool AllProgress(const Board& board, const std::array<uint64_t, kProcesses>& from, int dead,
                 uint64_t more, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    bool all = true;
    for (int i = 0; i < kProcesses; ++i) {
      if (i != dead && board.commits[i].load() < from[i] + more) all = false;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The victim is killed while it stands outside the library: one killed
// while it holds a mutex of the shared regions (inside a library call)
// stops every process that needs that mutex, as the library's mutexes
// between processes do not survive their holder (see README).
TEST(SharedKill, TheOthersGoOnCommittingAfterOneOfEightIsKilledMidUnit) {
  const uint32_t rounds = EnvNumber("KYO_SHARED_KILLS", 3);
  const uint32_t seed = EnvNumber("KYO_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("KYO_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  ScratchLocation location;
  ASSERT_EQ(DocStore::Create(location.path(), kShared), "");

  auto* board = static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(board, MAP_FAILED);
  uint32_t reopened = 0;
  for (uint32_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    new (board) Board{};
    board->park.store(-1);
    std::array<pid_t, kProcesses> pids{};
    for (int i = 0; i < kProcesses; ++i) {
      const uint32_t writerSeed = static_cast<uint32_t>(rng());
      pids[i] = fork();
      // Ids of its own in each round: a row of an earlier round is never
      // inserted again.
      const int32_t firstId = static_cast<int32_t>((round * kProcesses + i) * kIdsPerWriter);
      if (pids[i] == 0) _exit(Writer(location.path(), i, firstId, writerSeed, board));
    }
    // Everyone at work first.
    const std::array<uint64_t, kProcesses> none{};
    const bool started = AllProgress(*board, none, -1, 2, std::chrono::seconds(120));
    EXPECT_TRUE(started) << "the writers did not all get going";

    const int victim = static_cast<int>(rng() % kProcesses);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
    board->park.store(victim);
    const auto parkLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!board->parked.load() && std::chrono::steady_clock::now() < parkLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(board->parked.load()) << "writer " << victim << " did not stop in a unit";
    kill(pids[victim], SIGKILL);
    waitpid(pids[victim], nullptr, 0);
    std::array<uint64_t, kProcesses> atKill{};
    for (int i = 0; i < kProcesses; ++i) atKill[i] = board->commits[i].load();
    const bool progress = started && AllProgress(*board, atKill, victim, 3, std::chrono::seconds(180));
    EXPECT_TRUE(progress) << "a writer made no progress after writer " << victim << " was killed";
    if (!progress && std::getenv("KYO_STACKS") != nullptr) {
      for (int i = 0; i < kProcesses; ++i) {
        if (i == victim || board->commits[i].load() >= atKill[i] + 3) continue;
        const std::string cmd = "gdb -p " + std::to_string(pids[i]) +
                                " -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^#|^Thread' >&2";
        std::fprintf(stderr, "--- writer %d (%d commits, %u reopens)\n", i,
                     static_cast<int>(board->commits[i].load()), board->reopens[i].load());
        (void)std::system(cmd.c_str());
      }
    }

    board->stop.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; i < kProcesses; ++i) {
      if (i == victim) continue;
      int status = -1;
      while (waitpid(pids[i], &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pids[i], SIGKILL);
          waitpid(pids[i], &status, 0);
          ADD_FAILURE() << "writer " << i << " hung at its end";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "writer " << i << " ended with " << status;
      reopened += board->reopens[i].load();
    }
    const StoreCheck check = CheckStore(location.path(), kShared);
    EXPECT_TRUE(check.ok()) << check.Summary();
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("shared kill: %u rounds, instances opened again after a broken environment %u\n",
              rounds, reopened);
  munmap(board, sizeof(Board));
}

}  // namespace
}  // namespace mds::testing
