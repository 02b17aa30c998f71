// The administration frame: the one piece of code every administration
// request of an instance runs in (containers, table sets, tables, keys,
// indexes, lists, row tables). A request brings its checks and its steps
// (an AdminWork); the frame does everything around them, in this order:
//
//   1. The feedback record (11, nothing written) and the handle (12).
//   2. The request's own argument checks (AdminWork::Check).
//   3. Admission (200 when refused): one request at a time, none while a
//      session is being opened, and none of the create and drop requests
//      while a session is open (mds/instance/admission.h). The request area
//      is cleared and the request counted.
//   4. The key builds (AdminWork::Prepare), once.
//   5. An attempt: the administration transaction begins (on a
//      transactional instance, for a request that has one), its id becomes
//      the locker of the container and table lock requests, then the
//      request's steps run (AdminWork::Attempt).
//   6. A lock conflict (1 with WCode 402, 403 or 480) aborts the attempt
//      and runs it again, once, on a transactional instance. A conflict
//      that outlasts the retry, or meets an instance without transactions,
//      answers the request's conflict code (AdminOp::conflictCode), never
//      the warning, which callers would count as success. A lock that
//      another request holds (a refused no-wait lock) answers that code at
//      once; see AdminRequest::RefuseHeldLock.
//   7. Success (0, or 1 with another warning): a request that changes the
//      directory raises its change counter (with its edits of the list of
//      parts being filled) in the transaction, then commits; the result is
//      the commit's on a transactional instance. Failure, or a failed commit:
//      the transaction is aborted.
//   8. After a commit the cache changes are finished (AdminRequest::
//      OnCommit), the files and sequences of the removals list are removed,
//      and a checkpoint is taken. The request has committed whatever the
//      removals answer: one that fails turns a success into warning 1 with
//      WCode 480, the library's answer in ICode and IntTxt and the left-over
//      named in the detail, never into a failure. After an abort the cache
//      changes are undone in reverse order (AdminRequest::OnAbort, ::Save);
//      after a final abort the files the request made are removed
//      (removalsOnFailure) and a checkpoint is taken.
//   9. After a commit, the request's work after it (AdminWork::
//      AfterCommit), still admitted, so that no session opens meanwhile;
//      it may withdraw what the request committed in a compensating
//      transaction of its own (AdminRequest::Compensate).
//  10. The request's ticks go into the instance's totals; with caller flag
//      MDS_ADM_TIMING the record's DscDur, OprCnt and OprDur report them
//      (also for a request refused with 200); RCode and the message lines
//      are written.
//
// An attempt's steps must leave the caches as the directory will be if the
// transaction commits, and register, before each change, how to take it
// back. Entries an attempt takes off the caches are freed only once the
// transaction has committed (OnCommit), and files are removed only then,
// so an abort has something to put back. Work done outside the directory
// in the first attempt (an entry the request built, a file it made) may be
// kept for the retry; a number drawn from a sequence must be drawn again,
// since the abort takes the draw back.
//
// On an instance without transactions there is no abort: the directory
// writes a failed request made stay (as they would on a crash), while the
// frame still undoes the cache changes the request registered.
//
// Threads: any thread may call; the admission rule keeps one request of an
// instance in the frame at a time, and that request alone uses the request
// area (DIR_DSC::admReq). Undo actions run under the directory mutex and
// must not take it; finish actions run without it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mds/admin/adm_ops.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/removal_list.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

namespace mds::admin {

// Caller flag: report the instance's request totals in the record.
constexpr uint32_t MDS_ADM_TIMING = 0x10000;

// How often a request's steps run at most (the first attempt and one
// retry after a lock conflict).
constexpr int kAdminAttempts = 2;
// How often a compensating transaction runs at most: it withdraws what a
// committed request left half done, so it gets past more conflicts than a
// request, still within a bound.
constexpr int kCompensationAttempts = 5;

class AdminRequest;

// Whether an answer is a lock conflict that another attempt may get past:
// 1 with WCode 402 or 403 (a lookup met it) or 480 (a write, a delete or a
// lock request did).
bool IsRetryableConflict(int32_t rc, const MDS_FEEDBACK* fb);

// What one request does inside the frame; the request keeps whatever
// state its steps share (an entry it built, a block it hands out) as
// members.
class AdminWork {
 public:
  // The request's argument checks that need no directory: 0, or the
  // failure written into `fb` (spi::Fail). Runs before admission.
  virtual int32_t Check(MDS_FEEDBACK* fb) = 0;
  // After admission, once: the key builds into the request area. 0 or the
  // failure; nothing else has begun.
  virtual int32_t Prepare(AdminRequest& req) { return (void)req, 0; }
  // The request's steps, once per attempt. 0 or 1 (a warning other than a
  // lock conflict) to commit; 1 with WCode 402, 403 or 480 for a lock
  // conflict (the frame aborts and retries); anything else fails the
  // request, written into the record. An attempt may leave its work half
  // done whenever it returns: the frame undoes what it registered.
  virtual int32_t Attempt(AdminRequest& req) = 0;
  // After the request has committed (with `rc`, 0 or a warning), still
  // inside the frame: nothing else of the instance is admitted and no
  // session can open. Its answer is the request's. By default `rc`.
  virtual int32_t AfterCommit(AdminRequest& req, int32_t rc) { return (void)req, rc; }
  // Last, however the request ended (also when it was not committed), while
  // it is still admitted: lets go of what the request held beyond its
  // transaction (a lock by a locker of its own).
  virtual void Finish(AdminRequest& req) { (void)req; }

 protected:
  ~AdminWork() = default;
};

// Runs one request through the frame and returns its result, which is
// also in fb->RCode with the message lines. Never throws.
int32_t RunAdminRequest(const AdminOp& op, MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb,
                        uint32_t callerFlags, AdminWork& work);

// The running request as its steps see it.
class AdminRequest {
 public:
  CTL_DSC* ctl() const { return ctl_; }
  DIR_DSC* dir() const { return ctl_->directory; }
  MDS_FEEDBACK* fb() const { return fb_; }
  const AdminOp& op() const { return op_; }
  DIR_ADMREQ& area() const { return ctl_->directory->admReq; }
  // The administration transaction: active on a transactional instance
  // during an attempt of a request that has one; otherwise inactive, and
  // every directory operation in it runs without a transaction.
  SPC_TXN* txn() const { return &area().txn; }
  bool transactional() const { return transactional_; }
  int attempt() const { return attempt_; }

  // `rc` as a lookup answered it, with a no-wait lock that another request
  // holds (1, WCode 480, a refused lock) turned into the request's conflict
  // code; anything else as it was. Lookups that take the container or
  // table lock pass their answers through here.
  int32_t RefuseHeldLock(int32_t rc);

  // Cache changes. Register each one before making it: `undo` runs if the
  // attempt is aborted and must put the caches back whether or not the
  // change got made (unlink only what is linked, write saved bytes back);
  // `finish` runs once the transaction has committed (frees what the
  // change took off the caches). 0, or 800 with nothing registered.
  int32_t OnAbort(std::function<void()> undo);
  int32_t OnCommit(std::function<void()> finish);
  // Keeps a copy of `size` bytes at `where`, written back at an abort.
  int32_t SaveBytes(void* where, std::size_t size);
  template <typename T>
  int32_t Save(T& field) {
    return SaveBytes(&field, sizeof field);
  }

  // Files and sequences whose records this attempt deletes, removed once
  // the transaction has committed (forgotten at an abort).
  mds::directory::RemovalList& removalsAfterCommit() { return afterCommit_; }
  // Files and sequences this request made, kept across a retry, removed
  // when the request finally fails (forgotten at a commit).
  mds::directory::RemovalList& removalsOnFailure() { return onFailure_; }

  // The directory's list of parts being filled, as this attempt changes
  // it: applied with the raise of the change counter in the request's
  // transaction. 0 or 800.
  int32_t NoteBuilding(const mds::directory::BuildingPart& part, bool add);

  // From AfterCommit: runs `undo`'s steps as a transaction of their own
  // with this request's name and locks, retried after lock conflicts up to
  // kCompensationAttempts times, with its cache changes and removals
  // handled as the request's own were. Its answers go into a record of its
  // own, whose code comes back; the request's record is left alone.
  int32_t Compensate(AdminWork& undo);

 private:
  friend class AdminFrame;
  friend int32_t RunAdminRequest(const AdminOp&, MDS_CTL_HDL*, MDS_FEEDBACK*, uint32_t,
                                 AdminWork&);
  AdminRequest(const AdminOp& op, CTL_DSC* ctl, MDS_FEEDBACK* fb);
  int32_t Register(std::vector<std::function<void()>>& list, std::function<void()> action);

  const AdminOp& op_;
  CTL_DSC* ctl_;
  MDS_FEEDBACK* fb_;
  bool transactional_;
  int attempt_ = 0;
  int maxAttempts_ = kAdminAttempts;
  std::vector<mds::directory::BuildingEdit> building_;
  std::vector<std::function<void()>> undo_;
  std::vector<std::function<void()>> finish_;
  mds::directory::RemovalList afterCommit_;
  mds::directory::RemovalList onFailure_;
};

}  // namespace mds::admin
