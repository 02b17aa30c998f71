/*
 * Records which of the session's transactions one operation began, so that End commits, or Abort
 * undoes, only those. Begin chooses one of four cases: no transaction, a new implicit unit of
 * work, a new statement transaction inside an open unit, or the open unit itself. It then points
 * the row record at that choice, and End or Abort clears the pointer again. ended_ starts true and
 * only a begin that opens something sets it false, so a WriteTxn that opened nothing has nothing
 * to end.
 */
#include "mds/data/write_txn.h"

#include "mds/session/session_txn.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {

WriteTxn::~WriteTxn() {
  // Destroyed without End, it aborts whatever it began.
  if (!ended_) Abort();
}

int32_t WriteTxn::Begin(SES_DATA_NODE* node, bool childInUnit, MDS_FEEDBACK* fb) {
  node_ = node;
  transactional_ = (node->flags & SES_NODE_TRANSACTIONAL) != 0;
  txn_ = nullptr;
  if (!transactional_) {
    node->row->txn = nullptr;
    return MDS_RET_OK;
  }
  SES_DSC* ses = node->session;
  if ((ses->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT)) == 0) {
    if (int32_t rc = Mds_SesBeginTxn(&ses->hdl, fb, MDS_SES_TXN_IMPLICIT)) return rc;
    implicit_ = true;
    ended_ = false;
    txn_ = &ses->unitOfWork;
  } else if (childInUnit) {
    if (int32_t rc = Mds_SesBeginTxn(&ses->hdl, fb, MDS_SES_TXN_STATEMENT)) return rc;
    statement_ = true;
    ended_ = false;
    txn_ = &ses->statementTxn;
  } else {
    txn_ = &ses->unitOfWork;
  }
  if (!ended_) {
    // The journal's length now: an end of this transaction that fails or
    // aborts takes back what the write notes after it (session_txn.h).
    ses->lobStatementMark = ses->lobIdsNoted;
    ses->lobMarkSet = true;
  }
  node->row->txn = txn_;
  return MDS_RET_OK;
}

void WriteTxn::Abort() {
  ended_ = true;
  SES_DSC* ses = node_->session;
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  if (statement_) Mds_SesAbortTxn(&ses->hdl, &quiet, MDS_SES_TXN_STATEMENT);
  if (implicit_) Mds_SesAbortTxn(&ses->hdl, &quiet, MDS_SES_TXN_IMPLICIT);
  statement_ = implicit_ = false;
  ses->lobMarkSet = false;
  node_->row->txn = nullptr;
}

int32_t WriteTxn::End(int32_t rc, MDS_FEEDBACK* fb) {
  if (ended_) {
    if (node_ != nullptr) node_->row->txn = nullptr;
    return rc;
  }
  if (!spi::IsSuccess(rc)) {
    Abort();
    return rc;
  }
  ended_ = true;
  SES_DSC* ses = node_->session;
  node_->row->txn = nullptr;
  // The work's record keeps its warning unless a commit fails.
  MDS_FEEDBACK own = spi::PrivateFeedback();
  int32_t commit = MDS_RET_OK;
  if (statement_) {
    statement_ = false;
    commit = Mds_SesCommitTxn(&ses->hdl, &own, MDS_SES_TXN_STATEMENT);
    // A failed statement commit also aborts an implicit unit this operation began. That skips the
    // commit below, and the statement's failure stays the answer.
    if (commit != MDS_RET_OK && implicit_) {
      implicit_ = false;
      MDS_FEEDBACK quiet = spi::PrivateFeedback();
      Mds_SesAbortTxn(&ses->hdl, &quiet, MDS_SES_TXN_IMPLICIT);
    }
  }
  if (implicit_) {
    implicit_ = false;
    commit = Mds_SesCommitTxn(&ses->hdl, &own, MDS_SES_TXN_IMPLICIT);
  }
  ses->lobMarkSet = false;
  if (commit != MDS_RET_OK) {
    *fb = own;
    return commit;
  }
  return rc;
}

}  // namespace mds::data
