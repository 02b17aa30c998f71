// Statement insert, update and delete: the work inside the frame that
// NodeCall (the node's busy stamp and the session's call) and WriteTxn
// (the unit of work or statement transaction) put around each of them.
#include <atomic>
#include <cstring>

#include "mds/data/img_enc_key.h"
#include "mds/data/key_entries.h"
#include "mds/data/row_lobs.h"
#include "mds/directory/cts_entry.h"
#include "mds/data/lob_settle.h"
#include "mds/data/ses_row.h"
#include "mds/data/statement.h"
#include "mds/data/stm_kind.h"
#include "mds/data/write_txn.h"
#include "mds/storage/storage.h"
#include "spi/crc32.h"
#include "spi/feedback.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::storage::DbAnswer;
using mds::storage::Outcome;
using mds::storage::PutMode;

std::atomic<TimestampSource> g_timestamps{&Eos_GetTimestamp};

// Puts after the first that may meet a key another process (or this one
// before a restart) made in the same microsecond.
constexpr int kKeyRetries = 1000;

enum class Op : uint8_t { kInsert, kUpdate, kDelete };

// The frame's view of one operation.
struct Work {
  SES_DATA_NODE* node;
  SES_STMT_DSC* stmt;
  SES_ROWREC* rec;
  MDS_RRS_TBL* table;
  WriteTxn txn;
  bool unchanged = false;  // an update found the stored row equal to the new one

  KeyRow Keys() {
    return KeyRow{node->session->instance, table, node->keyWork, txn.txn(), rec->rowKey,
                  !txn.transactional()};
  }
  std::span<const uint8_t> Stored() const {
    const uint8_t* from = (rec->flags & SES_ROW_DEFLATED) != 0 ? rec->packed : rec->record;
    return {from, rec->storedLength};
  }
};

// A storage answer that failed: a lock conflict keeps its warning under
// the failing call's code, so no caller counts the undone write as done.
int32_t StorageFailure(const DbAnswer& answer, int32_t code, MDS_FEEDBACK* fb) {
  Ssm_SetDbError(answer.code, fb);
  if (answer.lockConflict()) {
    return spi::FailKeepingWarning(fb, code, MDS_RET_WARN_SSM_RESP);
  }
  return spi::Fail(fb, code);
}

// Takes a row key and puts the encoded row under it; a key that exists
// already is drawn again.
int32_t PutNewRow(Work& w, MDS_FEEDBACK* fb) {
  const TimestampSource timestamps = g_timestamps.load(std::memory_order_relaxed);
  for (int attempt = 0;; ++attempt) {
    uint8_t stamp[8];
    MDS_FEEDBACK clock = spi::PrivateFeedback();
    if (int32_t rc = timestamps(stamp, &clock)) {
      *fb = clock;
      return rc;
    }
    w.rec->rowKey[0] = 0;
    std::memcpy(w.rec->rowKey + 1, stamp + 1, 7);
    const DbAnswer answer = mds::storage::RecordPut(w.rec->file, w.txn.txn(), w.rec->rowKey,
                                                    w.Stored(), PutMode::kNoOverwrite);
    if (answer.ok()) return MDS_RET_OK;
    if (answer.outcome == Outcome::kKeyExists && attempt < kKeyRetries) continue;
    return StorageFailure(answer, MDS_RET_SSM_DBFPUT, fb);
  }
}

void DeleteRowQuietly(Work& w) {
  mds::storage::RecordDelete(w.rec->file, w.txn.txn(), w.rec->rowKey);
}

int32_t Insert(Work& w, MDS_FEEDBACK* fb) {
  if (int32_t rc = Mds_SesLobResolve(w.rec, fb, 0)) return rc;
  if (int32_t rc = PutNewRow(w, fb)) return rc;
  const bool undo = !w.txn.transactional();
  if (w.node->keyWork != nullptr) {
    const KeyRow keys = w.Keys();
    int32_t rc = BuildKeyImages(keys, fb);
    if (rc == MDS_RET_OK) rc = PutKeyEntries(keys, fb);
    if (rc != MDS_RET_OK) {
      if (undo) DeleteRowQuietly(w);
      return rc;
    }
  }
  if ((w.node->flags & SES_NODE_LOBS) != 0) {
    if (int32_t rc = SettleInsertedLobs(w.rec, w.txn.transactional(), fb)) {
      if (undo) {
        if (w.node->keyWork != nullptr) TakeBackKeyEntries(w.Keys());
        DeleteRowQuietly(w);
      }
      return rc;
    }
  }
  return MDS_RET_OK;
}

// The row key of the stored row with the row buffer's primary key, into
// the row record, and that row read into the row buffer.
int32_t ReadStoredRow(Work& w, MDS_FEEDBACK* fb) {
  MDS_KEY_ENTRY& pk = w.node->keyWork->entries[0];
  std::memset(pk.image, 0, pk.keyLength);
  if (int32_t rc = Mds_ImgEncKey(w.node->session->instance, w.table->vcolSet, w.table->vcolCnt,
                                 w.node->keyWork, &pk, fb)) {
    return rc;
  }
  uint32_t length = 0;
  const DbAnswer answer =
      mds::storage::RecordGet(&pk.part->file, w.txn.txn(), {pk.image, pk.imageLength},
                              {w.rec->rowKey, sizeof w.rec->rowKey}, &length);
  if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_NOTFND);
  if (!answer.ok()) return StorageFailure(answer, MDS_RET_SSM_DBFGET, fb);
  if (length != sizeof w.rec->rowKey) return spi::FailF(fb, MDS_RET_SSM_DBFGET, "Len=%u", length);

  const int32_t rc = Mds_SesLobColumns(w.rec, fb, SES_READ_RECORD | SES_READ_BY_KEY);
  if (rc != MDS_RET_WARN) return rc;
  // A key entry whose row is not there names no row; a conflict leaves
  // the read undone.
  if (fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return spi::FailKeepingWarning(fb, MDS_RET_SSM_DBFGET, MDS_RET_WARN_SSM_RESP, fb->MdsWrn);
  }
  return spi::Warn(fb, MDS_RET_WARN_NOTFND);
}

int32_t Update(Work& w, MDS_FEEDBACK* fb) {
  uint8_t* row = w.table->pRowBuf;
  const uint16_t rowLen = w.table->rowLen;
  std::memcpy(w.rec->oldImage, row, rowLen);
  if (int32_t rc = ReadStoredRow(w, fb)) return rc;
  Spi_Crc32Calc(rowLen, &w.node->rowCheck, row);
  // Equal check values do not make equal rows: only equal bytes leave the
  // stored row as it is.
  if (std::memcmp(row, w.rec->oldImage, rowLen) == 0) {
    w.unchanged = true;
    return MDS_RET_OK;
  }

  if (int32_t rc = MarkChangedLobs(w.rec, w.rec->oldImage, fb)) return rc;
  const KeyRow keys = w.Keys();
  int32_t rc = BuildStoredKeyImages(keys, fb);
  std::memcpy(row, w.rec->oldImage, rowLen);
  if (rc == MDS_RET_OK) rc = MarkChangedKeys(keys, fb);
  // Encoded before any entry changes, so that a row that cannot be encoded
  // leaves nothing to take back.
  if (rc == MDS_RET_OK) rc = Mds_SesLobResolve(w.rec, fb, SES_ENC_READ_ONLY_LOBS);
  if (rc == MDS_RET_OK) rc = ReplaceChangedKeys(keys, fb);
  if (rc != MDS_RET_OK) {
    ClearLobMarks(w.rec);
    return rc;
  }
  const DbAnswer answer = mds::storage::RecordPut(w.rec->file, w.txn.txn(), w.rec->rowKey,
                                                  w.Stored(), PutMode::kOverwrite);
  if (!answer.ok()) {
    if (!w.txn.transactional()) RestoreChangedKeys(keys);
    ClearLobMarks(w.rec);
    return StorageFailure(answer, MDS_RET_SSM_DBFPUT, fb);
  }
  return SettleUpdatedLobs(w.rec, w.txn.transactional(), fb);
}

int32_t Delete(Work& w, MDS_FEEDBACK* fb) {
  std::memcpy(w.rec->oldImage, w.table->pRowBuf, w.table->rowLen);
  if (int32_t rc = ReadStoredRow(w, fb)) return rc;
  const KeyRow keys = w.Keys();
  if (int32_t rc = BuildStoredKeyImages(keys, fb)) return rc;
  if (int32_t rc = DeleteStoredKeys(keys, fb)) return rc;
  const DbAnswer answer = mds::storage::RecordDelete(w.rec->file, w.txn.txn(), w.rec->rowKey);
  if (!answer.ok()) {
    if (!w.txn.transactional()) RestoreStoredKeys(keys);
    return StorageFailure(answer, MDS_RET_SSM_DBFDEL, fb);
  }
  if ((w.node->flags & SES_NODE_LOBS) != 0) {
    return SettleDeletedLobs(w.rec, w.txn.transactional(), fb);
  }
  return MDS_RET_OK;
}

void CountRow(Work& w) { CountRowFigures(w.stmt->hdl.head, w.rec, w.table->rowLen); }

bool HasPrimaryKey(const SES_DATA_NODE* node) {
  return node->keyWork != nullptr && node->keyWork->entries[0].part != nullptr &&
         node->keyWork->entries[0].image != nullptr;
}

int32_t Run(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb, Op op) {
  NodeCall call;
  if (int32_t rc = call.Enter(kStatementKind, hdl, fb)) return rc;
  SES_DATA_NODE* node = call.node();
  if (op == Op::kUpdate && (call.session()->flags & SES_SECURED) != 0) {
    return spi::Fail(fb, MDS_RET_IVL_SECFMT);
  }
  if (op != Op::kInsert && !HasPrimaryKey(node)) return spi::Fail(fb, MDS_RET_SESNOCTSPKD);

  auto* stmt = reinterpret_cast<SES_STMT_DSC*>(node);
  Work w{node, stmt, node->row, stmt->table, {}};
  // An insert whose row put is its only write needs no transaction of its
  // own inside a unit of work: nothing after the put can fail.
  const bool child = op != Op::kInsert || node->keyWork != nullptr ||
                     (node->flags & SES_NODE_LOBS) != 0;
  if (int32_t rc = w.txn.Begin(node, child, fb)) return rc;
  int32_t rc = MDS_RET_OK;
  bool written = false;
  switch (op) {
    case Op::kInsert:
      rc = Insert(w, fb);
      written = rc == MDS_RET_OK;
      break;
    case Op::kUpdate:
      rc = Update(w, fb);
      // An unchanged row answers 0 and is neither written nor counted.
      written = rc == MDS_RET_OK && !w.unchanged;
      break;
    case Op::kDelete:
      rc = Delete(w, fb);
      written = rc == MDS_RET_OK;
      break;
  }
  rc = w.txn.End(rc, fb);
  if ((node->flags & SES_NODE_LOBS) != 0) EndLobWrite(w.rec, spi::IsSuccess(rc));
  if (rc == MDS_RET_OK && written) CountRow(w);
  return rc == MDS_RET_OK ? spi::Report(fb, MDS_RET_OK) : rc;
}

}  // namespace

TimestampSourceGuard::TimestampSourceGuard(TimestampSource source)
    : previous_(g_timestamps.exchange(source)) {}
TimestampSourceGuard::~TimestampSourceGuard() { g_timestamps.store(previous_); }

}  // namespace mds::data

using mds::data::Op;

extern "C" int32_t Mds_StmExecIns(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb) {
  return mds::data::Run(hdl, fb, Op::kInsert);
}

extern "C" int32_t Mds_StmExecUpd(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb) {
  return mds::data::Run(hdl, fb, Op::kUpdate);
}

extern "C" int32_t Mds_StmExecDel(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb) {
  return mds::data::Run(hdl, fb, Op::kDelete);
}
