// A process that dies holding locks on a shared environment: the living
// find it dead by its mark, the store is opened again under recovery on
// its own, which frees whatever it held, and the living go on in it, their
// requests that met the break refused at once. Never a hang: each case
// runs in a child that is killed when it outlasts its deadline.
#include "mds/storage/failure_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "mds/storage/env_book.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/lock_waits.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// How the dead process held the lock.
enum class Holder : uint8_t { kPlainLocker, kLifeLocker, kTransaction };

struct HeldLock {
  const char* what;
  Holder holder;
  uint32_t mode;
};

SPC_LOCKNAME NameOf(uint8_t seed) {
  SPC_LOCKNAME name{};
  name.length = SPC_LOCK_NAME_MAX;
  for (uint8_t& b : name.bytes) b = seed++;
  return name;
}

// The victim: joins the store, takes the lock as `held` says, tells its
// parent, and waits to be killed outside the library.
int HoldAndWait(const std::shared_ptr<ScratchLocation>& location, const HeldLock& held,
                const std::function<void()>& ready) {
  ScratchInstance inst(location, {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  if (inst.Open(&fb) != MDS_RET_OK) return 10;
  SPC_LOCKNAME name = NameOf(7);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = held.mode;
  SPC_TXN txn{};
  switch (held.holder) {
    case Holder::kPlainLocker:
      if (Ssm_LockerIdGet(inst.ctl(), &req.locker, &fb) != MDS_RET_OK) return 11;
      break;
    case Holder::kLifeLocker:
      if (Ssm_LifeLockerGet(inst.ctl(), &req.locker, &fb) != MDS_RET_OK) return 11;
      break;
    case Holder::kTransaction:
      if (Ssm_TxnBegin(inst.ctl(), &txn, &fb, 0) != MDS_RET_OK) return 11;
      req.locker = txn.txnId;
      break;
  }
  if (Ssm_LockGet(inst.ctl(), &req, &fb, SSM_LOCK_NOWAIT) != MDS_RET_OK) return 12;
  ParkLockWatch();
  ready();
  for (;;) pause();
}

// 1 when another instance gets the lock in write mode after the store was
// broken, opened again under recovery on its own and taken over by the
// survivor, a request that met the break refused at once; 0 when it got
// the lock without a break; other values for what went wrong.
int SurviveTheKill(const HeldLock& held) {
  ScratchInstance survivor{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  if (survivor.Open(&fb) != MDS_RET_OK) return 20;
  const uint32_t generation = GenerationOfInstance(survivor.ctl()->storage);
  const auto location = survivor.sharedLocation();
  const KilledChild victim = RunInChildKilledAfterReady(
      [&](const std::function<void()>& ready) { return HoldAndWait(location, held, ready); },
      std::chrono::milliseconds(100), std::chrono::milliseconds(20'000));
  if (!victim.killed) return 21 + victim.exitStatus;

  SPC_LOCKNAME name = NameOf(7);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = SPC_LOCK_WRITE;
  if (Ssm_LockerIdGet(survivor.ctl(), &req.locker, &fb) != MDS_RET_OK) return 22;
  bool broke = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    // The locker went with the broken environment: one of the new, once
    // the store is open again.
    if (req.locker == 0 && Ssm_LockerIdGet(survivor.ctl(), &req.locker, &fb) != MDS_RET_OK) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    MDS_FEEDBACK answer = NewFeedback();
    const auto asked = std::chrono::steady_clock::now();
    const int32_t rc = Ssm_LockGet(survivor.ctl(), &req, &answer, SSM_LOCK_NOWAIT);
    if (rc == MDS_RET_OK) {
      Ssm_LockPut(survivor.ctl(), &req, &fb, 0);
      Ssm_LockerIdFree(survivor.ctl(), req.locker, &fb);
      // On a loaded machine the store may be opened again before the
      // survivor's first request: its new generation tells the break then.
      broke |= GenerationOfInstance(survivor.ctl()->storage) != generation;
      return broke ? 1 : 0;
    }
    if (answer.ICode == DB_RUNRECOVERY) {
      if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(1)) return 23;
      broke = true;
      Ssm_LockerIdFree(survivor.ctl(), req.locker, &fb);
      req.locker = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 24;
}

TEST(FailureCheck, ADeadProcessesLocksComeFreeOnceTheStoreIsRecoveredUnderTheLiving) {
  const HeldLock cases[] = {
      {"read lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_READ},
      {"intention lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_IREAD},
      // The slot lock's kind.
      {"write lock of a life-long locker", Holder::kLifeLocker, SPC_LOCK_WRITE},
      {"write lock of a transaction", Holder::kTransaction, SPC_LOCK_WRITE},
      {"read lock of a transaction", Holder::kTransaction, SPC_LOCK_READ},
      // A session's container and table locks.
      {"intention lock of a transaction", Holder::kTransaction, SPC_LOCK_IREAD},
      {"write lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_WRITE},
  };
  for (const HeldLock& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> status =
        RunChildren(1, [&](int) { return SurviveTheKill(c); }, std::chrono::seconds(60));
    EXPECT_EQ(status[0], 1) << "-1: the survivor hung";
  }
}

// An instance that opens the store after a process died on it, while
// another instance is at work, gets in: the survivor found the death, its
// environment was opened again under recovery on its own, and its unit
// from before fails at its next request while a new one commits. 1 then;
// other values for what went wrong.
int JoinAfterTheKill(const HeldLock& held) {
  ScratchInstance survivor{{.kind = ScratchKind::kShared}};
  const auto location = survivor.sharedLocation();
  // The opener is made first, with no thread but its own, and opens when
  // told, after the kill: no later fork meets the survivor's watcher
  // standing still.
  int go[2];
  if (pipe(go) != 0) return 30;
  const pid_t opener = fork();
  if (opener == 0) {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(3);
    ScratchInstance joiner(location, {.kind = ScratchKind::kShared, .create = false});
    MDS_FEEDBACK answer = NewFeedback();
    if (joiner.Open(&answer) != MDS_RET_OK) _exit(2);
    _exit(joiner.Close(&answer) == MDS_RET_OK ? 0 : 4);
  }
  MDS_FEEDBACK fb = NewFeedback();
  if (survivor.Open(&fb) != MDS_RET_OK) return 31;
  SPC_TXN unit{};
  if (Ssm_TxnBegin(survivor.ctl(), &unit, &fb, 0) != MDS_RET_OK) return 32;
  close(go[0]);
  const KilledChild victim = RunInChildKilledAfterReady(
      [&](const std::function<void()>& ready) { return HoldAndWait(location, held, ready); },
      std::chrono::milliseconds(100), std::chrono::milliseconds(20'000));
  if (!victim.killed) return 33 + victim.exitStatus;

  const char byte = 1;
  const bool told = write(go[1], &byte, 1) == 1;
  close(go[1]);
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(opener, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(opener, SIGKILL);
      waitpid(opener, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!told || !WIFEXITED(status)) return 40;
  if (WEXITSTATUS(status) != 0) return 40 + WEXITSTATUS(status);

  SPC_LOCKNAME name = NameOf(7);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = SPC_LOCK_WRITE;
  req.locker = unit.txnId;
  const int32_t got = Ssm_LockGet(survivor.ctl(), &req, &fb, SSM_LOCK_NOWAIT);
  if (got == MDS_RET_OK) return 52;
  if (Ssm_TxnEnd(survivor.ctl(), &unit, &fb, SSM_TXN_ABORT) != MDS_RET_OK) return 53;
  SPC_TXN next{};
  if (Ssm_TxnBegin(survivor.ctl(), &next, &fb, 0) != MDS_RET_OK) return 54;
  req.locker = next.txnId;
  if (Ssm_LockGet(survivor.ctl(), &req, &fb, SSM_LOCK_NOWAIT) != MDS_RET_OK) return 55;
  return Ssm_TxnEnd(survivor.ctl(), &next, &fb, 0) == MDS_RET_OK ? 1 : 56;
}

TEST(FailureCheck, AnOpenAfterAKillLeavesTheLivingAtWork) {
  const HeldLock cases[] = {
      {"write lock of a transaction", Holder::kTransaction, SPC_LOCK_WRITE},
      {"read lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_READ},
      {"write lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_WRITE},
  };
  for (const HeldLock& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> status =
        RunChildren(1, [&](int) { return JoinAfterTheKill(c); }, std::chrono::seconds(60));
    EXPECT_EQ(status[0], 1) << "-1: the survivor hung";
  }
}

// A request for the lock of a process whose death broke the store, made
// while the watcher has not yet opened the store again, waits for that
// open and is granted in the recovered store. 0 then; -1 (the child's
// deadline) when it hung.
int WaitThroughTheBreak() {
  ShortLockWaits shortWaits;
  ScratchInstance survivor{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  if (survivor.Open(&fb) != MDS_RET_OK) return 60;
  const auto location = survivor.sharedLocation();
  const HeldLock held{"write lock of a plain locker", Holder::kPlainLocker, SPC_LOCK_WRITE};
  // The watcher stands still until the request waits, then opens the
  // store again; the life watch finds the death meanwhile.
  HoldRevivesForTesting();
  const KilledChild victim = RunInChildKilledAfterReady(
      [&](const std::function<void()>& ready) { return HoldAndWait(location, held, ready); },
      std::chrono::milliseconds(100), std::chrono::milliseconds(20'000));
  if (!victim.killed) {
    ReleaseRevivesForTesting();
    return 61 + victim.exitStatus;
  }
  const auto found = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!EnvironmentBroken(EnvOfInstance(survivor.ctl())) &&
         std::chrono::steady_clock::now() < found) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!EnvironmentBroken(EnvOfInstance(survivor.ctl()))) {
    ReleaseRevivesForTesting();
    return 62;
  }
  std::atomic<int32_t> answer{-1};
  std::thread waiter([&] {
    MDS_FEEDBACK own = NewFeedback();
    SPC_LOCKNAME name = NameOf(7);
    SPC_LOCKREQ req{};
    req.name = &name;
    req.mode = SPC_LOCK_WRITE;
    if (Ssm_LockerIdGet(survivor.ctl(), &req.locker, &own) != MDS_RET_OK) return;
    answer.store(Ssm_LockGet(survivor.ctl(), &req, &own, 0));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool waited = answer.load() == -1;
  ReleaseRevivesForTesting();
  waiter.join();
  if (!waited) return 63;
  return answer.load() == MDS_RET_OK ? 0 : 64;
}

TEST(FailureCheck, ARequestAfterABreakWaitsForTheStoreOpenedAgain) {
  const std::vector<int> status = RunChildren(1, [](int) { return WaitThroughTheBreak(); },
                                              std::chrono::seconds(60));
  EXPECT_EQ(status[0], 0) << "-1: the waiter hung";
}

// The is-alive callback tells a running process from one that has ended,
// whether or not its parent has collected it yet.
TEST(FailureCheck, AProcessIsAliveUntilItEnds) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const pid_t uncollected = fork();
  if (uncollected == 0) _exit(0);
  ASSERT_GT(uncollected, 0);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(uncollected), &ended, WEXITED | WNOWAIT), 0);
  const struct {
    const char* what;
    pid_t pid;
    int alive;
  } cases[] = {
      {"this process", getpid(), 1},
      {"the first process", 1, 1},
      {"a process that ended", child, 0},
      {"a process that ended, not yet collected", uncollected, 0},
      {"no process", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProcessAlive(nullptr, c.pid, db_threadid_t{}, 0), c.alive);
  }
  waitpid(uncollected, nullptr, 0);
}

// One check at a time per location: a second taker waits for the first
// to end its turn, and the turns do not meet the location's hold.
TEST(FailureCheck, OneTurnAtATimePerLocation) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CheckTurns first(inst.location().c_str());
  CheckTurns second(inst.location().c_str());
  ASSERT_TRUE(first.TryTake());
  EXPECT_FALSE(second.TryTake());
  EXPECT_FALSE(second.Take(50));
  first.End();
  EXPECT_TRUE(second.TryTake());
  second.End();
  ScratchLocation elsewhere;
  CheckTurns none(elsewhere.path().c_str());  // no lock file: never a turn
  EXPECT_FALSE(none.TryTake());
}

}  // namespace
}  // namespace mds::storage
