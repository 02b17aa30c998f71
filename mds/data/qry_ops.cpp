// The query operations: open, fetch, update, delete and close, in the
// read-only set (a cursor outside any transaction) and the updatable set
// (a cursor in the session's unit of work, writes of the current row).
#include <cstring>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/qry_call.h"
#include "mds/session/ses_dsc.h"
#include "mds/session/session_txn.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::storage::CursorMode;
using mds::storage::CursorMove;
using mds::storage::DbAnswer;
using mds::storage::Outcome;

// The detail of the answer of a close or release that aborted its failed
// query's implicit unit of work.
constexpr char kRolledBack[] = "query failed, its unit of work rolled back";

bool IsOpen(const SES_SQRY_DSC* q) { return (q->queryFlags & SES_QRY_OPEN) != 0; }
bool AwaitsReopen(const SES_SQRY_DSC* q) { return (q->queryFlags & SES_QRY_REPOSITION) != 0; }
bool Transactional(const SES_SQRY_DSC* q) { return (q->head.flags & SES_NODE_TRANSACTIONAL) != 0; }

void ClearStatistics(MDS_STBL_ROWHDL& h) {
  h.rowCount = 0;
  h.rowBytes = h.encodedBytes = h.storedBytes = 0;
  h.lastEncodedLength = h.lastStoredLength = 0;
}

void CountRow(SES_SQRY_DSC* q) { CountRowFigures(q->hdl.head, q->head.row, q->table->rowLen); }

// A lock conflict of a storage step answers the step's code with the
// warning kept, never the warning alone: callers count 1 as success.
int32_t LockConflictAsFailure(MDS_FEEDBACK* fb, int32_t code) {
  return spi::FailKeepingWarning(fb, code, MDS_RET_WARN_SSM_RESP);
}

// Reads the cursor's next row into the row buffer: 0, 1 with WCode 2 at
// the end, or a failure (a lock conflict as 1068 with WCode 480). A
// read-only query reads each row where its cursor read it ahead: nothing
// reads its stored record afterwards.
int32_t ReadNext(SES_SQRY_DSC* q, MDS_FEEDBACK* fb, uint32_t how = SES_READ_RECORD) {
  const int32_t rc = Mds_SesLobColumns(q->head.row, fb, how);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return LockConflictAsFailure(fb, MDS_RET_SSM_DBFCSRG);
  }
  return rc;
}

int32_t CursorReadFailure(const DbAnswer& a, MDS_FEEDBACK* fb) {
  Ssm_SetDbError(a.code, fb);
  if (a.lockConflict()) return LockConflictAsFailure(fb, MDS_RET_SSM_DBFCSRG);
  return spi::Fail(fb, MDS_RET_SSM_DBFCSRG);
}

// The current row is gone (the query deleted it before the unit of work
// ended, or another writer did since): the new cursor stands on the row
// before the current row's key, or nowhere when there is none, so that the
// next fetch delivers the first row after it. The current row stays
// deleted for the writes.
int32_t StandBeforeNextRow(SES_SQRY_DSC* q, MDS_FEEDBACK* fb) {
  uint8_t key[sizeof q->currentKey];
  std::memcpy(key, q->currentKey, sizeof key);
  DbAnswer a = q->cursor.Get(CursorMove::kSetRange, key, nullptr, {}, nullptr);
  if (a.outcome == Outcome::kNotFound) {
    a = q->cursor.Get(CursorMove::kLast, key, nullptr, {}, nullptr);
  } else if (a.ok()) {
    a = q->cursor.Get(CursorMove::kPrev, key, nullptr, {}, nullptr);
    if (a.outcome == Outcome::kNotFound) {
      // A cursor that failed to move stays where it was: a fresh one
      // starts before the first row.
      q->cursor.Close();
      a = q->cursor.Open(q->head.row->file, q->head.row->txn);
      if (!a.ok()) {
        Ssm_SetDbError(a.code, fb);
        return spi::Fail(fb, MDS_RET_SSM_DBFCSRO);
      }
    }
  }
  if (!a.ok() && a.outcome != Outcome::kNotFound) return CursorReadFailure(a, fb);
  q->cursorMoved = false;
  q->currentDeleted = true;
  return MDS_RET_OK;
}

// --- The read-only set ------------------------------------------------------
//
// A read-only cursor reads outside any transaction, except while its
// session has a unit of work open on a transactional table set: then it
// reads inside that unit, so that it sees the unit's own rows and does
// not wait on the unit's own locks (outside it, a scan of a single thread
// that wrote first would wait for itself until the lock-wait limit).
// When the unit ends, the cursor is closed with it (Berkeley DB ends no
// transaction with a cursor open) and the query stands at its last row:
// its next fetch opens a cursor again, in the unit open then if there is
// one, and goes on with the row after it.

// The unit of work a read-only cursor of `q` reads in now, or null.
SPC_TXN* UnitToReadIn(const SES_SQRY_DSC* q, SES_DSC* ses) {
  if (!Transactional(q) || (ses->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT)) == 0) {
    return nullptr;
  }
  return &ses->unitOfWork;
}

int32_t OpenReadOnlyCursor(SES_SQRY_DSC* q, SES_DSC* ses, MDS_FEEDBACK* fb) {
  SPC_TXN* unit = UnitToReadIn(q, ses);
  const DbAnswer a = q->cursor.Open(q->head.row->file, unit, CursorMode::kReadCommittedAhead);
  if (!a.ok()) {
    Ssm_SetDbError(a.code, fb);
    return spi::Fail(fb, MDS_RET_SSM_DBFCSRO);
  }
  q->head.row->txn = unit;
  q->cursorState = 1;
  q->queryFlags = static_cast<uint16_t>((q->queryFlags | SES_QRY_OPEN) & ~SES_QRY_REPOSITION);
  if (unit != nullptr) q->queryFlags |= SES_QRY_IN_UNIT;
  return MDS_RET_OK;
}

int32_t OpenReadOnly(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  // One whose cursor went with a unit of work is open to its caller.
  if (IsOpen(q) || AwaitsReopen(q)) return spi::Fail(fb, MDS_RET_SESOPENQRY);
  q->queryFlags = 0;
  if (int32_t rc = OpenReadOnlyCursor(q, call.session(), fb)) return rc;
  ClearStatistics(q->hdl.head);
  return MDS_RET_OK;
}

// A read-only query whose cursor went with a unit of work: a new cursor
// stands on the last row fetched (or before the first row, when none
// was), so that the next read delivers the row after it.
int32_t ReopenReadOnly(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  if (int32_t rc = OpenReadOnlyCursor(q, call.session(), fb)) return rc;
  if ((q->queryFlags & SES_QRY_CURRENT) == 0) return MDS_RET_OK;
  uint8_t key[sizeof q->currentKey];
  std::memcpy(key, q->currentKey, sizeof key);
  const DbAnswer a = q->cursor.Get(CursorMove::kSet, key, nullptr, {}, nullptr);
  if (a.outcome == Outcome::kNotFound) return StandBeforeNextRow(q, fb);
  if (!a.ok()) return CursorReadFailure(a, fb);
  return MDS_RET_OK;
}

int32_t FetchReadOnly(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  if (AwaitsReopen(q)) {
    if (int32_t rc = ReopenReadOnly(call, fb)) {
      q->cursor.Close();
      q->cursorState = 0;
      q->queryFlags = static_cast<uint16_t>((q->queryFlags & ~(SES_QRY_OPEN | SES_QRY_IN_UNIT)) |
                                            SES_QRY_REPOSITION | SES_QRY_FAILED);
      return rc;
    }
  } else if (!IsOpen(q)) {
    return spi::Fail(fb, MDS_RET_SESNOQRY);
  }
  const int32_t rc = ReadNext(q, fb, SES_READ_RECORD | SES_READ_IN_PLACE);
  if (rc == MDS_RET_OK) {
    q->queryFlags |= SES_QRY_CURRENT;
    std::memcpy(q->currentKey, q->head.row->rowKey, sizeof q->currentKey);
    CountRow(q);
    return rc;
  }
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_EOD) return rc;
  q->queryFlags |= SES_QRY_FAILED;
  if (rc != MDS_RET_WARN && fb->ICode != 0) q->queryFlags |= SES_QRY_STORAGE_FAILED;
  return rc;
}

int32_t RefuseWrite(NodeCall& call, MDS_FEEDBACK* fb) {
  const SES_SQRY_DSC* q = QueryNode(call.node());
  if (!IsOpen(q) && !AwaitsReopen(q)) return spi::Fail(fb, MDS_RET_SESNOQRY);
  return spi::Fail(fb, MDS_RET_SESQRYREAD);
}

void CloseCursor(SES_SQRY_DSC* q) {
  q->cursor.Close();
  q->cursorState = 0;
  q->queryFlags = 0;
}

int32_t CloseReadOnly(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  if (!IsOpen(q) && !AwaitsReopen(q)) return spi::Fail(fb, MDS_RET_SESNOQRY);
  CloseCursor(q);
  return MDS_RET_OK;
}

// --- The updatable set ------------------------------------------------------

// Ends the implicit unit of work that `began` says this call began.
void AbortOwnUnit(SES_DSC* ses, bool began) {
  if (!began || (ses->flags & SES_UOW_IMPLICIT) == 0) return;
  MDS_FEEDBACK own = spi::PrivateFeedback();
  Mds_SesAbortTxn(&ses->hdl, &own, MDS_SES_TXN_IMPLICIT);
}

// Positions the new cursor on the current row and reads its stored record
// into the row record, for the update or delete that follows or the fetch
// of the row after it.
int32_t Reposition(SES_SQRY_DSC* q, MDS_FEEDBACK* fb) {
  SES_ROWREC* row = q->head.row;
  const bool deflated = (row->flags & SES_ROW_DEFLATED) != 0;
  const std::span<uint8_t> into = deflated ? std::span(row->packed, row->packedSize)
                                           : std::span(row->record, row->recordSize);
  std::memcpy(row->rowKey, q->currentKey, sizeof row->rowKey);
  uint32_t length = 0;
  const DbAnswer a = q->cursor.Get(CursorMove::kSet, row->rowKey, nullptr, into, &length);
  if (a.outcome == Outcome::kNotFound) return StandBeforeNextRow(q, fb);
  if (!a.ok()) return CursorReadFailure(a, fb);
  row->storedLength = length;
  q->cursorMoved = false;
  if (KeepsRowDigest(q) && !q->currentDeleted) {
    // The unit of work the row was fetched in has ended, and its locks
    // with it: another writer may have changed the row since.
    uint8_t now[sizeof q->currentDigest];
    DigestStoredRow(row, now);
    q->currentChanged = std::memcmp(now, q->currentDigest, sizeof now) != 0;
  }
  if (!deflated) {
    row->recordLength = length;
    return MDS_RET_OK;
  }
  return InflateStored(row, length, fb);
}

// The updatable open; also the reopen of a query closed for repositioning.
int32_t OpenUpdatable(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  SES_DSC* ses = call.session();
  if (IsOpen(q)) return spi::Fail(fb, MDS_RET_SESOPENQRY);
  bool began = false;
  SPC_TXN* txn = nullptr;
  if (Transactional(q)) {
    if ((ses->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT)) == 0) {
      if (int32_t rc = Mds_SesBeginTxn(&ses->hdl, fb, MDS_SES_TXN_IMPLICIT)) return rc;
      began = true;
    }
    q->queryFlags |= SES_QRY_IN_UNIT;
    txn = &ses->unitOfWork;
  }
  const DbAnswer a = q->cursor.Open(q->head.row->file, txn);
  if (!a.ok()) {
    Ssm_SetDbError(a.code, fb);
    spi::Fail(fb, MDS_RET_SSM_DBFCSRO);
    AbortOwnUnit(ses, began);
    q->queryFlags = 0;
    return MDS_RET_SSM_DBFCSRO;
  }
  q->head.row->txn = txn;
  const bool reopen = (q->queryFlags & (SES_QRY_REPOSITION | SES_QRY_CURRENT)) ==
                      (SES_QRY_REPOSITION | SES_QRY_CURRENT);
  if (reopen) {
    if (int32_t rc = Reposition(q, fb)) {
      q->cursor.Close();
      AbortOwnUnit(ses, began);
      q->queryFlags = 0;
      return rc;
    }
  } else {
    ClearStatistics(q->hdl.head);
    q->queryFlags &= static_cast<uint16_t>(~SES_QRY_CURRENT);
  }
  q->cursorState = 1;
  // A reopen keeps its row current: the cursor stands on it.
  q->queryFlags = static_cast<uint16_t>((q->queryFlags | SES_QRY_OPEN) & ~SES_QRY_REPOSITION);
  return MDS_RET_OK;
}

// The entry of fetch, update and delete: 319 unless open or awaiting a
// reopen, which then runs first.
int32_t ReadyToWork(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  if (IsOpen(q)) return MDS_RET_OK;
  if (!AwaitsReopen(q)) return spi::Fail(fb, MDS_RET_SESNOQRY);
  return OpenUpdatable(call, fb);
}

int32_t FetchUpdatable(NodeCall& call, MDS_FEEDBACK* fb) {
  if (int32_t rc = ReadyToWork(call, fb)) return rc;
  SES_SQRY_DSC* q = QueryNode(call.node());
  const int32_t rc = ReadNext(q, fb);
  if (rc == MDS_RET_OK) {
    q->queryFlags |= SES_QRY_CURRENT;
    q->currentDeleted = false;
    q->currentChanged = false;
    q->cursorMoved = false;
    std::memcpy(q->currentKey, q->head.row->rowKey, sizeof q->currentKey);
    std::memcpy(q->fetched, q->head.row->image, q->head.row->rowLen);
    if (KeepsRowDigest(q)) DigestStoredRow(q->head.row, q->currentDigest);
    CountRow(q);
    return rc;
  }
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_EOD) return rc;
  q->queryFlags |= SES_QRY_FAILED;
  // The cursor may have moved past the current row: a write of the
  // current row looks it up again.
  q->cursorMoved = true;
  return rc;
}

int32_t CloseUpdatable(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  SES_DSC* ses = call.session();
  const bool failed = (q->queryFlags & (SES_QRY_FAILED | SES_QRY_STORAGE_FAILED)) != 0;
  const bool inUnit = (q->queryFlags & SES_QRY_IN_UNIT) != 0;
  int32_t rc = MDS_RET_OK;
  if (IsOpen(q)) {
    CloseCursor(q);
  } else if (AwaitsReopen(q)) {
    q->queryFlags = 0;
  } else {
    rc = spi::Fail(fb, MDS_RET_SESNOQRY);
  }
  if (inUnit && (ses->flags & SES_UOW_IMPLICIT) != 0) {
    const int32_t ended = EndImplicitUnit(ses, q, failed, fb);
    if (ended != MDS_RET_NOT_ENDED) rc = ended;
  }
  return rc;
}

}  // namespace

int32_t EndImplicitUnit(SES_DSC* ses, const SES_SQRY_DSC* self, bool failed, MDS_FEEDBACK* fb) {
  // Only an implicit unit of work is the query's to end, the caller's own
  // goes on; and while another query's cursor still runs in it, the last
  // of them ends it.
  if ((ses->flags & SES_UOW_IMPLICIT) == 0) return MDS_RET_NOT_ENDED;
  // Read-only queries reading in it go on after it (CloseQueryCursors).
  for (SES_DATA_NODE* node = ses->queries.first; node != nullptr; node = node->next) {
    const SES_SQRY_DSC* q = QueryNode(node);
    if (q != self && (q->queryFlags & SES_QRY_IN_UNIT) != 0 &&
        (q->acquireWord & SES_QRY_ACQ_UPDATABLE) != 0) {
      return MDS_RET_NOT_ENDED;
    }
  }
  spi::ClearFeedback(fb);
  if (!failed) {
    const int32_t rc = Mds_SesCommitTxn(&ses->hdl, fb, MDS_SES_TXN_IMPLICIT);
    return rc == MDS_RET_OK ? rc : spi::Report(fb, rc);
  }
  // The unit stays whole: the writes that succeeded in it are undone with
  // the one that failed, and the caller, told each of them succeeded, is
  // told so now.
  const int32_t rc = Mds_SesAbortTxn(&ses->hdl, fb, MDS_SES_TXN_IMPLICIT);
  if (rc != MDS_RET_OK) return spi::Report(fb, rc);
  return spi::Fail(fb, MDS_RET_SSM_TXNABT, kRolledBack);
}

namespace {

int32_t UpdateUpdatable(NodeCall& call, MDS_FEEDBACK* fb) {
  // Refused before anything else: not even a reopen runs.
  if ((call.session()->flags & SES_SECURED) != 0) return spi::Fail(fb, MDS_RET_IVL_SECFMT);
  if (int32_t rc = ReadyToWork(call, fb)) return rc;
  return UpdateCurrentRow(call, fb);
}

int32_t DeleteUpdatable(NodeCall& call, MDS_FEEDBACK* fb) {
  if (int32_t rc = ReadyToWork(call, fb)) return rc;
  return DeleteCurrentRow(call, fb);
}

using Operation = int32_t (*)(NodeCall& call, MDS_FEEDBACK* fb);

// Every operation of a handle: its entry, then its work.
int32_t Run(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb, Operation op) {
  NodeCall call;
  if (int32_t rc = call.Enter(kUpdatableQueryKind, hdl, fb)) return rc;
  return op(call, fb);
}

}  // namespace
}  // namespace mds::data

using namespace mds::data;

extern "C" {

int32_t Mds_QryOpenRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &OpenReadOnly); }
int32_t Mds_QryFetchRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &FetchReadOnly); }
int32_t Mds_QryUpdateRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &RefuseWrite); }
int32_t Mds_QryDeleteRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &RefuseWrite); }
int32_t Mds_QryCloseRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &CloseReadOnly); }

int32_t Mds_QryOpen(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &OpenUpdatable); }
int32_t Mds_QryFetch(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &FetchUpdatable); }
int32_t Mds_QryUpdate(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) {
  return Run(hdl, fb, &UpdateUpdatable);
}
int32_t Mds_QryDelete(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) {
  return Run(hdl, fb, &DeleteUpdatable);
}
int32_t Mds_QryClose(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) { return Run(hdl, fb, &CloseUpdatable); }

}  // extern "C"
