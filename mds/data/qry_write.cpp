// Update and delete of an updatable query's current row.
//
// The row goes where the fetch found it, by its row key. In a
// transactional table set the row, its key entries and its LOB notes are
// written in one transaction that commits after the last step that can
// fail (a statement transaction when the table has keys or LOB columns,
// else the unit of work the cursor runs in), so a failure leaves row,
// entries and LOBs as they were. Without transactions the row is written
// through the cursor, whose locks would refuse a write of another locker,
// and a failure puts the entries back by hand.
//
// The key entries and LOBs to replace or delete are those of the row as
// stored, read again (by its row key, or at the cursor without
// transactions): the row buffer is the caller's, and the row record may
// hold a row that an earlier write encoded and could not store.
#include <cstring>

#include "mds/data/key_entries.h"
#include "mds/data/lob_settle.h"
#include "mds/data/qry_call.h"
#include "mds/data/row_lobs.h"
#include "mds/data/write_txn.h"
#include "mds/session/ses_dsc.h"
#include "mds/session/session_txn.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

namespace mds::data {
namespace {

using mds::storage::CursorMove;
using mds::storage::DbAnswer;
using mds::storage::PutMode;

bool Transactional(const SES_SQRY_DSC* q) { return (q->head.flags & SES_NODE_TRANSACTIONAL) != 0; }

std::span<const uint8_t> StoredBytes(const SES_ROWREC* row) {
  const uint8_t* from = (row->flags & SES_ROW_DEFLATED) != 0 ? row->packed : row->record;
  return {from, row->storedLength};
}

// The cursor back on the current row after a fetch that failed moved it.
DbAnswer CursorOnCurrent(SES_SQRY_DSC* q) {
  if (!q->cursorMoved) return DbAnswer{mds::storage::Outcome::kOk, 0};
  uint8_t key[sizeof q->currentKey];
  std::memcpy(key, q->currentKey, sizeof key);
  const DbAnswer a = q->cursor.Get(CursorMove::kSet, key, nullptr, {}, nullptr);
  if (a.ok()) q->cursorMoved = false;
  return a;
}

// Writes the encoded row as the current row: in `txn` by its row key, or
// through the cursor when the node has no transactions.
DbAnswer PutRow(SES_SQRY_DSC* q, SPC_TXN* txn) {
  const std::span<const uint8_t> stored = StoredBytes(q->head.row);
  if (Transactional(q)) {
    return mds::storage::RecordPut(q->head.row->file, txn, q->currentKey, stored, PutMode::kOverwrite);
  }
  if (const DbAnswer a = CursorOnCurrent(q); !a.ok()) return a;
  return q->cursor.PutCurrent(stored);
}

DbAnswer DeleteRow(SES_SQRY_DSC* q, SPC_TXN* txn) {
  if (Transactional(q)) return mds::storage::RecordDelete(q->head.row->file, txn, q->currentKey);
  if (const DbAnswer a = CursorOnCurrent(q); !a.ok()) return a;
  return q->cursor.DeleteCurrent();
}

// A failed storage write: its code, the warning kept on a lock conflict.
int32_t WriteFailure(const DbAnswer& a, int32_t code, MDS_FEEDBACK* fb) {
  Ssm_SetDbError(a.code, fb);
  if (a.lockConflict()) return spi::FailKeepingWarning(fb, code, MDS_RET_WARN_SSM_RESP);
  return spi::Fail(fb, code);
}

// A write needs a current row as the fetch left it. A held query's row
// that another writer changed after the unit of work it was fetched in
// ended (the reopen found another stored record) is refused, nothing
// written: written back, the whole fetched row would erase that change
// (a lost update). The caller fetches again.
int32_t NoCurrentRow(SES_SQRY_DSC* q, int32_t code, MDS_FEEDBACK* fb) {
  if ((q->queryFlags & SES_QRY_CURRENT) == 0) return spi::Fail(fb, code, "NoRow");
  if (q->currentDeleted) return spi::Fail(fb, code, "Deleted");
  if (q->currentChanged) return spi::Fail(fb, code, "Changed");
  return MDS_RET_OK;
}

bool KeysOrLobs(const SES_SQRY_DSC* q) {
  return q->head.keyWork != nullptr || (q->head.flags & SES_NODE_LOBS) != 0;
}

KeyRow KeysOf(SES_SQRY_DSC* q, const WriteTxn& txn) {
  return KeyRow{q->head.session->instance, q->table, q->head.keyWork, txn.txn(), q->currentKey,
                !txn.transactional()};
}

// Without transactions the current row is read where the cursor stands:
// after a write through the cursor, the cursor holds the page's write lock,
// which a read by key (a locker of its own) would wait for.
int32_t ReadAtCursor(SES_SQRY_DSC* q, MDS_FEEDBACK* fb) {
  SES_ROWREC* rec = q->head.row;
  const bool deflated = (rec->flags & SES_ROW_DEFLATED) != 0;
  const std::span<uint8_t> into = deflated ? std::span(rec->packed, rec->packedSize)
                                           : std::span(rec->record, rec->recordSize);
  DbAnswer a = CursorOnCurrent(q);
  uint32_t length = 0;
  if (a.ok()) a = q->cursor.Get(CursorMove::kCurrent, rec->rowKey, nullptr, into, &length);
  if (a.lockConflict()) {
    Ssm_SetDbError(a.code, fb);
    return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
  }
  if (a.outcome == mds::storage::Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_NOTFND);
  if (!a.ok()) {
    Ssm_SetDbError(a.code, fb);
    return spi::FailF(fb, MDS_RET_SSM_DBFCSRG, "Len=%u", length);
  }
  rec->storedLength = length;
  if (!deflated) rec->recordLength = length;
  return Mds_SesLobColumns(rec, fb, 0);
}

// The current row as stored, read by its row key in the write's
// transaction (or at the cursor without transactions) and decoded into the
// row buffer (its LOB columns into the first lists). A row that is gone
// answers `code` "Gone".
int32_t ReadStoredRow(SES_SQRY_DSC* q, int32_t code, MDS_FEEDBACK* fb) {
  SES_ROWREC* rec = q->head.row;
  std::memcpy(rec->rowKey, q->currentKey, sizeof rec->rowKey);
  const int32_t rc = Transactional(q) ? Mds_SesLobColumns(rec, fb, SES_READ_RECORD | SES_READ_BY_KEY)
                                      : ReadAtCursor(q, fb);
  if (rc != MDS_RET_WARN) return rc;
  if (fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return spi::FailKeepingWarning(fb, MDS_RET_SSM_DBFGET, MDS_RET_WARN_SSM_RESP, fb->MdsWrn);
  }
  return spi::Fail(fb, code, "Gone");
}

// Without keys or LOBs an update reads nothing back before its put by row
// key, and that put would bring back a row that another query of the
// session deleted in the same unit of work: the row must still be there.
int32_t CheckRowStillStored(SES_SQRY_DSC* q, SPC_TXN* txn, MDS_FEEDBACK* fb) {
  uint32_t length = 0;
  const DbAnswer a = mds::storage::RecordGet(q->head.row->file, txn, q->currentKey, {}, &length);
  if (a.outcome == mds::storage::Outcome::kNotFound) return spi::Fail(fb, MDS_RET_SSM_DBFCSRP, "Gone");
  if (!a.ok()) return WriteFailure(a, MDS_RET_SSM_DBFCSRP, fb);
  return MDS_RET_OK;
}

int32_t WriteUpdate(SES_SQRY_DSC* q, const WriteTxn& txn, MDS_FEEDBACK* fb) {
  SES_ROWREC* rec = q->head.row;
  uint8_t* image = q->table->pRowBuf;
  const uint16_t rowLen = q->table->rowLen;
  const bool keyed = q->head.keyWork != nullptr;
  const bool lobs = (q->head.flags & SES_NODE_LOBS) != 0;
  const KeyRow keys = KeysOf(q, txn);
  int32_t rc = MDS_RET_OK;
  if (keyed || lobs) {
    std::memcpy(rec->oldImage, image, rowLen);
    if (lobs) NoteFinishedLobs(rec);
    rc = ReadStoredRow(q, MDS_RET_SSM_DBFCSRP, fb);
    if (rc == MDS_RET_OK && lobs) rc = FinishLoadedLobs(rec, fb);
    if (rc == MDS_RET_OK && lobs) rc = MarkChangedLobs(rec, rec->oldImage, fb);
    if (rc == MDS_RET_OK && keyed) rc = BuildStoredKeyImages(keys, fb);
    std::memcpy(image, rec->oldImage, rowLen);
    if (rc == MDS_RET_OK && keyed) rc = MarkChangedKeys(keys, fb);
  } else if (Transactional(q)) {
    rc = CheckRowStillStored(q, txn.txn(), fb);
  }
  // Encoded before any entry changes, so that a row that cannot be encoded
  // leaves nothing to take back.
  if (rc == MDS_RET_OK) rc = Mds_SesLobResolve(rec, fb, SES_ENC_READ_ONLY_LOBS);
  if (rc == MDS_RET_OK && keyed) rc = ReplaceChangedKeys(keys, fb);
  if (rc != MDS_RET_OK) {
    if (lobs) ClearLobMarks(rec);
    return rc;
  }
  if (const DbAnswer a = PutRow(q, txn.txn()); !a.ok()) {
    if (keyed && !txn.transactional()) RestoreChangedKeys(keys);
    if (lobs) ClearLobMarks(rec);
    return WriteFailure(a, MDS_RET_SSM_DBFCSRP, fb);
  }
  return lobs ? SettleUpdatedLobs(rec, txn.transactional(), fb) : MDS_RET_OK;
}

int32_t WriteDelete(SES_SQRY_DSC* q, const WriteTxn& txn, MDS_FEEDBACK* fb) {
  const bool keyed = q->head.keyWork != nullptr;
  const bool lobs = (q->head.flags & SES_NODE_LOBS) != 0;
  const KeyRow keys = KeysOf(q, txn);
  if (keyed || lobs) {
    if (int32_t rc = ReadStoredRow(q, MDS_RET_SSM_DBFCSRD, fb)) return rc;
  }
  if (keyed) {
    if (int32_t rc = BuildStoredKeyImages(keys, fb)) return rc;
    if (int32_t rc = DeleteStoredKeys(keys, fb)) return rc;
  }
  if (const DbAnswer a = DeleteRow(q, txn.txn()); !a.ok()) {
    if (keyed && !txn.transactional()) RestoreStoredKeys(keys);
    return WriteFailure(a, MDS_RET_SSM_DBFCSRD, fb);
  }
  return lobs ? SettleDeletedLobs(q->head.row, txn.transactional(), fb) : MDS_RET_OK;
}

// The write's transaction around `write`; the query is marked failed when
// the write fails.
template <typename Write>
int32_t InWriteTxn(SES_SQRY_DSC* q, SES_DSC* ses, MDS_FEEDBACK* fb, Write write) {
  WriteTxn txn;
  if (int32_t rc = txn.Begin(&q->head, KeysOrLobs(q), fb)) return rc;
  const int32_t rc = txn.End(write(txn), fb);
  if ((q->head.flags & SES_NODE_LOBS) != 0) EndLobWrite(q->head.row, spi::IsSuccess(rc));
  // Reads of the cursor's walk stay in the unit of work.
  q->head.row->txn = (q->queryFlags & SES_QRY_IN_UNIT) != 0 ? &ses->unitOfWork : nullptr;
  if (!spi::IsSuccess(rc)) q->queryFlags |= SES_QRY_FAILED;
  return rc;
}

}  // namespace

bool KeepsRowDigest(const SES_SQRY_DSC* q) {
  return (q->acquireWord & SES_QRY_ACQ_HOLD) != 0 && Transactional(q);
}

void DigestStoredRow(const SES_ROWREC* row, uint8_t digest[32]) {
  const std::span<const uint8_t> stored = StoredBytes(row);
  Spi_Sha256Calc(static_cast<uint32_t>(stored.size()), digest, stored.data());
}

int32_t UpdateCurrentRow(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  SES_DSC* ses = call.session();
  if (int32_t rc = NoCurrentRow(q, MDS_RET_SSM_DBFCSRP, fb)) return rc;
  uint8_t* image = q->table->pRowBuf;
  const uint16_t rowLen = q->table->rowLen;
  // Unchanged: the row buffer holds the bytes the fetch delivered.
  if (std::memcmp(image, q->fetched, rowLen) == 0) return MDS_RET_OK;
  const int32_t rc =
      InWriteTxn(q, ses, fb, [&](const WriteTxn& txn) { return WriteUpdate(q, txn, fb); });
  // The stored row is now the buffer's: a later update compares with it,
  // and a reopen with the record written.
  if (rc == MDS_RET_OK) {
    std::memcpy(q->fetched, image, rowLen);
    if (KeepsRowDigest(q)) DigestStoredRow(q->head.row, q->currentDigest);
  }
  return rc;
}

int32_t DeleteCurrentRow(NodeCall& call, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(call.node());
  if (int32_t rc = NoCurrentRow(q, MDS_RET_SSM_DBFCSRD, fb)) return rc;
  const int32_t rc = InWriteTxn(q, call.session(), fb,
                                [&](const WriteTxn& txn) { return WriteDelete(q, txn, fb); });
  if (rc == MDS_RET_OK) q->currentDeleted = true;
  return rc;
}

}  // namespace mds::data
