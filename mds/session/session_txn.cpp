#include "mds/session/session_txn.h"

#include "mds/directory/dir_answers.h"
#include "mds/session/session_call.h"
#include "mds/session/session_hooks.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using mds::session::InstanceOf;
using mds::session::SessionCall;

namespace {

constexpr uint32_t kInsideCall = MDS_SES_TXN_IMPLICIT | MDS_SES_TXN_STATEMENT;

bool InsideCall(uint32_t flags) { return (flags & kInsideCall) != 0; }

uint32_t StorageOptions(uint32_t flags) {
  return (flags & MDS_SES_TXN_READ_COMMITTED) != 0 ? 0x4 : 0;
}

int32_t BeginStatementTxn(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  const uint32_t before = ses->flags;
  ses->flags |= SES_STMT_TXN;
  ses->statementTxn.owner = &ses->hdl;
  ses->statementTxn.parent = &ses->unitOfWork;
  const int32_t rc = Ssm_TxnBegin(InstanceOf(ses), &ses->statementTxn, fb, StorageOptions(flags));
  if (rc != MDS_RET_OK) {
    ses->statementTxn.owner = nullptr;
    ses->statementTxn.parent = nullptr;
    ses->flags &= before | ~SES_STMT_TXN;
  }
  return rc;
}

int32_t BeginUnit(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  const uint32_t mark = (flags & MDS_SES_TXN_IMPLICIT) != 0 ? SES_UOW_IMPLICIT : SES_UOW_EXPLICIT;
  const uint32_t before = ses->flags;
  ses->unitOfWork.owner = &ses->hdl;
  ses->flags |= mark;
  const int32_t rc = Ssm_TxnBegin(InstanceOf(ses), &ses->unitOfWork, fb, StorageOptions(flags));
  if (rc != MDS_RET_OK) {
    // Only what this begin set is taken back: a unit that was already
    // active keeps its mark and its owner.
    if ((before & mark) == 0) {
      ses->flags &= ~mark;
      ses->unitOfWork.owner = nullptr;
    }
  }
  return rc;
}

int32_t EndTxn(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  return Mds_SesTxnEnd(ses->instance, ses, fb, flags);
}

int32_t BeginTxn(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags);

int32_t CommitTxn(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc = EndTxn(ses, fb, flags & ~MDS_SES_TXN_ABORT);
  if (rc == MDS_RET_OK && (flags & MDS_SES_TXN_CHAIN) != 0) return BeginTxn(ses, fb, flags);
  return rc;
}

// A caller's begin while the session runs an implicit unit of work of a
// query (an updatable query opened without a unit, or a held query that
// reopened itself after the caller's unit ended): no explicit unit is
// active, so the begin succeeds by making the running
// unit the caller's. The query's cursor goes on in it, as it would in a
// unit the caller had begun before opening it, and the caller's commit or
// abort ends it, the query's writes since it opened included; the query's
// close leaves the caller's unit be.
int32_t AdoptImplicitUnit(SES_DSC* ses) {
  ses->flags = (ses->flags & ~SES_UOW_IMPLICIT) | SES_UOW_EXPLICIT;
  ses->unitOfWork.owner = &ses->hdl;
  return MDS_RET_OK;
}

int32_t BeginTxn(SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  if ((flags & MDS_SES_TXN_STATEMENT) != 0) return BeginStatementTxn(ses, fb, flags);
  if ((ses->flags & SES_UOW_EXPLICIT) == 0) {
    if ((ses->flags & SES_UOW_IMPLICIT) != 0 && (flags & MDS_SES_TXN_IMPLICIT) == 0) {
      return AdoptImplicitUnit(ses);
    }
    return BeginUnit(ses, fb, flags);
  }
  // A begin inside a caller's unit of work commits that unit first.
  if (CommitTxn(ses, fb, flags & ~MDS_SES_TXN_CHAIN) != MDS_RET_OK ||
      (ses->flags & SES_UOW_EXPLICIT) != 0) {
    return spi::Fail(fb, MDS_RET_SESACTVTXN);
  }
  return BeginUnit(ses, fb, flags);
}

// The entry of a caller's call: the record checked (and cleared unless
// `keepRecord`), the session pinned and its call entered.
int32_t EnterCall(SessionCall& call, MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, bool keepRecord) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  if (!keepRecord) spi::ClearFeedback(fb);
  return call.Enter(hdl, fb);
}

}  // namespace

int32_t Mds_SesBeginTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags) {
  if (InsideCall(flags)) return BeginTxn(hdl->session, fb, flags);
  SessionCall call;
  // A begin that chains onto a commit keeps the commit's record.
  const int32_t rc = EnterCall(call, hdl, fb, (flags & MDS_SES_TXN_CHAIN) != 0);
  if (rc != MDS_RET_OK) return rc;
  return BeginTxn(call.session(), fb, flags);
}

int32_t Mds_SesCommitTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags) {
  if (InsideCall(flags)) return CommitTxn(hdl->session, fb, flags);
  SessionCall call;
  const int32_t rc = EnterCall(call, hdl, fb, false);
  if (rc != MDS_RET_OK) return rc;
  return CommitTxn(call.session(), fb, flags);
}

int32_t Mds_SesAbortTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags) {
  if (InsideCall(flags)) return EndTxn(hdl->session, fb, flags | MDS_SES_TXN_ABORT);
  SessionCall call;
  const int32_t rc = EnterCall(call, hdl, fb, false);
  if (rc != MDS_RET_OK) return rc;
  if ((flags & MDS_SES_TXN_ANY) != 0) {
    return mds::session::AbortSessionTransactions(InstanceOf(call.session()), call.session(), fb);
  }
  return EndTxn(call.session(), fb, flags | MDS_SES_TXN_ABORT);
}

int32_t Mds_SesTxnEnd(MDS_CTL_HDL* ctl, SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags) {
  const bool abort = (flags & MDS_SES_TXN_ABORT) != 0;
  const bool statement = (flags & MDS_SES_TXN_STATEMENT) != 0;
  const auto& hooks = mds::session::Hooks();
  SPC_TXN* txn;
  if (statement) {
    if ((ses->flags & SES_STMT_TXN) == 0) return spi::Fail(fb, MDS_RET_SESNOTXN);
    txn = &ses->statementTxn;
  } else {
    const uint32_t unit = ses->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT);
    if (unit == 0) return spi::Fail(fb, MDS_RET_SESNOTXN);
    // A caller cannot end the unit of work of a single operation.
    if (unit == SES_UOW_IMPLICIT && (flags & MDS_SES_TXN_IMPLICIT) == 0) {
      return spi::Fail(fb, MDS_RET_SESNOTXN);
    }
    // No cursor outlives its transaction: an implicit unit ends once its
    // updatable queries have closed theirs, but read-only queries may
    // still read in it.
    if (hooks.closeQueryCursors != nullptr) hooks.closeQueryCursors(ses);
    txn = &ses->unitOfWork;
  }

  const int32_t rc = Ssm_TxnEnd(ctl->owner, txn, fb, abort ? SSM_TXN_ABORT : 0);
  txn->owner = nullptr;
  txn->parent = nullptr;
  ses->flags &= statement ? ~SES_STMT_TXN : ~(SES_UOW_EXPLICIT | SES_UOW_IMPLICIT);

  if ((abort || rc != MDS_RET_OK) && ses->lobMarkSet && ses->lobIdsNoted > ses->lobStatementMark &&
      hooks.cutLobJournal != nullptr) {
    // A statement's transaction undone (a commit that fails has aborted
    // it): the rows it wrote are gone, and its LOB notes with them. The LOBs
    // it replaced or deleted are still named by their rows, the ones it
    // wrote still held by their lists; neither is the unit's to settle.
    hooks.cutLobJournal(ses, ses->lobStatementMark);
  }

  if (!statement && (ses->flags & SES_LOB_CONTROL) != 0 && ses->lobIdsNoted != 0 &&
      hooks.settleLobs != nullptr) {
    // A commit that fails has rolled the unit of work back: its rows still
    // name the LOBs it replaced or removed, and no longer the ones it made.
    hooks.settleLobs(ses, !abort && rc == MDS_RET_OK);
  }
  if ((flags & (kInsideCall | MDS_SES_TXN_CHAIN)) == 0 &&
      ++ses->endCounter > MDS_SES_ENDS_PER_CHECKPOINT) {
    ses->endCounter = 0;
    // The answer is the end's; a checkpoint that fails is taken again at
    // the next count.
    MDS_FEEDBACK own = spi::PrivateFeedback();
    Ssm_Checkpoint(ctl->owner, &own);
  }
  return rc;
}

namespace mds::session {

int32_t AbortSessionTransactions(CTL_DSC* ctl, SES_DSC* ses, MDS_FEEDBACK* fb) {
  mds::directory::FirstAnswer steps(fb);
  // A unit of work that is still active is aborted, and its LOBs settled
  // as an abort settles them: the ones it wrote are purged, no row names
  // them any more (freeing the journal unsettled would leave their
  // segments for ever). The cursors of queries that run
  // in it close first: a transaction ends only without cursors.
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0) {
    const SessionHooks& hooks = Hooks();
    if (hooks.closeQueryCursors != nullptr) hooks.closeQueryCursors(ses);
    if ((ses->flags & SES_STMT_TXN) != 0) {
      steps.Note(Ssm_TxnEnd(ctl, &ses->statementTxn, steps.Record(), SSM_TXN_ABORT));
    }
    if ((ses->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT)) != 0) {
      steps.Note(Ssm_TxnEnd(ctl, &ses->unitOfWork, steps.Record(), SSM_TXN_ABORT));
      if ((ses->flags & SES_LOB_CONTROL) != 0 && ses->lobIdsNoted != 0 &&
          hooks.settleLobs != nullptr) {
        hooks.settleLobs(ses, false);
      }
    }
  }
  ses->lobMarkSet = false;
  ses->flags &= ~SES_UOW_STATES;
  for (SPC_TXN* txn : {&ses->statementTxn, &ses->unitOfWork}) {
    txn->owner = nullptr;
    txn->parent = nullptr;
  }
  return steps.code();
}

}  // namespace mds::session
