/*
 * Drives the fault seams through FaultGuard, which arms one kind for a scope and clears it when
 * the scope ends, as the checks after each guarded block show. The first two tests trace the
 * counting itself: which call fails, how many fail, and what `fired` and `calls` report. The
 * record tests show that an armed lock conflict is answered before the library runs, so stored
 * data and a cursor's position are untouched. The remaining tests fail a commit, an environment
 * close, an environment open and every write of a file creation in turn. After each of these they
 * check that nothing stays half open and that the instance opens again.
 */
#include "mds/storage/fault_seams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "mds/storage/db_error.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/crt_alloc.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// Flags handed to Ssm_DbOpen by every test here, so each file is created as a B-tree with its own
// autocommit.
constexpr uint32_t kCreate = SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT;

bool StartsWith(const char* text, std::string_view prefix) {
  return std::string_view(text).starts_with(prefix);
}

// With nth 2, `before` starts at 1. The first call takes it and runs, the second takes the single
// failure, and the third finds both counters at 0 and runs. `calls` is bumped before either check,
// so it reaches 3 while `fired` stays at 1. Sticky arms kForever, which TakeOne never consumes, so
// both calls fail.
TEST(FaultSeams, NthCallFailsOnceUnlessSticky) {
  {
    FaultGuard fault(Fault::kAlloc, 2);
    void* first = spi::CrtAlloc(8);
    void* second = spi::CrtAlloc(8);
    void* third = spi::CrtAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(fault.fired(), 1u);
    EXPECT_EQ(fault.calls(), 3u);
    spi::CrtFree(first);
    spi::CrtFree(third);
  }
  {
    FaultGuard fault(Fault::kAlloc, 1, /*sticky=*/true);
    EXPECT_EQ(spi::CrtAlloc(8), nullptr);
    EXPECT_EQ(spi::CrtAlloc(8), nullptr);
    EXPECT_EQ(fault.fired(), 2u);
    EXPECT_EQ(fault.calls(), 2u);
  }
  // Clearing puts back the allocation hook that was saved when kAlloc was armed, so the store
  // allocates normally again.
  void* after = spi::CrtAlloc(8);  // cleared with the guard
  EXPECT_NE(after, nullptr);
  spi::CrtFree(after);
}

TEST(FaultSeams, ARunOfCallsFailsAndTheLaterOnesRun) {
  // Times{2} from call 2 means calls 2 and 3 fail; by call 4 `failures` is 0, so it runs.
  FaultGuard fault(Fault::kAlloc, 2, FaultGuard::Times{2});
  void* got[4];
  for (void*& p : got) p = spi::CrtAlloc(8);
  EXPECT_NE(got[0], nullptr);
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(got[2], nullptr);
  EXPECT_NE(got[3], nullptr);
  EXPECT_EQ(fault.fired(), 2u);
  for (void* p : got) spi::CrtFree(p);
}

// Each record operation answers an armed lock conflict without reaching
// the file, and reaches it again once the run is over.
TEST(FaultSeams, RecordOperationsMeetTheArmedLockConflict) {
  ScratchInstance inst({.kind = ScratchKind::kPrivate});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  SPC_DBF file = ScratchFile("dc00.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb, kCreate),
            MDS_RET_OK);
  // "old" is the value each check after a conflict must read back, which proves that no failed
  // operation reached the file.
  ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes("old"), PutMode::kOverwrite).ok());

  uint8_t value[8];
  uint32_t length = 0;
  struct Operation {
    const char* what;
    DbAnswer (*run)(SPC_DBF*, std::span<uint8_t>, uint32_t*);
  };
  const Operation operations[] = {
      {"get",
       [](SPC_DBF* f, std::span<uint8_t> v, uint32_t* n) {
         return RecordGet(f, nullptr, Bytes("k"), v, n);
       }},
      {"put",
       [](SPC_DBF* f, std::span<uint8_t>, uint32_t*) {
         return RecordPut(f, nullptr, Bytes("k"), Bytes("new"), PutMode::kOverwrite);
       }},
      {"delete",
       [](SPC_DBF* f, std::span<uint8_t>, uint32_t*) {
         return RecordDelete(f, nullptr, Bytes("k"));
       }},
      {"cursor get",
       [](SPC_DBF* f, std::span<uint8_t> v, uint32_t* n) {
         Cursor cursor;
         const DbAnswer opened = cursor.Open(f, nullptr);
         if (!opened.ok()) return opened;
         uint8_t key[8];
         return cursor.Get(CursorMove::kFirst, key, nullptr, v, n);
       }},
  };
  struct Conflict {
    const char* what;
    Fault kind;
    Outcome outcome;
  };
  const Conflict conflicts[] = {
      {"deadlock", Fault::kRecordDeadlock, Outcome::kDeadlock},
      {"refused", Fault::kRecordNotGranted, Outcome::kNotGranted},
  };
  for (const Operation& op : operations) {
    // TripRecordConflict tests the deadlock seam before the not-granted one, so each pass arms
    // only one kind, as the header asks.
    for (const auto& [what, kind, outcome] : conflicts) {
      SCOPED_TRACE(std::string(op.what) + " " + what);
      // A run of two lets the loop show that the second call fails just as the first did. After
      // those two the run is spent, so the read at the end passes while the guard is still armed.
      FaultGuard fault(kind, 1, FaultGuard::Times{2});
      for (int i = 0; i < 2; ++i) {
        const DbAnswer answer = op.run(&file, std::span<uint8_t>(value), &length);
        EXPECT_EQ(answer.outcome, outcome);
        EXPECT_TRUE(answer.lockConflict());
        EXPECT_EQ(OutcomeOf(answer.code), outcome);
      }
      EXPECT_EQ(fault.fired(), 2u);
      // Nothing reached the file.
      ASSERT_TRUE(RecordGet(&file, nullptr, Bytes("k"), value, &length).ok());
      EXPECT_EQ(std::string_view(reinterpret_cast<char*>(value), length), "old");
    }
  }
  {
    // Arming sticky and clearing at once checks that ClearFaults drops both the seam and
    // `recordFaultsArmed`; otherwise this read would fail.
    FaultGuard fault(Fault::kRecordDeadlock, 1, /*sticky=*/true);
    fault.Clear();
    EXPECT_TRUE(RecordGet(&file, nullptr, Bytes("k"), value, &length).ok());
  }
  // Removing the record before closing means a later run of this test does not depend on its
  // leftover.
  EXPECT_TRUE(RecordDelete(&file, nullptr, Bytes("k")).ok());
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// The positioned writes of a cursor meet the armed conflict too, without
// reaching the file, and the cursor stays on its record: the write after
// the run goes where the failed ones were aimed.
TEST(FaultSeams, CursorWritesMeetTheArmedLockConflict) {
  ScratchInstance inst({.kind = ScratchKind::kPrivate});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  SPC_DBF file = ScratchFile("dc01.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb, kCreate),
            MDS_RET_OK);
  const auto stored = [&file]() {
    uint8_t value[8];
    uint32_t length = 0;
    if (!RecordGet(&file, nullptr, Bytes("k"), value, &length).ok()) return std::string("(none)");
    return std::string(reinterpret_cast<char*>(value), length);
  };
  struct Write {
    const char* what;
    DbAnswer (*run)(Cursor&);
    const char* after;  // the record once the write gets through
  };
  const Write writes[] = {
      {"cursor put", [](Cursor& c) { return c.PutCurrent(Bytes("new")); }, "new"},
      {"cursor delete", [](Cursor& c) { return c.DeleteCurrent(); }, "(none)"},
  };
  const std::pair<Fault, Outcome> conflicts[] = {{Fault::kRecordDeadlock, Outcome::kDeadlock},
                                                 {Fault::kRecordNotGranted, Outcome::kNotGranted}};
  for (const Write& w : writes) {
    for (const auto& [kind, outcome] : conflicts) {
      SCOPED_TRACE(std::string(w.what) + (outcome == Outcome::kDeadlock ? " deadlock" : " refused"));
      ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes("old"), PutMode::kOverwrite).ok());
      // The cursor sits on the record inside a transaction. Because the conflict is answered
      // before the library is called, the failed writes leave it there, and the write at the end
      // of the guard reaches the same record.
      SPC_TXN txn{};
      ASSERT_EQ(Ssm_TxnBegin(inst.ctl(), &txn, &fb, 0), MDS_RET_OK);
      Cursor cursor;
      ASSERT_TRUE(cursor.Open(&file, &txn).ok());
      uint8_t key[8];
      ASSERT_TRUE(cursor.Get(CursorMove::kFirst, key, nullptr, {}, nullptr).ok());
      {
        FaultGuard fault(kind, 1, FaultGuard::Times{2});
        for (int i = 0; i < 2; ++i) {
          const DbAnswer answer = w.run(cursor);
          EXPECT_EQ(answer.outcome, outcome);
          EXPECT_TRUE(answer.lockConflict());
        }
        EXPECT_EQ(fault.fired(), 2u);
        EXPECT_EQ(stored(), "old");
        EXPECT_TRUE(w.run(cursor).ok());
      }
      EXPECT_TRUE(cursor.Close().ok());
      ASSERT_EQ(Ssm_TxnEnd(inst.ctl(), &txn, &fb, 0), MDS_RET_OK);
      // The checked value is read only after the transaction ends, when the one successful write
      // has taken effect.
      EXPECT_EQ(stored(), w.after);
    }
  }
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

// A commit whose log write or log fsync fails: the code, the library's
// answer, and a descriptor that is no longer active; the environment goes on.
TEST(FaultSeams, InjectedWriteAndFsyncFailuresFailTheCommitCleanly) {
  // Each kind gets a fresh instance, so a commit failed under one kind leaves nothing for the
  // other.
  for (const Fault kind : {Fault::kWrite, Fault::kFsync}) {
    SCOPED_TRACE(kind == Fault::kWrite ? "write" : "fsync");
    ScratchInstance inst({.kind = ScratchKind::kShared});
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    SPC_DBF file = ScratchFile("ds00.mds");
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb, kCreate),
              MDS_RET_OK);
    SPC_TXN txn{};
    ASSERT_EQ(Ssm_TxnBegin(inst.ctl(), &txn, &fb, 0), MDS_RET_OK);
    ASSERT_TRUE(RecordPut(&file, &txn, Bytes("lost"), Bytes("v"), PutMode::kOverwrite).ok());
    {
      // Only the first write or fsync of the commit fails. Both seams answer ENOSPC, which is why
      // the feedback below carries that code.
      FaultGuard fault(kind, 1);
      EXPECT_EQ(Ssm_TxnEnd(inst.ctl(), &txn, &fb, 0), MDS_RET_SSM_TXNCMT);
      EXPECT_EQ(fault.fired(), 1u);
    }
    EXPECT_EQ(fb.RCode, MDS_RET_SSM_TXNCMT);
    EXPECT_EQ(fb.ICode, ENOSPC);
    EXPECT_TRUE(StartsWith(fb.IntTxt, "SRet=28 ")) << fb.IntTxt;
    EXPECT_EQ(txn.flags & SPC_TXN_ACTIVE, 0u);
    EXPECT_EQ(txn.txn, nullptr);

    // A new transaction on the same file commits, and both closes succeed, showing that the failed
    // commit left the environment usable.
    fb = NewFeedback();
    ASSERT_EQ(Ssm_TxnBegin(inst.ctl(), &txn, &fb, 0), MDS_RET_OK);
    ASSERT_TRUE(RecordPut(&file, &txn, Bytes("kept"), Bytes("v"), PutMode::kOverwrite).ok());
    EXPECT_EQ(Ssm_TxnEnd(inst.ctl(), &txn, &fb, 0), MDS_RET_OK);
    EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  }
}

TEST(FaultSeams, EnvironmentCloseReportsItsFirstFailureAfterDoingEveryStep) {
  ScratchInstance inst({.kind = ScratchKind::kShared});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  {
    // A sticky fsync fault fails every fsync the close makes. The close still finishes every step,
    // as the cleared storage and zero references show, and reports the checkpoint failure.
    FaultGuard fault(Fault::kFsync, 1, /*sticky=*/true);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_SSM_CHKPNT);
    EXPECT_GT(fault.fired(), 0u);
  }
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_CHKPNT);
  EXPECT_EQ(fb.ICode, ENOSPC);
  EXPECT_EQ(inst.ctl()->storage, nullptr);
  // A reference count of 0 means the shared environment was let go, which the reopen below depends
  // on.
  EXPECT_EQ(SharedEnvReferences(inst.location().c_str()), 0u);
  fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

TEST(FaultSeams, FailedEnvironmentOpenLeavesNoStorageBehind) {
  struct Case {
    const char* what;
    Fault kind;
    int32_t rc;
  };
  const Case cases[] = {
      {"open of a region file", Fault::kOpen, MDS_RET_SSM_ENVOPN},
      {"the storage block", Fault::kAlloc, MDS_RET_SYS_MALLOC},
      {"the library's first allocation", Fault::kDbAlloc, MDS_RET_SSM_ENVCRE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The instance is encrypted so that the check on `epw.length` shows the password buffer was
    // emptied after each failed open.
    ScratchInstance inst({.kind = ScratchKind::kShared, .encrypted = true});
    MDS_FEEDBACK fb = NewFeedback();
    {
      FaultGuard fault(c.kind, 1);
      EXPECT_EQ(inst.Open(&fb), c.rc);
      EXPECT_EQ(fault.fired(), 1u);
    }
    EXPECT_EQ(inst.ctl()->storage, nullptr);
    EXPECT_EQ(inst.ctl()->state, 10u);
    EXPECT_EQ(inst.ctl()->epw.length, 0);
    EXPECT_EQ(SharedEnvReferences(inst.location().c_str()), 0u);
    // A kAlloc fault fails the store's own block, so the message names SPC_DSC. The other two come
    // from the library and carry its return code after "SRet=".
    if (c.kind == Fault::kAlloc) {
      EXPECT_NE(std::string_view(fb.MdsTxt).find("SPC_DSC"), std::string_view::npos) << fb.MdsTxt;
    } else {
      EXPECT_TRUE(StartsWith(fb.IntTxt, "SRet=")) << fb.IntTxt;
    }
    fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

// The loop the reliability tests of the layers above run: fail the first,
// second, ... write of an operation until it runs with no fault fired, and
// check after every failure that nothing was left half open.
TEST(FaultSeams, EveryWriteOfAFileCreationCanFailCleanly) {
  ScratchInstance inst({.kind = ScratchKind::kShared});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  int failures = 0;
  bool untouched = false;
  // The loop fails write n of the creation. It stops at the first n where nothing fired, meaning
  // the creation made fewer than n writes and ran whole; 64 bounds the search.
  for (uint32_t n = 1; n <= 64 && !untouched; ++n) {
    SCOPED_TRACE(n);
    SPC_DBF file = ScratchFile("dh00.mds");
    FaultGuard fault(Fault::kWrite, n);
    fb = NewFeedback();
    const int32_t rc =
        Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb, kCreate);
    untouched = fault.fired() == 0;
    // The fault is cleared before the follow-up calls so that only the creation itself is faulted.
    fault.Clear();
    if (rc == MDS_RET_OK) {
      ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes("v"), PutMode::kOverwrite).ok());
      EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
    } else {
      ++failures;
      EXPECT_EQ(rc, MDS_RET_SSM_DBFOPN);
      EXPECT_EQ(fb.ICode, ENOSPC);
      EXPECT_EQ(file.db, nullptr);
      // No open file is counted, so the failed creation registered nothing with the storage.
      EXPECT_EQ(inst.ctl()->storage->openFiles, 0u);
    }
    fb = NewFeedback();
    // The file is removed on every pass, so each creation starts again from a file that does not
    // exist.
    EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &file, inst.location().c_str(), &fb), MDS_RET_OK)
        << fb.IntTxt;
  }
  // `untouched` shows the bound was high enough to reach a fault-free run, and `failures` shows at
  // least one write was really hit.
  EXPECT_TRUE(untouched);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
}

}  // namespace
}  // namespace mds::storage
