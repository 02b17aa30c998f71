#include "mds/admin/adm_frame.h"

#include <cstring>
#include <new>
#include <utility>

#include "mds/directory/dir_mutex.h"
#include "mds/instance/admission.h"
#include "mds/instance/ctl_locks.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace mds::admin {
namespace {

constexpr std::string_view kAreaItem = "DIR_ADMREQ";

// The instance behind a handle whose id word is right and whose instance
// has its directory open; null otherwise.
CTL_DSC* InstanceOf(MDS_CTL_HDL* hdl) {
  if (!spi::IdWordIs(hdl, MDS_CTL_HDL_FMTID)) return nullptr;
  CTL_DSC* ctl = hdl->owner;
  if (!spi::IdWordIs(ctl, CTL_DSC_FMTID) || !spi::IdWordIs(ctl->directory, DIR_DSC_FMTID)) {
    return nullptr;
  }
  return ctl;
}

// A record for the steps whose answers are not the request's (the abort
// after a failure, the checkpoint).
MDS_FEEDBACK ScratchRecord() {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  return fb;
}

void ReportTotals(const CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  const mds::instance::AdminTotals totals = mds::instance::AdminTotalsOf(ctl);
  fb->DscDur = totals.ticks;
  fb->OprCnt = static_cast<int32_t>(totals.count);
  fb->OprDur = totals.lastTicks;
}

}  // namespace

// The frame's steps from admission to the end of the request.
class AdminFrame {
 public:
  AdminFrame(AdminRequest& req, AdminWork& work) : req_(req), work_(work) {}
  friend class AdminRequest;

  int32_t Run() {
    DIR_ADMREQ& area = req_.area();
    std::memset(&area, 0, sizeof area);
    area.opCode = req_.op().code;
    area.state = DIR_ADMREQ_ADMITTED;
    int32_t rc = Guarded([&] { return work_.Prepare(req_); });
    if (rc == MDS_RET_OK) rc = Attempts();
    if (spi::IsSuccess(rc) && area.state == DIR_ADMREQ_COMMITTED) {
      rc = Guarded([&] { return work_.AfterCommit(req_, rc); });
    }
    Guarded([&] {
      work_.Finish(req_);
      return MDS_RET_OK;
    });
    area.opCode = 0;
    area.state = DIR_ADMREQ_ENDED;
    return rc;
  }

 private:
  // A request's step that throws (none should: the store's code reports
  // its failures) fails the request like one that ran out of memory, so
  // the frame still ends the transaction and undoes the caches.
  template <typename Step>
  int32_t Guarded(Step step) {
    try {
      return step();
    } catch (...) {
      return spi::Fail(req_.fb(), MDS_RET_SYS_MALLOC, kAreaItem);
    }
  }

  // A compensating transaction: the request's attempts over `work_`, with
  // their own bound.
  int32_t Compensation() {
    req_.maxAttempts_ = kCompensationAttempts;
    const int32_t rc = Attempts();
    req_.maxAttempts_ = kAdminAttempts;
    return rc;
  }

  bool HasTransaction() const { return req_.transactional_ && !req_.op().txnName.empty(); }

  int32_t Attempts() {
    for (req_.attempt_ = 1;; ++req_.attempt_) {
      if (int32_t rc = BeginAttempt()) {
        // A retry that cannot begin is the request's final failure: the
        // files the first attempt made and kept for it go now.
        RemoveWhatTheRequestMade();
        return rc;
      }
      int32_t rc = Guarded([&] { return work_.Attempt(req_); });
      if (spi::IsSuccess(rc) && !IsRetryableConflict(rc, req_.fb())) rc = RaiseCounter(rc);
      if (IsRetryableConflict(rc, req_.fb())) {
        const bool retry = HasTransaction() && req_.attempt_ < req_.maxAttempts_;
        EndInAbort(/*final=*/!retry);
        if (retry) continue;
        return ConflictOutlasted();
      }
      if (!spi::IsSuccess(rc)) {
        EndInAbort(/*final=*/true);
        return rc;
      }
      return EndInCommit(rc);
    }
  }

  // A request that changes the directory raises its change counter in its
  // transaction, so every other process's next lookup sees the change. The
  // attempt's answer when that works, else the raise's.
  int32_t RaiseCounter(int32_t rc) {
    if (!req_.op().changesDirectory && req_.building_.empty()) return rc;
    const int32_t raised = Dir_StateRaise(req_.ctl(), req_.txn(), req_.building_, &before_,
                                          &after_, req_.fb());
    if (raised != MDS_RET_OK) return raised;
    raised_ = true;
    return rc;
  }

  // Names the transaction, begins it and points the lock requests at their
  // names and its locker. A failing begin ends the request without an
  // abort.
  int32_t BeginAttempt() {
    mds::instance::RetakeLocksAfterBreak(req_.ctl());
    DIR_ADMREQ& area = req_.area();
    SPC_TXN& txn = area.txn;
    req_.building_.clear();
    raised_ = false;
    std::memset(&txn, 0, sizeof txn);
    std::memset(&area.ctnLock, 0, sizeof area.ctnLock);
    std::memset(&area.tblLock, 0, sizeof area.tblLock);
    const std::string_view name = req_.op().txnName.substr(0, sizeof txn.name - 1);
    if (!name.empty()) std::memcpy(txn.name, name.data(), name.size());
    txn.owner = req_.dir();
    if (HasTransaction()) {
      if (int32_t rc = Ssm_TxnBegin(req_.ctl(), &txn, req_.fb(), 0)) return rc;
      area.flags |= DIR_ADMREQ_TXN_ACTIVE;
    }
    area.ctnLock = {&area.ctnLockName, txn.txnId, LockModeValue(req_.op().containerLock), 0, 0,
                    {}, {}};
    area.tblLock = {&area.tblLockName, txn.txnId, LockModeValue(req_.op().tableLock), 0, 0, {},
                    {}};
    return MDS_RET_OK;
  }

  // Ends the transaction by abort, puts the caches back and forgets what
  // the attempt would have removed. A final abort removes the files the
  // request made (a retry keeps them) and takes a checkpoint. The abort's
  // own answer is no concern of the request's, whose failure is already in
  // the record.
  void EndInAbort(bool final) {
    DIR_ADMREQ& area = req_.area();
    MDS_FEEDBACK scratch = ScratchRecord();
    if (area.flags & DIR_ADMREQ_TXN_ACTIVE) {
      Ssm_TxnEnd(req_.ctl(), &area.txn, &scratch, SSM_TXN_ABORT);
      area.flags &= ~DIR_ADMREQ_TXN_ACTIVE;
    }
    area.state = DIR_ADMREQ_ABORTED;
    UndoCacheChanges();
    req_.finish_.clear();
    req_.afterCommit_.Clear();
    if (final) {
      RemoveWhatTheRequestMade();
      scratch = ScratchRecord();
      Ssm_Checkpoint(req_.ctl(), &scratch);
    }
  }

  void RemoveWhatTheRequestMade() {
    MDS_FEEDBACK scratch = ScratchRecord();
    req_.onFailure_.Run(req_.ctl(), &scratch);
  }

  void UndoCacheChanges() {
    // Sessions search the caches while a describe runs; they see them
    // either changed or put back, never half way.
    mds::directory::MutexHold hold(req_.ctl(), req_.dir()->mutex, nullptr);
    for (auto undo = req_.undo_.rbegin(); undo != req_.undo_.rend(); ++undo) (*undo)();
    req_.undo_.clear();
  }

  // Commits; a failed commit is an abort. After the commit the cache
  // changes are finished, the removals run and a checkpoint is taken.
  int32_t EndInCommit(int32_t rc) {
    DIR_ADMREQ& area = req_.area();
    if (area.flags & DIR_ADMREQ_TXN_ACTIVE) {
      area.flags &= ~DIR_ADMREQ_TXN_ACTIVE;
      const int32_t committed = Ssm_TxnEnd(req_.ctl(), &area.txn, req_.fb(), 0);
      if (committed != MDS_RET_OK) {
        // The library ended the transaction; nothing is left to abort.
        EndInAbort(/*final=*/true);
        return committed;
      }
      rc = MDS_RET_OK;
    }
    area.state = DIR_ADMREQ_COMMITTED;
    if (raised_) mds::directory::Dir_StateCommitted(req_.ctl(), before_, after_);
    req_.undo_.clear();
    for (auto& finish : req_.finish_) finish();
    req_.finish_.clear();
    req_.onFailure_.Clear();
    MDS_FEEDBACK removal = ScratchRecord();
    mds::directory::LeftOverName leftOver{};
    if (req_.afterCommit_.Run(req_.ctl(), &removal, &leftOver) != MDS_RET_OK &&
        rc == MDS_RET_OK) {
      rc = WarnLeftOver(removal, leftOver);
    }
    MDS_FEEDBACK scratch = ScratchRecord();
    Ssm_Checkpoint(req_.ctl(), &scratch);
    return rc;
  }

  // The drop has committed whatever a removal answers: a file or sequence
  // left behind is no reason to report it as failed, but the caller hears
  // of it (the next create of its table set removes it).
  int32_t WarnLeftOver(const MDS_FEEDBACK& removal, const mds::directory::LeftOverName& name) {
    MDS_FEEDBACK* fb = req_.fb();
    fb->ICode = removal.ICode;
    std::memcpy(fb->IntTxt, removal.IntTxt, sizeof fb->IntTxt);
    spi::SetDetail(fb, name.text);
    return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
  }

  // A conflict that the retry did not get past: the request's own code,
  // keeping the library's code and text of the last conflict.
  int32_t ConflictOutlasted() {
    MDS_FEEDBACK* fb = req_.fb();
    fb->WCode = 0;
    return spi::Fail(fb, req_.op().conflictCode);
  }

  AdminRequest& req_;
  AdminWork& work_;
  // The change counter's raise by the current attempt, if it made one.
  bool raised_ = false;
  mds::directory::DirState before_;
  mds::directory::DirState after_;
};

bool IsRetryableConflict(int32_t rc, const MDS_FEEDBACK* fb) {
  return rc == MDS_RET_WARN &&
         (fb->WCode == MDS_RET_WARN_SDIR_RESP || fb->WCode == MDS_RET_WARN_RDIR_RESP ||
          fb->WCode == MDS_RET_WARN_SSM_RESP);
}

AdminRequest::AdminRequest(const AdminOp& op, CTL_DSC* ctl, MDS_FEEDBACK* fb)
    : op_(op), ctl_(ctl), fb_(fb), transactional_((ctl->flags & CTL_TRANSACTIONAL) != 0) {}

int32_t AdminRequest::RefuseHeldLock(int32_t rc) {
  if (rc != MDS_RET_WARN || fb_->WCode != MDS_RET_WARN_SSM_RESP) return rc;
  if (mds::storage::OutcomeOfRecordedCode(fb_->ICode) != mds::storage::Outcome::kNotGranted) {
    return rc;
  }
  fb_->WCode = 0;
  return spi::Fail(fb_, op_.conflictCode);
}

int32_t AdminRequest::Register(std::vector<std::function<void()>>& list,
                               std::function<void()> action) {
  try {
    list.push_back(std::move(action));
  } catch (const std::bad_alloc&) {
    return spi::Fail(fb_, MDS_RET_SYS_MALLOC, kAreaItem);
  }
  return MDS_RET_OK;
}

int32_t AdminRequest::Compensate(AdminWork& undo) {
  MDS_FEEDBACK own = ScratchRecord();
  MDS_FEEDBACK* const requests = fb_;
  fb_ = &own;
  const int32_t rc = AdminFrame(*this, undo).Compensation();
  fb_ = requests;
  return rc;
}

int32_t AdminRequest::OnAbort(std::function<void()> undo) { return Register(undo_, std::move(undo)); }

int32_t AdminRequest::NoteBuilding(const mds::directory::BuildingPart& part, bool add) {
  try {
    building_.push_back({part, add});
  } catch (const std::bad_alloc&) {
    return spi::Fail(fb_, MDS_RET_SYS_MALLOC, kAreaItem);
  }
  return MDS_RET_OK;
}

int32_t AdminRequest::OnCommit(std::function<void()> finish) {
  return Register(finish_, std::move(finish));
}

int32_t AdminRequest::SaveBytes(void* where, std::size_t size) {
  try {
    std::vector<uint8_t> saved(static_cast<const uint8_t*>(where),
                               static_cast<const uint8_t*>(where) + size);
    return OnAbort([where, saved = std::move(saved)] {
      std::memcpy(where, saved.data(), saved.size());
    });
  } catch (const std::bad_alloc&) {
    return spi::Fail(fb_, MDS_RET_SYS_MALLOC, kAreaItem);
  }
}

int32_t RunAdminRequest(const AdminOp& op, MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb,
                        uint32_t callerFlags, AdminWork& work) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  spi::ClearFeedback(fb);
  CTL_DSC* ctl = InstanceOf(hdl);
  if (ctl == nullptr) return spi::Fail(fb, MDS_RET_IVL_HDL, op.namesHandle ? "MDS_CTL_HDL" : "");

  int32_t rc;
  try {
    rc = work.Check(fb);
  } catch (...) {
    rc = spi::Fail(fb, MDS_RET_SYS_MALLOC, kAreaItem);
  }
  if (rc == MDS_RET_OK) {
    if (!mds::instance::AdmitAdminRequest(ctl, op.refusedWhileSessions, spi::TickMs())) {
      rc = spi::Fail(fb, MDS_RET_ADMACTSESADM);
    } else {
      AdminRequest req(op, ctl, fb);
      rc = AdminFrame(req, work).Run();
      mds::instance::EndAdminRequest(ctl, spi::TickMs());
    }
  }
  if (callerFlags & MDS_ADM_TIMING) ReportTotals(ctl, fb);
  if (rc == MDS_RET_OK) {
    // A warning that a retried or committed attempt met is no part of the
    // answer.
    spi::ClearFeedback(fb);
    return rc;
  }
  if (fb->RCode != rc) spi::Report(fb, rc);
  return rc;
}

}  // namespace mds::admin
