// A process killed on a shared store does not stop the others. Eight
// processes write to one shared store in units of work; one of them is
// killed with SIGKILL in the middle of its work. The seven others go on
// committing: the failure check releases the dead process's locks and
// aborts its unit, or, when it died inside the library, their requests are
// refused at once and they end their instances and open them again, which
// recovers the store. Nobody hangs, and when they have all ended the store
// passes the checker.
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
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

constexpr int kProcesses = 8;
const CheckOpen kShared{"shr", ""};

// What the writers and the parent share: each writer's count of
// committed units, how often it had to open its instance again, and the
// word that tells them all to end.
struct Board {
  std::array<std::atomic<uint64_t>, kProcesses> commits;
  std::array<std::atomic<uint32_t>, kProcesses> reopens;
  std::atomic<bool> stop;
};

// A writer: units of one to three inserts of rows of its own, committed or
// aborted, until told to stop. A unit that fails is aborted and made again;
// failures in a row mean the store must be opened again (a broken
// environment refuses everything until its instances have ended).
int Writer(const std::string& location, int index, uint32_t seed, Board* board) {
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
  int32_t next = (index + 1) * 10'000'000;
  int failures = 0;
  while (!board->stop.load()) {
    bool ok = store.Begin() < 2;
    const int rows = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; ok && r < rows; ++r) {
      ok = store.Insert({.id = next++, .name = "w" + std::to_string(index)}) == 0;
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

// Disabled: waits for a dead process's locks to be released while the
// others run. Berkeley DB 5.3's failure check cannot do that for this
// store: every instance holds its slot lock in write mode through a locker
// outside any transaction, which the check answers with DB_RUNRECOVERY,
// and on some dead transactional lockers it loops for ever. Run it by
// hand with --gtest_also_run_disabled_tests.
TEST(SharedKill, DISABLED_TheOthersGoOnCommittingAfterOneOfEightIsKilled) {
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
    std::array<pid_t, kProcesses> pids{};
    for (int i = 0; i < kProcesses; ++i) {
      const uint32_t writerSeed = static_cast<uint32_t>(rng());
      pids[i] = fork();
      if (pids[i] == 0) _exit(Writer(location.path(), i, writerSeed, board));
    }
    // Everyone at work first.
    const std::array<uint64_t, kProcesses> none{};
    const bool started = AllProgress(*board, none, -1, 2, std::chrono::seconds(120));
    EXPECT_TRUE(started) << "the writers did not all get going";

    const int victim = static_cast<int>(rng() % kProcesses);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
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
