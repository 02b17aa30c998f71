/*
 * Runs scripted requests through RunAdminRequest on a directory the fixture opens, then checks the
 * answer, the feedback record, the request area and whether the probe record is stored.
 * ScriptedWork supplies one request's checks and steps, counts its attempts and copies the request
 * area as each attempt starts. WriteProbe is the one directory write the steps make, so
 * ProbeStored shows whether the request's transaction committed. Faults armed in the storage layer
 * produce lock conflicts and failed commits or begins. Files made with MakeFile show which removal
 * list ran. Each case clears its fault before its cleanup writes.
 */
#include "mds/admin/adm_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/instance/admission.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "spi/feedback.h"
#include "spi/feedback_testing.h"

namespace mds::admin {
namespace {

using ::testing::HasSubstr;
using mds::directory::AnswerOf;
using mds::directory::DirAccess;
using mds::directory::kFileContainers;
using mds::testing::Bytes;
using mds::testing::FaultGuard;
using mds::testing::NewFeedback;
using mds::testing::ScratchOptions;
using storage::Fault;

// A request whose checks and steps the test writes; it counts the
// attempts and keeps what each saw of the request area.
struct ScriptedWork final : AdminWork {
  // The defaults let a test set only what it needs: a check that passes and steps that commit with
  // nothing done.
  std::function<int32_t(MDS_FEEDBACK*)> check = [](MDS_FEEDBACK*) { return 0; };
  std::function<int32_t(AdminRequest&)> attempt = [](AdminRequest&) { return 0; };
  int attempts = 0;
  // Copied when Attempt is entered, before the scripted steps run, so after the request it shows
  // what the frame had set up for the last attempt.
  DIR_ADMREQ seen{};

  int32_t Check(MDS_FEEDBACK* fb) override { return check(fb); }
  int32_t Attempt(AdminRequest& req) override {
    ++attempts;
    seen = req.area();
    return attempt(req);
  }
};

// Key of the probe record in the containers file; tests write, read and delete it under this one
// key.
constexpr std::string_view kProbe = "probe";

class AdminFrameTest : public mds::directory::testing::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
  // A fresh store of its own with these options, its directory open.
  void Restart(const ScratchOptions& options) {
    // The directory is closed before inst_ is reset and a new instance started, so the directory
    // opened next belongs to the new store.
    CloseDirectory();
    inst_.reset();
    StartInstance(options);
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }
  // A fresh record on each run, so fields a previous run wrote (MdsTxt, OprCnt) cannot pass a
  // later check.
  int32_t Run(ScriptedWork& work, const AdminOp& op = kAdmCreCtn, uint32_t flags = 0) {
    fb_ = NewFeedback();
    return RunAdminRequest(op, hdl(), &fb_, flags, work);
  }

  // A directory write in the request's transaction, as every step makes
  // them: 0, or 1 with WCode 480 when it meets a lock conflict.
  static int32_t WriteProbe(AdminRequest& req) {
    // kOverwrite lets the write succeed whether or not an earlier run or attempt left the key
    // stored.
    return AnswerOf(storage::RecordPut(&req.dir()->files[kFileContainers], req.txn(),
                                       Bytes(kProbe), Bytes("v"), storage::PutMode::kOverwrite),
                    DirAccess::kPut, req.fb());
  }
  bool ProbeStored() {
    // Reads with no transaction and asks only for the length, so the answer is whether the key is
    // stored now.
    uint32_t length = 0;
    return storage::RecordGet(&dir()->files[kFileContainers], nullptr, Bytes(kProbe), {}, &length)
        .ok();
  }

  // A closed file in the location, as a removal list takes it.
  SPC_DBF MakeFile(const std::string& name) {
    // Created with autocommit and closed again at once, so the returned descriptor names an
    // existing, closed file.
    SPC_DBF file = mds::testing::ScratchFile(name, SPC_DBF_KIND_ROWS);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Ssm_DbOpen(ctl(), &file, nullptr, 4096, location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              0)
        << fb.MdsTxt;
    EXPECT_EQ(Ssm_DbClose(ctl(), &file, &fb), 0);
    EXPECT_TRUE(FileExists(name));
    return file;
  }
};

// A null record, or one with a format id the frame does not take, answers MDS_RET_IVL_EHR. Handle
// faults answer MDS_RET_IVL_HDL. In none of these cases does a check or an attempt run.
TEST_F(AdminFrameTest, EntryChecksAnswerBeforeAnythingRuns) {
  ScriptedWork work;
  MDS_FEEDBACK foreign = spi::testing::StaleFeedback();
  // memcmp against `before` shows that the frame writes nothing into a record it refuses.
  foreign.FMTID = 0x01020161;
  const MDS_FEEDBACK before = foreign;
  EXPECT_EQ(RunAdminRequest(kAdmCreCtn, hdl(), nullptr, 0, work), MDS_RET_IVL_EHR);
  EXPECT_EQ(RunAdminRequest(kAdmCreCtn, hdl(), &foreign, 0, work), MDS_RET_IVL_EHR);
  EXPECT_EQ(std::memcmp(&foreign, &before, sizeof before), 0);

  // Two copies of the valid handle: one with its id word zeroed and one with its owner cleared, as
  // a terminated handle has.
  MDS_CTL_HDL stranger = *hdl();
  stranger.FMTID = 0;
  MDS_CTL_HDL orphan = *hdl();
  orphan.owner = nullptr;
  struct Case {
    const char* name;
    MDS_CTL_HDL* handle;
    const AdminOp& op;
    std::string line;
  } cases[] = {
      {"no handle, create names it", nullptr, kAdmCreCtn,
       spi::testing::FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL")},
      {"wrong id word, drop does not", &stranger, kAdmDrpCtn,
       spi::testing::FailureLine(MDS_RET_IVL_HDL)},
      {"terminated handle", &orphan, kAdmDscTbl,
       spi::testing::FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL")},
  };
  for (const Case& c : cases) {
    // A stale record shows that the frame writes zero into WCode and ICode rather than leaving
    // them.
    fb_ = spi::testing::StaleFeedback();
    EXPECT_EQ(RunAdminRequest(c.op, c.handle, &fb_, MDS_ADM_TIMING, work), MDS_RET_IVL_HDL)
        << c.name;
    EXPECT_EQ(fb_.MdsTxt, c.line) << c.name;
    EXPECT_EQ(fb_.WCode, 0) << c.name;
    EXPECT_EQ(fb_.ICode, 0) << c.name;
  }
  EXPECT_EQ(work.attempts, 0);
  // admCount stays zero: no request was admitted and counted.
  EXPECT_EQ(ctl()->admCount, 0u);
}

TEST_F(AdminFrameTest, ACheckThatFailsEndsTheRequestBeforeAdmission) {
  ScriptedWork work;
  // spi::Fail writes the failure line into the record and returns its code.
  work.check = [](MDS_FEEDBACK* fb) { return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_CTN"); };
  EXPECT_EQ(Run(work, kAdmCreCtn, MDS_ADM_TIMING), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, spi::testing::FailureLine(MDS_RET_IVL_REF, "MDS_INP_CTN"));
  EXPECT_EQ(work.attempts, 0);
  EXPECT_EQ(ctl()->admCount, 0u);
  EXPECT_EQ(fb_.OprCnt, 0);  // the totals are reported all the same
}

TEST_F(AdminFrameTest, AnAttemptSeesItsRequestAreaWhichIsClearedAtTheEnd) {
  ScriptedWork work;
  // The work area is filled with a byte pattern, so a zero in seen.work[0] proves the area was
  // cleared at admission.
  std::memset(&dir()->admReq.work, 0x5A, sizeof dir()->admReq.work);
  ASSERT_EQ(Run(work, kAdmDscCTS), 0) << fb_.MdsTxt;
  const DIR_ADMREQ& seen = work.seen;
  EXPECT_EQ(seen.opCode, kAdmDscCTS.code);
  EXPECT_EQ(seen.state, DIR_ADMREQ_ADMITTED);
  // Exactly the active-transaction flag: this describe request runs inside a transaction on the
  // default instance.
  EXPECT_EQ(seen.flags, DIR_ADMREQ_TXN_ACTIVE);
  EXPECT_STREQ(seen.txn.name, "AdmDscCTS");
  EXPECT_NE(seen.txn.txnId, 0u);
  // The transaction's id is the locker of the container lock; this request asks both locks in
  // IREAD mode.
  EXPECT_EQ(seen.ctnLock.locker, seen.txn.txnId);
  EXPECT_EQ(seen.ctnLock.mode, SPC_LOCK_IREAD);
  EXPECT_EQ(seen.tblLock.mode, SPC_LOCK_IREAD);
  EXPECT_EQ(seen.work[0], 0);  // cleared at admission
  // Once the request ends, the area is reset: no op code, state ENDED and the transaction flag
  // off.
  EXPECT_EQ(dir()->admReq.opCode, 0);
  EXPECT_EQ(dir()->admReq.state, DIR_ADMREQ_ENDED);
  EXPECT_EQ(dir()->admReq.flags & DIR_ADMREQ_TXN_ACTIVE, 0u);
}

TEST_F(AdminFrameTest, ACommitKeepsTheWritesFinishesTheCachesAndRemovesTheDroppedFiles) {
  ScriptedWork work;
  int undone = 0, finished = 0;
  // One file per removal list. At commit only the after-commit list runs, so `dropped` goes and
  // `made` stays.
  SPC_DBF dropped = MakeFile("dropped.mds");
  SPC_DBF made = MakeFile("made.mds");
  work.attempt = [&](AdminRequest& req) {
    EXPECT_EQ(req.OnAbort([&] { ++undone; }), 0);
    EXPECT_EQ(req.OnCommit([&] { ++finished; }), 0);
    EXPECT_TRUE(req.removalsAfterCommit().Reserve(1));
    req.removalsAfterCommit().AddFile(dropped, location());
    EXPECT_TRUE(req.removalsOnFailure().Reserve(1));
    req.removalsOnFailure().AddFile(made, location());
    return WriteProbe(req);
  };
  ASSERT_EQ(Run(work), 0) << fb_.MdsTxt;
  EXPECT_TRUE(ProbeStored());
  EXPECT_EQ(undone, 0);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(FileExists("dropped.mds"));
  EXPECT_TRUE(FileExists("made.mds"));
  // A clean success writes no message line.
  EXPECT_EQ(fb_.MdsTxt[0], '\0');
}

TEST_F(AdminFrameTest, AFailureAbortsTheWritesUndoesTheCachesAndRemovesTheFilesItMade) {
  ScriptedWork work;
  uint32_t field = 7;
  std::vector<int> order;
  SPC_DBF dropped = MakeFile("dropped.mds");
  SPC_DBF made = MakeFile("made.mds");
  work.attempt = [&](AdminRequest& req) {
    // Save copies the 7 before the change, so the abort writes 7 back over the 9.
    EXPECT_EQ(req.Save(field), 0);
    field = 9;
    EXPECT_EQ(req.OnAbort([&] { order.push_back(1); }), 0);
    EXPECT_EQ(req.OnAbort([&] { order.push_back(2); }), 0);
    EXPECT_EQ(req.OnCommit([&] { order.push_back(99); }), 0);
    EXPECT_TRUE(req.removalsAfterCommit().Reserve(1));
    req.removalsAfterCommit().AddFile(dropped, location());
    EXPECT_TRUE(req.removalsOnFailure().Reserve(1));
    req.removalsOnFailure().AddFile(made, location());
    // A failing write keeps its own answer. Otherwise the request fails after a write, so the
    // abort has a stored record to take back.
    if (int32_t rc = WriteProbe(req)) return rc;
    return spi::Fail(req.fb(), MDS_RET_ADMCTNEXIST);
  };
  EXPECT_EQ(Run(work), MDS_RET_ADMCTNEXIST);
  EXPECT_EQ(fb_.MdsTxt, spi::testing::FailureLine(MDS_RET_ADMCTNEXIST));
  EXPECT_EQ(work.attempts, 1);
  EXPECT_FALSE(ProbeStored());
  EXPECT_EQ(field, 7u);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));  // undone in reverse, never finished
  // `dropped` stays because the after-commit list is forgotten at an abort; `made` goes with the
  // final failure.
  EXPECT_TRUE(FileExists("dropped.mds"));
  EXPECT_FALSE(FileExists("made.mds"));
  EXPECT_EQ(dir()->admReq.txn.flags & SPC_TXN_ACTIVE, 0u);
}

TEST_F(AdminFrameTest, AFailedCommitIsAnAbort) {
  ScriptedWork work;
  int undone = 0, finished = 0;
  work.attempt = [&](AdminRequest& req) {
    EXPECT_EQ(req.OnAbort([&] { ++undone; }), 0);
    EXPECT_EQ(req.OnCommit([&] { ++finished; }), 0);
    const int32_t rc = WriteProbe(req);
    // The commit's log write is the next write.
    storage::ArmFault(Fault::kWrite, 1);
    return rc;
  };
  const int32_t rc = Run(work);
  storage::ClearFaults();
  // The commit's failure becomes both the answer and RCode. The undo ran once and the finish never
  // ran.
  EXPECT_EQ(rc, MDS_RET_SSM_TXNCMT);
  EXPECT_EQ(fb_.RCode, MDS_RET_SSM_TXNCMT);
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(ProbeStored());
}

// Files a request made stay for its retry; only the final failure removes
// them, also when the retry cannot begin its transaction.
TEST_F(AdminFrameTest, FilesARequestMadeOutliveItsRetryAndGoWithItsFailure) {
  // Example: with 2 deadlocks, the first attempt's write and the retry's write both conflict, so
  // kAdmCreCtn answers MDS_RET_ADMCTNINCRE. The file made in attempt 1 was still there as the
  // retry began, giving {false, true}, and is then removed.
  struct Case {
    const char* name;
    uint32_t conflicts;
    bool retryCannotBegin;
    int32_t rc;
    std::vector<bool> thereAtStart;  // the file, as each attempt starts
    bool left;                       // the file is there after the request
  } cases[] = {
      {"the retry commits", 1, false, 0, {false, true}, true},
      {"conflicts outlast the retry", 2, false, MDS_RET_ADMCTNINCRE, {false, true}, false},
      {"the retry cannot begin", 1, true, MDS_RET_SSM_TXNBEG, {false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWork work;
    std::vector<bool> thereAtStart;
    work.attempt = [&](AdminRequest& req) {
      thereAtStart.push_back(FileExists("made.mds"));
      if (req.attempt() == 1) {
        SPC_DBF made = MakeFile("made.mds");
        EXPECT_TRUE(req.removalsOnFailure().Reserve(1));
        req.removalsOnFailure().AddFile(made, location());
        // The undo runs after the abort, right before the retry's begin.
        if (c.retryCannotBegin) {
          // The undo arms a storage allocation fault, so the retry's begin fails with
          // MDS_RET_SSM_TXNBEG and no second attempt runs.
          EXPECT_EQ(req.OnAbort([] { storage::ArmFault(Fault::kDbAlloc, 1); }), 0);
        }
      }
      return WriteProbe(req);
    };
    // A deadlock on the first c.conflicts record operations, each one a probe write here.
    FaultGuard fault(Fault::kRecordDeadlock, 1, FaultGuard::Times{c.conflicts});
    EXPECT_EQ(Run(work), c.rc);
    fault.Clear();
    EXPECT_EQ(thereAtStart, c.thereAtStart);
    EXPECT_EQ(FileExists("made.mds"), c.left);
    MDS_FEEDBACK fb = NewFeedback();
    // Removes the file for the next case; the answer is ignored because the file may already be
    // gone.
    SPC_DBF made = mds::testing::ScratchFile("made.mds", SPC_DBF_KIND_ROWS);
    Ssm_DbRemove(ctl(), &made, location().c_str(), &fb);
  }
}

// What an aborted attempt meant to do after its commit is forgotten with
// it: a retry that commits without asking again neither finishes those
// cache changes nor removes those files.
TEST_F(AdminFrameTest, ARetryCommitsOnlyWhatItsOwnAttemptAskedFor) {
  ScriptedWork work;
  int finished = 0;
  SPC_DBF dropped = MakeFile("dropped.mds");
  work.attempt = [&](AdminRequest& req) {
    // Only the first attempt registers; its write deadlocks and the retry, which registers
    // nothing, commits.
    if (req.attempt() == 1) {
      EXPECT_EQ(req.OnCommit([&] { ++finished; }), 0);
      EXPECT_TRUE(req.removalsAfterCommit().Reserve(1));
      req.removalsAfterCommit().AddFile(dropped, location());
    }
    return WriteProbe(req);
  };
  FaultGuard fault(Fault::kRecordDeadlock, 1, FaultGuard::Times{1});
  ASSERT_EQ(Run(work), 0) << fb_.MdsTxt;
  EXPECT_EQ(work.attempts, 2);
  EXPECT_TRUE(ProbeStored());
  // The finish and the removal registered by the aborted attempt were dropped with it.
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(FileExists("dropped.mds"));
}

// A removal after the commit that fails leaves the request done: a warning
// that names what was left, with the library's answer, never a failure.
TEST_F(AdminFrameTest, ARemovalThatFailsAfterTheCommitIsAWarningNamingTheFile) {
  ScriptedWork work;
  SPC_DBF dropped = MakeFile("dropped.mds");
  SPC_DBF other = MakeFile("other.mds");
  // A second handle on the file keeps it from being removed.
  SPC_DBF holder = mds::testing::ScratchFile("dropped.mds", SPC_DBF_KIND_ROWS);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Ssm_DbOpen(ctl(), &holder, nullptr, 4096, location().c_str(), &fb,
                       SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
            0)
      << fb.MdsTxt;
  work.attempt = [&](AdminRequest& req) {
    // `dropped` is listed first, so its failing removal is met before `other`'s.
    EXPECT_TRUE(req.removalsAfterCommit().Reserve(2));
    req.removalsAfterCommit().AddFile(dropped, location());
    req.removalsAfterCommit().AddFile(other, location());
    return WriteProbe(req);
  };
  // The request committed, yet it answers MDS_RET_WARN because a removal after the commit failed.
  EXPECT_EQ(Run(work, kAdmDrpCTS), MDS_RET_WARN);
  // The holder is closed only after the run, so the removal met a file still held open.
  Ssm_DbClose(ctl(), &holder, &fb);
  EXPECT_TRUE(ProbeStored());
  EXPECT_EQ(fb_.RCode, MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_THAT(fb_.IntTxt, HasSubstr("SRet="));
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("MDS_RET_WARN(1)"));
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(dropped.mds in /"));
  EXPECT_THAT(fb_.MdsWrn, HasSubstr("MDS_RET_WARN_SSM_RESP(480)"));
  EXPECT_TRUE(FileExists("dropped.mds"));
  EXPECT_FALSE(FileExists("other.mds"));  // the later removals still ran
  // A committed request with a warning still leaves the request area ended.
  EXPECT_EQ(dir()->admReq.opCode, 0);
}

// Lock conflicts: retried once on a transactional instance; the request's
// own code once they outlast the retry; at once for a lock held elsewhere.
TEST_F(AdminFrameTest, LockConflictsAreRetriedOnceThenAnsweredByTheRequestsCode) {
  struct Case {
    const char* name;
    Fault fault;
    uint32_t conflicts;        // record operations that meet it, from the first
    bool refuseHeld;           // the step passes its answer through RefuseHeldLock
    const AdminOp& op;
    int32_t rc;
    int attempts;
  } cases[] = {
      {"one deadlock", Fault::kRecordDeadlock, 1, false, kAdmCreCtn, 0, 2},
      {"deadlocks outlast the retry", Fault::kRecordDeadlock, 2, false, kAdmCreCtn,
       MDS_RET_ADMCTNINCRE, 2},
      {"a refused lock on a write", Fault::kRecordNotGranted, 1, false, kAdmDrpCTS, 0, 2},
      {"table-set request", Fault::kRecordNotGranted, 2, false, kAdmAddCTS, MDS_RET_ADMCTSINCRE,
       2},
      {"a lock held elsewhere", Fault::kRecordNotGranted, 1, true, kAdmDscCtn,
       MDS_RET_ADMCTNINCRE, 1},
      {"a deadlocked lookup", Fault::kRecordDeadlock, 1, true, kAdmDscCtn, 0, 2},
  };
  // "A lock held elsewhere": a refused lock passed through RefuseHeldLock becomes kAdmDscCtn's
  // conflict code after one attempt. A deadlock passes through RefuseHeldLock unchanged and is
  // retried. A refused lock on a write that does not pass through it is retried too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWork work;
    int undone = 0;
    work.attempt = [&](AdminRequest& req) {
      EXPECT_EQ(req.OnAbort([&] { ++undone; }), 0);
      const int32_t rc = WriteProbe(req);
      return c.refuseHeld ? req.RefuseHeldLock(rc) : rc;
    };
    FaultGuard fault(c.fault, 1, FaultGuard::Times{c.conflicts});
    EXPECT_EQ(Run(work, c.op), c.rc);
    EXPECT_EQ(work.attempts, c.attempts);
    // Each aborted attempt runs its undo. With "deadlocks outlast the retry", both attempts abort,
    // giving 2; with "one deadlock", only the first aborts, giving 1.
    EXPECT_EQ(undone, c.rc == 0 ? c.attempts - 1 : c.attempts);
    EXPECT_EQ(ProbeStored(), c.rc == 0);
    if (c.rc != 0) {
      EXPECT_EQ(fb_.WCode, 0);  // a failure, not a warning
      EXPECT_NE(fb_.ICode, 0);  // the library's answer stays
      EXPECT_EQ(fb_.MdsTxt, spi::testing::FailureLine(c.rc));
    } else {
      EXPECT_EQ(fb_.ICode, 0);
    }
    fault.Clear();
    // Deletes the probe outside any transaction, so the next case starts without it.
    storage::RecordDelete(&dir()->files[kFileContainers], nullptr, Bytes(kProbe));
  }
}

TEST_F(AdminFrameTest, DirectoryAnswersOfALookupConflictAreRetriedToo) {
  // The two directory warnings a lookup conflict answers; each is retried like a record conflict.
  for (const int32_t reason : {MDS_RET_WARN_SDIR_RESP, MDS_RET_WARN_RDIR_RESP}) {
    ScriptedWork work;
    work.attempt = [&](AdminRequest& req) {
      // The first attempt warns and the second succeeds, so the answer is 0 after two attempts.
      return req.attempt() == 1 ? spi::Warn(req.fb(), reason) : 0;
    };
    EXPECT_EQ(Run(work), 0) << reason;
    EXPECT_EQ(work.attempts, 2);
  }
}

TEST_F(AdminFrameTest, WithoutTransactionsNothingIsRetried) {
  // A store of its own without transactions.
  Restart({.transactional = false});
  ScriptedWork work;
  int undone = 0;
  work.attempt = [&](AdminRequest& req) {
    EXPECT_FALSE(req.transactional());
    EXPECT_EQ(req.area().flags & DIR_ADMREQ_TXN_ACTIVE, 0u);
    EXPECT_EQ(req.OnAbort([&] { ++undone; }), 0);
    return WriteProbe(req);
  };
  // A single deadlock is answered with the conflict code without a retry. The registered undo
  // still runs, since the frame undoes cache changes even with no transaction to abort.
  FaultGuard fault(Fault::kRecordDeadlock, 1);
  EXPECT_EQ(Run(work), MDS_RET_ADMCTNINCRE);
  EXPECT_EQ(work.attempts, 1);
  EXPECT_EQ(undone, 1);
}

TEST_F(AdminFrameTest, AWarningOtherThanAConflictIsCommittedAndAnsweredWithoutTransactions) {
  for (const bool transactional : {true, false}) {
    SCOPED_TRACE(transactional ? "transactional" : "without transactions");
    Restart({.transactional = transactional});
    ScriptedWork work;
    work.attempt = [&](AdminRequest& req) {
      if (int32_t rc = WriteProbe(req)) return rc;
      return spi::Warn(req.fb(), MDS_RET_WARN_NOTFND);
    };
    // A transactional request answers with its commit's result, 0, so the warning is not reported.
    // Without transactions the warning itself is the answer, and the write stays in both cases.
    EXPECT_EQ(Run(work, kAdmDscCtn), transactional ? 0 : MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, transactional ? 0 : MDS_RET_WARN_NOTFND);
    EXPECT_TRUE(ProbeStored());
  }
}

TEST_F(AdminFrameTest, ASecondRequestIsRefusedWhileOneRuns) {
  // `entered` tells the main thread that the first request is inside its attempt; `release` lets
  // that attempt return. A shared_future is used because the lambda waits on it by reference.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedWork first;
  first.attempt = [&](AdminRequest&) {
    entered.set_value();
    released.wait();
    return 0;
  };
  int32_t firstRc = -1;
  std::thread runner([&] {
    MDS_FEEDBACK fb = NewFeedback();
    firstRc = RunAdminRequest(kAdmCreCtn, hdl(), &fb, 0, first);
  });
  entered.get_future().wait();

  ScriptedWork second;
  // The second request is refused during admission, while the first is still inside its attempt.
  EXPECT_EQ(Run(second, kAdmDscCtn, MDS_ADM_TIMING), MDS_RET_ADMACTSESADM);
  EXPECT_EQ(fb_.MdsTxt, spi::testing::FailureLine(MDS_RET_ADMACTSESADM));
  EXPECT_EQ(second.attempts, 0);
  EXPECT_EQ(fb_.OprCnt, 1);  // the running request's count
  EXPECT_EQ(dir()->admReq.opCode, kAdmCreCtn.code);  // left alone

  release.set_value();
  runner.join();
  EXPECT_EQ(firstRc, 0);
  // Once the first request has left the frame, the same work is admitted.
  EXPECT_EQ(Run(second, kAdmDscCtn), 0);
}

TEST_F(AdminFrameTest, AnOpenSessionRefusesCreatesAndDropsOnly) {
  uint32_t number = 0;
  // Admits and marks a session as opened, so a session is open for the requests that follow.
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::EndSessionOpen(ctl(), /*opened=*/true);
  // Create, drop and add requests are refused while a session is open; the describe and list
  // requests below run.
  for (const AdminOp* op : {&kAdmCreCtn, &kAdmDrpCtn, &kAdmAddCTS, &kAdmCreTbl, &kAdmCreIdx}) {
    ScriptedWork work;
    EXPECT_EQ(Run(work, *op), MDS_RET_ADMACTSESADM) << op->txnName;
  }
  for (const AdminOp* op : {&kAdmDscCtn, &kAdmDscCTS, &kAdmDscTbl, &kAdmLstCtn}) {
    ScriptedWork work;
    EXPECT_EQ(Run(work, *op), 0) << op->code;
  }
  // With the session closed, creates are admitted again.
  mds::instance::SessionClosed(ctl());
  ScriptedWork work;
  EXPECT_EQ(Run(work, kAdmCreCtn), 0);
}

TEST_F(AdminFrameTest, TimingFieldsReportTheInstancesTotalsOnRequest) {
  ScriptedWork work;
  ASSERT_EQ(Run(work), 0);
  EXPECT_EQ(fb_.OprCnt, 0);  // not asked for
  ASSERT_EQ(Run(work, kAdmDscCtn, MDS_ADM_TIMING), 0);
  const mds::instance::AdminTotals totals = mds::instance::AdminTotalsOf(ctl());
  // Both of this test's requests are counted, including the first one that ran without the flag.
  // DscDur holds the total ticks and OprDur the last request's ticks.
  EXPECT_EQ(fb_.OprCnt, 2);
  EXPECT_EQ(fb_.DscDur, totals.ticks);
  EXPECT_EQ(fb_.OprDur, totals.lastTicks);
  EXPECT_GE(fb_.DscDur, fb_.OprDur);
  // No request is marked busy once both have ended.
  EXPECT_EQ(ctl()->admBusy, 0u);
}

TEST_F(AdminFrameTest, ARequestWithoutATransactionRunsOnceOutsideOne) {
  ScriptedWork work;
  work.attempt = [&](AdminRequest& req) {
    // kAdmLstCtn has no transaction even on a transactional instance, so its single deadlock is
    // answered with the conflict code after one attempt.
    EXPECT_EQ(req.txn()->flags & SPC_TXN_ACTIVE, 0u);
    return WriteProbe(req);
  };
  FaultGuard fault(Fault::kRecordDeadlock, 1);
  EXPECT_EQ(Run(work, kAdmLstCtn), MDS_RET_ADMCTNINCRE);
  EXPECT_EQ(work.attempts, 1);
}

}  // namespace
}  // namespace mds::admin
