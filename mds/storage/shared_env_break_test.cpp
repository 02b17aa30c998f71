// A shared environment whose regions must be recovered: every wait on
// them ends, the store is opened again under recovery on its own, and the
// process's instances go on in it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "mds/storage/env_book.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/opened_again.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// The regions are marked for recovery, as the life watch marks them when
// a process died attached to them: the watcher
// gives the handle up and opens the store again under recovery. The
// instance's unit of work from before can no longer commit (its abort
// answers 0, nothing of it is stored), its file and sequence go on in the
// new environment, and a second instance of the process joins it.
TEST(SharedEnvBreak, AnInstanceGoesOnInTheStoreOpenedAgainUnderRecovery) {
  ScratchInstance first{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(first.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = first.ctl();
  SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  ASSERT_EQ(first.OpenFile(&file, &fb), MDS_RET_OK) << fb.MdsTxt;
  SPC_SEQ seq{};
  seq.type = SPC_SEQ_ROWS;
  seq.keyLength = SPC_SEQ_KEY_LEN;
  seq.key[0] = 9;
  ASSERT_EQ(Ssm_SeqOpen(ctl, &seq, &fb, 1), MDS_RET_OK);
  uint32_t number = 0;
  ASSERT_EQ(Ssm_SeqGet(ctl, &seq, nullptr, &number, &fb), MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("kept"), Bytes("1"), PutMode::kOverwrite).ok());
  SPC_TXN before{};
  ASSERT_EQ(Ssm_TxnBegin(ctl, &before, &fb, 0), MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&file, &before, Bytes("lost"), Bytes("2"), PutMode::kOverwrite).ok());
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl, &locker, &fb), MDS_RET_OK);

  DB_ENV* broken = ctl->storage->env;
  MarkEnvironmentBroken(broken);
  ASSERT_TRUE(OpenedAgain(ctl, broken));

  fb = NewFeedback();
  EXPECT_EQ(Ssm_TxnEnd(ctl, &before, &fb, 0), MDS_RET_SSM_TXNCMT);
  EXPECT_EQ(fb.ICode, DB_RUNRECOVERY);
  SPC_TXN after{};
  fb = NewFeedback();
  ASSERT_EQ(Ssm_TxnBegin(ctl, &after, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_NE(ctl->storage->env, broken);
  EXPECT_TRUE(RecordGet(&file, &after, Bytes("kept"), {}, nullptr).ok());
  EXPECT_EQ(RecordGet(&file, &after, Bytes("lost"), {}, nullptr).outcome, Outcome::kNotFound);
  EXPECT_TRUE(RecordPut(&file, &after, Bytes("new"), Bytes("3"), PutMode::kOverwrite).ok());
  EXPECT_EQ(Ssm_TxnEnd(ctl, &after, &fb, 0), MDS_RET_OK);
  uint32_t next = 0;
  EXPECT_EQ(Ssm_SeqGet(ctl, &seq, nullptr, &next, &fb), MDS_RET_OK);
  EXPECT_GT(next, number);

  // A locker of the environment given up is no locker here; its free has
  // nothing left to do.
  SPC_LOCKNAME name{};
  name.length = 4;
  std::memcpy(name.bytes, "name", 4);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = SPC_LOCK_WRITE;
  req.locker = locker;
  fb = NewFeedback();
  EXPECT_EQ(Ssm_LockGet(ctl, &req, &fb, SSM_LOCK_NOWAIT), MDS_RET_SSM_LCKGET);
  EXPECT_EQ(fb.ICode, DB_RUNRECOVERY);
  EXPECT_EQ(Ssm_LockerIdFree(ctl, locker, &fb), MDS_RET_OK);

  ScratchInstance second(first.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
  fb = NewFeedback();
  EXPECT_EQ(second.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(second.Close(&fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_SeqClose(ctl, &seq, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbClose(ctl, &file, &fb), MDS_RET_OK);
  EXPECT_EQ(first.Close(&fb), MDS_RET_OK);
}

// A thread of the process inside the library on a broken environment
// holds off its give-up: the handle's files stay open and the location's
// mark held (no recovery by another process meets its writes) until the
// last caller is out; no caller enters a broken environment.
TEST(SharedEnvBreak, AHandleIsGivenUpOnlyOnceNoCallerIsInside) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SharedEnv* shared = ctl->storage->shared;
  HoldRevivesForTesting();
  DB_ENV* broken = EnvOf(shared);
  const uint32_t generation = GenerationOf(shared);
  ASSERT_TRUE(EnterEnvironment(broken));
  MarkEnvironmentBroken(broken);
  EXPECT_FALSE(EnterEnvironment(broken));
  ReviveBrokenSharedEnvs();
  EXPECT_EQ(EnvOf(shared), broken) << "given up under a caller inside";
  EXPECT_EQ(GenerationOf(shared), generation);
  LeaveEnvironment(broken);
  ReviveBrokenSharedEnvs();
  EXPECT_NE(EnvOf(shared), broken);
  EXPECT_EQ(GenerationOf(shared), generation + 1);
  ReleaseRevivesForTesting();
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl, &txn, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Ssm_TxnEnd(ctl, &txn, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// A store given up whose open afterwards fails (every other process still
// held the broken regions, here every open of its files refused) leaves
// the watch with its handle: the watcher still opens it again at a later
// round, so the instance goes on instead of waiting for good; also when
// the last other store the watcher looked after closes meanwhile.
TEST(SharedEnvBreak, AStoreGivenUpThatDidNotOpenAgainIsTriedAgain) {
  for (const bool privateStoreCloses : {false, true}) {
    SCOPED_TRACE(privateStoreCloses ? "beside a private store that closes" : "alone");
    std::optional<ScratchInstance> other;
    MDS_FEEDBACK fb = NewFeedback();
    if (privateStoreCloses) {
      other.emplace(ScratchOptions{.kind = ScratchKind::kPrivate});
      ASSERT_EQ(other->Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    }
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    CTL_DSC* ctl = inst.ctl();
    SharedEnv* shared = ctl->storage->shared;
    HoldRevivesForTesting();
    DB_ENV* broken = EnvOf(shared);
    const uint32_t generation = GenerationOf(shared);
    MarkEnvironmentBroken(broken);
    {
      FaultGuard fault(Fault::kOpen, 1, /*sticky=*/true);
      ReviveBrokenSharedEnvs();
    }
    ASSERT_EQ(EnvOf(shared), broken) << "opened again though every open failed";
    ASSERT_EQ(CallersInside(broken), 0u);
    if (other) EXPECT_EQ(other->Close(&fb), MDS_RET_OK);
    ReleaseRevivesForTesting();
    EXPECT_TRUE(OpenedAgain(ctl, broken)) << "the store given up was never opened again";
    EXPECT_EQ(GenerationOf(shared), generation + 1);
    SPC_TXN txn{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &txn, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Ssm_TxnEnd(ctl, &txn, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

// A file or sequence whose open in the environment opened again fails for
// a passing reason (here the library's allocation, at each step of the
// take-over) is taken over at the next request: never left
// behind in the environment given up, where every later request on it
// would fail.
TEST(SharedEnvBreak, ATakeOverThatFailsForAPassingReasonIsTriedAgain) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  ASSERT_EQ(inst.OpenFile(&file, &fb), MDS_RET_OK) << fb.MdsTxt;
  SPC_SEQ seq{};
  seq.type = SPC_SEQ_ROWS;
  seq.keyLength = SPC_SEQ_KEY_LEN;
  seq.key[0] = 9;
  ASSERT_EQ(Ssm_SeqOpen(ctl, &seq, &fb, 1), MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("kept"), Bytes("1"), PutMode::kOverwrite).ok());
  bool failedOnce = false;
  // Steps of the file's and the sequence's opens; the library's handle
  // create leaks what it made when its own third to sixth allocation
  // fails, so those are left out.
  for (const uint32_t nth : {1u, 2u, 7u, 8u, 9u}) {
    SCOPED_TRACE(nth);
    DB_ENV* broken = EnvOf(ctl->storage->shared);
    MarkEnvironmentBroken(broken);
    ASSERT_TRUE(OpenedAgain(ctl, broken));
    uint32_t number = 0;
    {
      FaultGuard fault(Fault::kDbAlloc, nth);
      fb = NewFeedback();
      if (Ssm_SeqGet(ctl, &seq, nullptr, &number, &fb) != MDS_RET_OK) failedOnce = true;
    }
    fb = NewFeedback();
    EXPECT_EQ(Ssm_SeqGet(ctl, &seq, nullptr, &number, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_TRUE(RecordGet(&file, nullptr, Bytes("kept"), {}, nullptr).ok());
  }
  EXPECT_TRUE(failedOnce) << "no step of the take-over failed";
  EXPECT_EQ(Ssm_SeqClose(ctl, &seq, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbClose(ctl, &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// A unit of work never spans two generations of the environment: a
// segment put outside its transaction (unsynced, as a LOB's) before a
// break may be gone with the log the break lost, so the unit whose
// transaction runs in the environment opened again does not commit the
// row that would name it. In one generation it commits.
TEST(SharedEnvBreak, AUnitWhoseOutsidePutWentIntoAGenerationGivenUpDoesNotCommit) {
  const struct {
    const char* what;
    bool breakAfterPut;
    int32_t answer;
  } cases[] = {
      {"put and row in one generation", false, MDS_RET_OK},
      {"put before a break, row after it", true, MDS_RET_SSM_TXNCMT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    CTL_DSC* ctl = inst.ctl();
    SPC_DBF segments = ScratchFile("lob.mds", SPC_DBF_KIND_DIRECTORY, 7);
    SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
    for (SPC_DBF* f : {&segments, &rows}) {
      ASSERT_EQ(inst.OpenFile(f, &fb), MDS_RET_OK) << fb.MdsTxt;
    }
    SPC_TXN unit{};
    ASSERT_TRUE(RecordPutUnsynced(&segments, Bytes("seg"), Bytes("bytes"), PutMode::kNoOverwrite,
                                  &unit)
                    .ok());
    if (c.breakAfterPut) {
      DB_ENV* broken = EnvOf(ctl->storage->shared);
      MarkEnvironmentBroken(broken);
      ASSERT_TRUE(OpenedAgain(ctl, broken));
    }
    ASSERT_EQ(Ssm_TxnBegin(ctl, &unit, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    ASSERT_TRUE(RecordPut(&rows, &unit, Bytes("row"), Bytes("seg"), PutMode::kOverwrite).ok());
    fb = NewFeedback();
    EXPECT_EQ(Ssm_TxnEnd(ctl, &unit, &fb, 0), c.answer);
    SPC_TXN look{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &look, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(RecordGet(&rows, &look, Bytes("row"), {}, nullptr).ok(), c.answer == MDS_RET_OK);
    EXPECT_EQ(Ssm_TxnEnd(ctl, &look, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(Ssm_DbClose(ctl, &segments, &fb), MDS_RET_OK);
    EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

// The environment the write below dies in: a function pointer's target
// takes no capture.
DB_ENV* dyingEnv = nullptr;
void BreakDyingEnv() { MarkEnvironmentBroken(dyingEnv); }

// A commit whose wait for the log write that holds its record is cut short
// by a break (the writer died inside it) answers what the store holds
// once it is opened again: committed when the write's bytes reached the
// log, failed when they did not. Answered failed though stored, the unit
// would be done twice by a caller that does it again.
TEST(SharedEnvBreak, ACommitCutShortByABreakAnswersWhatTheRecoveryKept) {
  const struct {
    const char* what;
    bool bytesOut;
    int32_t answer;
  } cases[] = {
      {"the writer died after its bytes went out", true, MDS_RET_OK},
      {"the writer died before they did", false, MDS_RET_SSM_TXNCMT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    CTL_DSC* ctl = inst.ctl();
    SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
    ASSERT_EQ(inst.OpenFile(&rows, &fb), MDS_RET_OK) << fb.MdsTxt;
    SPC_TXN unit{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &unit, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    ASSERT_TRUE(RecordPut(&rows, &unit, Bytes("row"), Bytes("1"), PutMode::kOverwrite).ok());
    dyingEnv = EnvOf(ctl->storage->shared);
    {
      // The commit's log write is the next one; the watcher's recovery is
      // exempt from the fault.
      FaultGuard guard(Fault::kWrite, 1);
      ArmDeathInWrite(1, c.bytesOut, &BreakDyingEnv);
      fb = NewFeedback();
      EXPECT_EQ(Ssm_TxnEnd(ctl, &unit, &fb, 0), c.answer) << fb.MdsTxt;
      EXPECT_EQ(guard.fired(), 1u);
    }
    ASSERT_TRUE(OpenedAgain(ctl, dyingEnv));
    SPC_TXN look{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &look, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(RecordGet(&rows, &look, Bytes("row"), {}, nullptr).ok(), c.answer == MDS_RET_OK);
    EXPECT_EQ(Ssm_TxnEnd(ctl, &look, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

}  // namespace
}  // namespace mds::storage

// The library's own page get and put, which the test takes from its
// exports: its public get never holds a page for writing.
extern "C" int __memp_fget(DB_MPOOLFILE* file, db_pgno_t* page, void* thread, DB_TXN* txn,
                           uint32_t flags, void* address);
extern "C" int __memp_fput(DB_MPOOLFILE* file, void* thread, void* page,
                           DB_CACHE_PRIORITY priority);

namespace mds::storage {
namespace {

// A checkpoint writes every dirty page and waits for one that another
// holds; a process that died holding one never lets it go, and the
// regions are recovered only once every process has let the store go,
// the checkpointing thread too. Its wait therefore ends with the break.
TEST(SharedEnvBreak, ACheckpointWaitingForAPageHeldForEverEndsWithTheBreak) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
  ASSERT_EQ(inst.OpenFile(&rows, &fb), MDS_RET_OK) << fb.MdsTxt;
  ASSERT_TRUE(RecordPut(&rows, nullptr, Bytes("row"), Bytes("1"), PutMode::kOverwrite).ok());

  // The holder, in the dead process's place: it keeps the root page
  // held for writing. Inside the environment, so that the handle is not
  // given up under the page.
  DB_ENV* env = EnvOf(ctl->storage->shared);
  std::optional<EnvCall> holder(std::in_place, env);
  DB_MPOOLFILE* pages = rows.db->get_mpf(rows.db);
  db_pgno_t root = 1;
  void* page = nullptr;
  ASSERT_EQ(__memp_fget(pages, &root, nullptr, nullptr, DB_MPOOL_DIRTY, &page), 0);
  // A record logged since the last checkpoint, which has work to do then.
  SPC_DBF other = ScratchFile("other.mds", SPC_DBF_KIND_DIRECTORY, 9);
  ASSERT_EQ(inst.OpenFile(&other, &fb), MDS_RET_OK) << fb.MdsTxt;
  ASSERT_TRUE(RecordPut(&other, nullptr, Bytes("row"), Bytes("2"), PutMode::kOverwrite).ok());

  std::atomic<int32_t> answer{-1};
  std::atomic<int32_t> libraryCode{0};
  std::thread checkpoint([&] {
    MDS_FEEDBACK own = NewFeedback();
    const int32_t rc = Ssm_Checkpoint(ctl, &own);
    libraryCode = own.ICode;
    answer = rc;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in its wait
  EXPECT_EQ(answer.load(), -1);
  MarkEnvironmentBroken(env);
  // Within the library's pause between passes over the pages; a bound, not
  // a measure: without the end, the wait lasts as long as the page is held.
  for (int tick = 0; tick < 1000 && answer.load() == -1; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(answer.load(), MDS_RET_SSM_CHKPNT);
  // The break, not the give-up on a page held throughout the passes.
  EXPECT_EQ(libraryCode.load(), DB_RUNRECOVERY);
  __memp_fput(pages, nullptr, page, DB_PRIORITY_UNCHANGED);
  holder.reset();
  checkpoint.join();
  ASSERT_TRUE(OpenedAgain(ctl, env));
  SPC_TXN look{};
  ASSERT_EQ(Ssm_TxnBegin(ctl, &look, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_TRUE(RecordGet(&rows, &look, Bytes("row"), {}, nullptr).ok());
  EXPECT_EQ(Ssm_TxnEnd(ctl, &look, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbClose(ctl, &other, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// How many lock requests of the environment have had to wait so far.
uint64_t LockWaits(DB_ENV* env) {
  DB_LOCK_STAT* stat = nullptr;
  if (env->lock_stat(env, &stat, 0) != 0) return 0;
  const uint64_t waits = stat->st_lock_wait;
  std::free(stat);
  return waits;
}

// The log place of the environment's last checkpoint.
DB_LSN LastCheckpointPlace(DB_ENV* env) {
  DB_TXN_STAT* stat = nullptr;
  DB_LSN place{};
  if (env->txn_stat(env, &stat, 0) != 0) return place;
  place = stat->st_last_ckp;
  std::free(stat);
  return place;
}

bool SamePlace(const DB_LSN& a, const DB_LSN& b) { return a.file == b.file && a.offset == b.offset; }

// A page held for writing by a thread that waits for a lock the test
// thread's unit of work holds: the holder keeps the root page of `rows`
// while it writes the row of `locked` that the unit wrote, with a lock
// limit far beyond a checkpoint's pauses. The test thread is then the
// checkpointing side of a cycle the lock detector cannot see.
class HeldPageCycle {
 public:
  static constexpr int kWaiting = 1;

  explicit HeldPageCycle(ScratchInstance& inst)
      : inst_(inst),
        rows_(ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8)),
        locked_(ScratchFile("locked.mds", SPC_DBF_KIND_DIRECTORY, 9)) {}
  ~HeldPageCycle() {
    End();
    CloseFiles();
  }
  HeldPageCycle(const HeldPageCycle&) = delete;
  HeldPageCycle& operator=(const HeldPageCycle&) = delete;

  DB_ENV* env() const { return EnvOf(inst_.ctl()->storage->shared); }
  int holderAnswer() const { return holderAnswer_.load(); }
  SPC_DBF* locked() { return &locked_; }

  // Returns once the holder waits for the unit's lock with the page held.
  void Start() {
    CTL_DSC* ctl = inst_.ctl();
    MDS_FEEDBACK fb = NewFeedback();
    for (SPC_DBF* file : {&rows_, &locked_}) {
      ASSERT_EQ(inst_.OpenFile(file, &fb), MDS_RET_OK) << fb.MdsTxt;
      ASSERT_TRUE(RecordPut(file, nullptr, Bytes("row"), Bytes("1"), PutMode::kOverwrite).ok());
    }
    ASSERT_EQ(Ssm_TxnBegin(ctl, &unit_, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    unitActive_ = true;
    ASSERT_TRUE(RecordPut(&locked_, &unit_, Bytes("row"), Bytes("2"), PutMode::kOverwrite).ok());
    DB_ENV* env = this->env();
    const uint64_t waitsBefore = LockWaits(env);
    holder_ = std::thread([this, env] {
      EnvCall call(env);
      DB_MPOOLFILE* pages = rows_.db->get_mpf(rows_.db);
      db_pgno_t root = 1;
      void* page = nullptr;
      if (__memp_fget(pages, &root, nullptr, nullptr, DB_MPOOL_DIRTY, &page) != 0) {
        holderAnswer_ = -1;
        return;
      }
      DB_TXN* txn = nullptr;
      int rc = env->txn_begin(env, nullptr, &txn, 0);
      if (rc == 0) rc = txn->set_timeout(txn, 20'000'000, DB_SET_LOCK_TIMEOUT);
      if (rc == 0) {
        DBT key{};
        DBT data{};
        key.data = const_cast<char*>("row");
        key.size = 3;
        data.data = const_cast<char*>("3");
        data.size = 1;
        rc = locked_.db->put(locked_.db, txn, &key, &data, 0);
      }
      holderAnswer_ = rc;
      __memp_fput(pages, nullptr, page, DB_PRIORITY_UNCHANGED);
      if (txn != nullptr) rc == 0 ? txn->commit(txn, 0) : txn->abort(txn);
    });
    while (LockWaits(env) == waitsBefore && holderAnswer_.load() == kWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(holderAnswer_.load(), kWaiting);
  }

  // Ends the unit, which lets the holder write and let the page go.
  void End() {
    MDS_FEEDBACK fb = NewFeedback();
    if (unitActive_) {
      unitActive_ = false;
      EXPECT_EQ(Ssm_TxnEnd(inst_.ctl(), &unit_, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    }
    if (holder_.joinable()) holder_.join();
  }

  void CloseFiles() {
    MDS_FEEDBACK fb = NewFeedback();
    for (SPC_DBF* file : {&locked_, &rows_}) {
      if (file->db != nullptr) {
        EXPECT_EQ(Ssm_DbClose(inst_.ctl(), file, &fb), MDS_RET_OK);
      }
    }
  }

 private:
  ScratchInstance& inst_;
  SPC_DBF rows_;
  SPC_DBF locked_;
  SPC_TXN unit_{};
  bool unitActive_ = false;
  std::atomic<int> holderAnswer_{kWaiting};
  std::thread holder_;
};

// A checkpoint writes every dirty page and tries a page held for writing
// again after a pause. Its holder may be waiting for a lock that the
// checkpointing thread holds (here its unit of work's): the lock detector
// sees no cycle in that, so only the lock's time limit would end the
// wait. The checkpoint gives up instead, while the holder still waits, and
// is not taken. An explicit checkpoint answers that; one that may be put
// off, the due check of a unit's or statement's end, and the close of
// another instance of the store, go on as if it had been taken. Once the unit has ended, the next one is: the instance's due
// check takes one that was put off.
TEST(SharedEnvCheckpoint, GivesUpOnAPageWhoseHolderWaitsForTheCheckpointersLock) {
  struct Case {
    const char* what;
    // The checkpoint; `other` is a second instance of the same store.
    int32_t (*checkpoint)(ScratchInstance& inst, ScratchInstance& other, MDS_FEEDBACK* fb);
    int32_t answer;
    // The one that follows once the unit has ended.
    int32_t (*next)(CTL_DSC* ctl, MDS_FEEDBACK* fb);
  };
  const Case cases[] = {
      {"explicit",
       [](ScratchInstance& inst, ScratchInstance&, MDS_FEEDBACK* fb) {
         return Ssm_Checkpoint(inst.ctl(), fb);
       },
       MDS_RET_SSM_CHKPNT, &Ssm_CheckpointIfDue},
      {"put off",
       [](ScratchInstance& inst, ScratchInstance&, MDS_FEEDBACK* fb) {
         return Ssm_CheckpointOrPutOff(inst.ctl(), fb);
       },
       MDS_RET_OK, &Ssm_CheckpointIfDue},
      {"the due check after one given up",
       [](ScratchInstance& inst, ScratchInstance&, MDS_FEEDBACK* fb) {
         MDS_FEEDBACK first = NewFeedback();
         EXPECT_EQ(Ssm_Checkpoint(inst.ctl(), &first), MDS_RET_SSM_CHKPNT);
         return Ssm_CheckpointIfDue(inst.ctl(), fb);
       },
       MDS_RET_OK, &Ssm_CheckpointIfDue},
      {"another instance's close",
       [](ScratchInstance&, ScratchInstance& other, MDS_FEEDBACK* fb) { return other.Close(fb); },
       MDS_RET_OK, &Ssm_Checkpoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    ScratchInstance other{inst.sharedLocation(), {.kind = ScratchKind::kShared}};
    ASSERT_EQ(other.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    CTL_DSC* ctl = inst.ctl();
    HeldPageCycle cycle(inst);
    ASSERT_NO_FATAL_FAILURE(cycle.Start());
    DB_ENV* env = cycle.env();
    const DB_LSN before = LastCheckpointPlace(env);

    MDS_FEEDBACK own = NewFeedback();
    EXPECT_EQ(c.checkpoint(inst, other, &own), c.answer) << own.MdsTxt;
    if (c.answer != MDS_RET_OK) {
      EXPECT_EQ(own.ICode, EBUSY);
    }
    EXPECT_EQ(cycle.holderAnswer(), HeldPageCycle::kWaiting)
        << "the checkpoint waited for the lock's time limit";
    EXPECT_TRUE(SamePlace(LastCheckpointPlace(env), before));

    cycle.End();
    EXPECT_EQ(cycle.holderAnswer(), 0);
    EXPECT_EQ(c.next(ctl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_FALSE(SamePlace(LastCheckpointPlace(env), before));
    SPC_TXN look{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &look, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    uint8_t value[4] = {};
    uint32_t length = 0;
    EXPECT_TRUE(RecordGet(cycle.locked(), &look, Bytes("row"), value, &length).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), length), "3");
    EXPECT_EQ(Ssm_TxnEnd(ctl, &look, &fb, 0), MDS_RET_OK);
    cycle.CloseFiles();
    EXPECT_EQ(other.Close(&fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

// A number a sequence hands out outside any unit of work (a LOB segment's)
// is never handed out again, however the environment breaks after it: the
// recovery keeps the step that took it, though no commit synced the log
// since. Were it handed out again, two writers would hold one number, and
// the one whose unit failed would delete the other's segment by it.
TEST(SharedEnvBreak, ANumberTakenOutsideAUnitIsNotHandedOutAgainAfterABreak) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  ASSERT_EQ(inst.OpenFile(&file, &fb), MDS_RET_OK) << fb.MdsTxt;
  SPC_SEQ seq{};
  seq.type = SPC_SEQ_LOBS;
  seq.keyLength = SPC_SEQ_KEY_LEN;
  seq.key[0] = 7;
  ASSERT_EQ(Ssm_SeqOpen(ctl, &seq, &fb, 1), MDS_RET_OK) << fb.MdsTxt;
  // The sequence's creation is in the log for good; the steps after it
  // are the library's own commits, which sync nothing.
  ASSERT_EQ(Ssm_Checkpoint(ctl, &fb), MDS_RET_OK) << fb.MdsTxt;
  uint32_t last = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Ssm_SeqGet(ctl, &seq, nullptr, &last, &fb), MDS_RET_OK);

  DB_ENV* broken = EnvOf(ctl->storage->shared);
  MarkEnvironmentBroken(broken);
  ASSERT_TRUE(OpenedAgain(ctl, broken));

  uint32_t next = 0;
  ASSERT_EQ(Ssm_SeqGet(ctl, &seq, nullptr, &next, &fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_GT(next, last);
  EXPECT_EQ(Ssm_SeqClose(ctl, &seq, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbClose(ctl, &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// The deletes that settle a unit after its end (an abort's of the
// segments it put) run only in the generation its puts went into: one
// given up may have lost the sequence steps that numbered them, and the
// generation opened again may have given those numbers to another unit's
// segments, which such a delete would take away.
TEST(SharedEnvBreak, AUnitsSettlingDeletesStayInTheGenerationOfItsPuts) {
  const struct {
    const char* what;
    bool breakAfterPut;
    bool nextUnitCommits;  // the session's next unit commits before the delete
    bool deleted;
  } cases[] = {
      {"an abort in the generation of the puts", false, false, true},
      {"an abort after a break", true, false, false},
      // A purge of what the unit left, after its session's next unit
      // committed in the generation opened again.
      {"a purge after the next unit committed past a break", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    CTL_DSC* ctl = inst.ctl();
    SPC_DBF segments = ScratchFile("lob.mds", SPC_DBF_KIND_DIRECTORY, 7);
    ASSERT_EQ(inst.OpenFile(&segments, &fb), MDS_RET_OK) << fb.MdsTxt;
    SPC_TXN unit{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &unit, &fb, 0), MDS_RET_OK);
    ASSERT_TRUE(RecordPutUnsynced(&segments, Bytes("seg"), Bytes("mine"), PutMode::kOverwrite,
                                  &unit)
                    .ok());
    if (c.breakAfterPut) {
      DB_ENV* broken = EnvOf(ctl->storage->shared);
      MarkEnvironmentBroken(broken);
      ASSERT_TRUE(OpenedAgain(ctl, broken));
    }
    EXPECT_EQ(Ssm_TxnEnd(ctl, &unit, &fb, SSM_TXN_ABORT), MDS_RET_OK);
    if (c.nextUnitCommits) {
      ASSERT_EQ(Ssm_TxnBegin(ctl, &unit, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
      ASSERT_EQ(Ssm_TxnEnd(ctl, &unit, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    }
    // The number, handed out again, now names another unit's segment.
    SPC_TXN other{};
    ASSERT_EQ(Ssm_TxnBegin(ctl, &other, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    ASSERT_TRUE(RecordPutUnsynced(&segments, Bytes("seg"), Bytes("other's"), PutMode::kOverwrite,
                                  &other)
                    .ok());
    ASSERT_EQ(Ssm_TxnEnd(ctl, &other, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(RecordDeleteUnsynced(&segments, Bytes("seg"), &unit).ok(), c.deleted);
    EXPECT_EQ(RecordGet(&segments, nullptr, Bytes("seg"), {}, nullptr).ok(), !c.deleted);
    EXPECT_EQ(Ssm_DbClose(ctl, &segments, &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Each break gives a handle up and opens the store again: a process that
// lives through many keeps no file open for the handles given up.
TEST(SharedEnvBreak, BreaksLeaveNoFileOpenBehind) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  auto breakAndReopen = [&] {
    DB_ENV* broken = EnvOf(ctl->storage->shared);
    MarkEnvironmentBroken(broken);
    return OpenedAgain(ctl, broken);
  };
  ASSERT_TRUE(breakAndReopen());
  const int open = OpenDescriptors();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(breakAndReopen());
  EXPECT_EQ(OpenDescriptors(), open);
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl, &txn, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Ssm_TxnEnd(ctl, &txn, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// The segments of system memory this process has mapped.
int MappedSegments() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.find("/SYSV") != std::string::npos;
  return count;
}

// Each handle given up lets its regions go once the store is open again:
// a process that lives through many breaks maps no more memory than
// after the first.
TEST(SharedEnvBreak, BreaksLeaveNoRegionMappedBehind) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  ASSERT_EQ(inst.OpenFile(&file, &fb), MDS_RET_OK) << fb.MdsTxt;
  auto breakAndGoOn = [&] {
    DB_ENV* broken = EnvOf(ctl->storage->shared);
    MarkEnvironmentBroken(broken);
    if (!OpenedAgain(ctl, broken)) return false;
    SPC_TXN txn{};
    MDS_FEEDBACK own = NewFeedback();
    return Ssm_TxnBegin(ctl, &txn, &own, 0) == MDS_RET_OK &&
           RecordPut(&file, &txn, Bytes("k"), Bytes("v"), PutMode::kOverwrite).ok() &&
           Ssm_TxnEnd(ctl, &txn, &own, 0) == MDS_RET_OK;
  };
  const int before = MappedSegments();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(breakAndGoOn());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(breakAndGoOn());
  EXPECT_EQ(MappedSegments(), before);
  EXPECT_EQ(Ssm_DbClose(ctl, &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// A process that dies attached to the store breaks it, whatever it held
// (here nothing: it sits idle with its instance open), and the store is
// opened again under the living; one that ends its instance in order does
// not.
TEST(SharedEnvBreak, AProcessThatDiesAttachedBreaksTheStoreAndOneThatEndsDoesNot) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  const auto location = inst.sharedLocation();
  const auto other = [&](bool endInOrder) {
    return [&, endInOrder](const std::function<void()>& ready) {
      ScratchInstance joiner(location, {.kind = ScratchKind::kShared, .create = false});
      MDS_FEEDBACK own = NewFeedback();
      if (joiner.Open(&own) != MDS_RET_OK) return 1;
      if (endInOrder && joiner.Close(&own) != MDS_RET_OK) return 2;
      ready();
      for (;;) pause();
    };
  };
  DB_ENV* before = EnvOf(ctl->storage->shared);
  const KilledChild ended = RunInChildKilledAfterReady(other(true), std::chrono::milliseconds(10),
                                                       std::chrono::milliseconds(20'000));
  ASSERT_TRUE(ended.killed) << ended.exitStatus;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ten rounds of the life watch
  EXPECT_EQ(EnvOf(ctl->storage->shared), before) << "an end in order broke the store";
  EXPECT_FALSE(EnvironmentBroken(before));

  const KilledChild died = RunInChildKilledAfterReady(other(false), std::chrono::milliseconds(10),
                                                      std::chrono::milliseconds(20'000));
  ASSERT_TRUE(died.killed) << died.exitStatus;
  EXPECT_TRUE(OpenedAgain(ctl, before));
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl, &txn, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(Ssm_TxnEnd(ctl, &txn, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// Regions that another process marked for recovery, before any watch of
// this one has looked: the request that hears DB_RUNRECOVERY from the
// library breaks the store here at once, so the caller's next unit waits
// for the store opened again instead of failing until the watcher's next
// round.
TEST(SharedEnvBreak, ARequestThatHearsTheRecoveryMarkBreaksTheStoreAtOnce) {
  enum class Hears : uint8_t { kBegin, kCommit };
  const struct {
    const char* what;
    Hears hears;
    int32_t answer;
  } cases[] = {
      {"a begin", Hears::kBegin, MDS_RET_SSM_TXNBEG},
      {"a commit", Hears::kCommit, MDS_RET_SSM_TXNCMT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst{{.kind = ScratchKind::kShared}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    CTL_DSC* ctl = inst.ctl();
    DB_ENV* marked = EnvOf(ctl->storage->shared);
    SPC_TXN met{};
    if (c.hears == Hears::kCommit) ASSERT_EQ(Ssm_TxnBegin(ctl, &met, &fb, 0), MDS_RET_OK);
    // As another process's life watch marks the regions: the flag lives in
    // them, this process's own mark is left alone.
    ASSERT_EQ(marked->set_flags(marked, DB_PANIC_ENVIRONMENT, 1), 0);
    ASSERT_FALSE(EnvironmentBroken(marked));
    fb = NewFeedback();
    const int32_t answer = c.hears == Hears::kBegin ? Ssm_TxnBegin(ctl, &met, &fb, 0)
                                                    : Ssm_TxnEnd(ctl, &met, &fb, 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(fb.ICode, DB_RUNRECOVERY);
    SPC_TXN next{};
    fb = NewFeedback();
    ASSERT_EQ(Ssm_TxnBegin(ctl, &next, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_NE(ctl->storage->env, marked);
    EXPECT_EQ(Ssm_TxnEnd(ctl, &next, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

// A held lock that went with the broken environment reads as stale until
// its holder takes it again; its put answers 0 without the library.
TEST(SharedEnvBreak, ALockOfTheEnvironmentGivenUpIsStale) {
  ScratchInstance inst{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  CTL_DSC* ctl = inst.ctl();
  SPC_LOCKNAME name{};
  name.length = 4;
  std::memcpy(name.bytes, "slot", 4);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockerIdGet(ctl, &req.locker, &fb), MDS_RET_OK);
  ASSERT_EQ(Ssm_LockGet(ctl, &req, &fb, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_FALSE(Ssm_LockStale(ctl, &req));

  DB_ENV* broken = ctl->storage->env;
  MarkEnvironmentBroken(broken);
  EXPECT_TRUE(Ssm_LockStale(ctl, &req));
  ASSERT_TRUE(OpenedAgain(ctl, broken));
  EXPECT_TRUE(Ssm_LockStale(ctl, &req));
  EXPECT_EQ(Ssm_LockPut(ctl, &req, &fb, 0), MDS_RET_OK);
  EXPECT_FALSE(Ssm_LockStale(ctl, &req));
  EXPECT_EQ(Ssm_LockerIdFree(ctl, req.locker, &fb), MDS_RET_OK);
  ASSERT_EQ(Ssm_LockerIdGet(ctl, &req.locker, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockGet(ctl, &req, &fb, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_FALSE(Ssm_LockStale(ctl, &req));
  EXPECT_EQ(Ssm_LockPut(ctl, &req, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockerIdFree(ctl, req.locker, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// A mutex of the regions that a process held when it was killed wakes its
// waiters once the regions are marked for recovery: they hear
// DB_RUNRECOVERY instead of waiting for ever. 0 when the waiter came back
// with it; -1 (the child's deadline) when it hung.
int WaitOnTheMutexOfADeadProcess() {
  ScratchInstance survivor{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb = NewFeedback();
  if (survivor.Open(&fb) != MDS_RET_OK) return 10;
  DB_ENV* env = survivor.ctl()->storage->env;
  db_mutex_t mutex = 0;
  if (env->mutex_alloc(env, 0, &mutex) != 0) return 11;
  // The handle stays this test's to use: it is not given up while it runs.
  HoldRevivesForTesting();
  const KilledChild holder = RunInChildKilledAfterReady(
      [&](const std::function<void()>& ready) {
        ScratchInstance inst(survivor.sharedLocation(),
                             {.kind = ScratchKind::kShared, .create = false});
        MDS_FEEDBACK own = NewFeedback();
        if (inst.Open(&own) != MDS_RET_OK) return 12;
        DB_ENV* mine = inst.ctl()->storage->env;
        if (mine->mutex_lock(mine, mutex) != 0) return 13;
        ready();
        for (;;) pause();
      },
      std::chrono::milliseconds(100), std::chrono::milliseconds(20'000));
  if (!holder.killed) {
    ReleaseRevivesForTesting();
    return 14 + holder.exitStatus;
  }
  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer.store(env->mutex_lock(env, mutex)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The life watch may have found the dead holder and broken the store
  // already; the waiter never gets the mutex either way.
  const int early = answer.load();
  MarkEnvironmentBroken(env);
  waiter.join();
  ReleaseRevivesForTesting();
  if (early == 0) return 15;  // it got a mutex whose holder never let it go
  return answer.load() == DB_RUNRECOVERY ? 0 : 16;
}

TEST(SharedEnvBreak, AWaitOnAMutexOfAKilledProcessEndsWhenTheStoreIsBroken) {
  const std::vector<int> status =
      RunChildren(1, [](int) { return WaitOnTheMutexOfADeadProcess(); }, std::chrono::seconds(60));
  EXPECT_EQ(status[0], 0) << "-1: the waiter hung";
}

}  // namespace
}  // namespace mds::storage
