// Sequences: numbers for tables, containers and LOB segments, kept in the
// directory file dd00.mds. A sequence is created with its type's range
// when its owner is made, and answers 121 once the range is used up.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/handle_open.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::storage;

namespace {

// The largest value of each sequence type (all start at 1); 0 for a type
// that does not exist.
constexpr db_seq_t MaxOf(uint8_t type) {
  switch (type) {
    case SPC_SEQ_TABLES:
    case SPC_SEQ_THIRD:
      return 32600;
    case SPC_SEQ_CONTAINERS:
      return 8192;
    case SPC_SEQ_ROWS:
    case SPC_SEQ_LOBS:
      return 4294967295LL;
    default:
      return 0;
  }
}

void CountSequence(CTL_DSC* ctl, SPC_DSC* spc, bool opened) {
  Ssm_MutexLock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
  if (opened) {
    ++spc->openSequences;
  } else if (spc->openSequences != 0) {
    --spc->openSequences;
  }
  Ssm_MutexUnlock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
}

// The sequence file, or null when it is not open.
SPC_DBF* SequenceFile(CTL_DSC* ctl, SPC_DSC* spc) {
  Ssm_MutexLock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
  SPC_DBF* file = spc->sequenceFile != nullptr && spc->sequenceFile->db != nullptr
                      ? spc->sequenceFile
                      : nullptr;
  Ssm_MutexUnlock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
  return file;
}

// The library reads a stored sequence into a record of its fixed size
// without looking at the stored length, so a damaged one would be copied
// past its end: the record is read by a plain get first, into a buffer of
// exactly that size. False when it is there with another length (a
// missing record, or one that cannot be read now, is the open's to
// answer).
// (The get is the library's own, not a record operation of the store's: it
// is part of opening the sequence, and a test's injected record faults
// count the store's record operations.)
bool StoredRecordFits(SPC_DBF* file, const SPC_SEQ& seq) {
  DB_SEQ_RECORD record;
  DBT key{};
  key.data = const_cast<uint8_t*>(seq.key);
  key.size = seq.keyLength;
  DBT value{};
  value.data = &record;
  value.ulen = sizeof record;
  value.flags = DB_DBT_USERMEM;
  const int rc = file->db->get(file->db, nullptr, &key, &value, 0);
  if (rc == DB_BUFFER_SMALL) return false;
  return rc != 0 || value.size == sizeof record;
}

// A step taken outside any unit of work hands its number to a write that
// no transaction undoes either (a LOB segment, put on its own). Its log
// record is written out to the system before the number is handed out: a
// recovery keeps only the log that reached the system, and one that took
// the step back would hand the number out again while its first holder
// still uses it. Two writers would then share one number, and the one
// whose unit failed would delete the other's record by it when it settles.
// On a shared environment that recovery is every process's lot when one of
// them dies: the log the living had not yet written out goes with the
// regions. Written, not synced: a process's death loses nothing written to
// the system, and after the system's own crash nobody holds a number taken
// before it.
int StepOutsideUnits(DB_SEQUENCE* s, DB_ENV* env, db_seq_t* next) {
  DB* db = s->seq_dbp;
  if (db->get_transactional(db) == 0) return s->get(s, nullptr, 1, next, 0);
  DB_TXN* txn = nullptr;
  if (const int rc = env->txn_begin(env, nullptr, &txn, DB_TXN_WRITE_NOSYNC)) return rc;
  if (const int rc = s->get(s, txn, 1, next, 0)) {
    txn->abort(txn);
    return rc;
  }
  return txn->commit(txn, 0);
}

}  // namespace

namespace mds::storage {

void CountClosedSequence(CTL_DSC* ctl, SPC_DSC* spc) { CountSequence(ctl, spc, false); }

int32_t OpenSequenceHandle(CTL_DSC* ctl, SPC_DSC* spc, SPC_SEQ* seq, MDS_FEEDBACK* fb,
                           bool create) {
  SPC_DBF* file = SequenceFile(ctl, spc);
  if (file == nullptr) return MDS_RET_SPCSEQNVL;
  const db_seq_t max = MaxOf(seq->type);
  if (max == 0 || seq->keyLength == 0 || seq->keyLength > SPC_SEQ_KEY_LEN) {
    return spi::Fail(fb, MDS_RET_FAIL, "SPC_SEQ");
  }
  if (seq->seq != nullptr) return MDS_RET_OK;  // open already
  EnvCall call(file->db->dbenv);
  if (!call.entered()) return ReturnDb(fb, MDS_RET_SSM_DBFSEQOP, DB_RUNRECOVERY);
  if (!create && !StoredRecordFits(file, *seq)) {
    return spi::Fail(fb, MDS_RET_DIRACTL, "SPC_SEQ");
  }

  DB_SEQUENCE* s = nullptr;
  int rc = db_sequence_create(&s, file->db, 0);
  if (rc != 0) return ReturnDb(fb, MDS_RET_SSM_DBFSEQCR, rc);
  // The caller builds the lines: they name the file the sequence is kept in.
  auto fail = [&](int32_t code, int dbRc) {
    s->close(s, 0);
    spi::SetDetail(fb, std::string_view(file->fileName, strnlen(file->fileName,
                                                                sizeof file->fileName)));
    return ReturnDb(fb, code, dbRc);
  };
  uint32_t flags = DB_THREAD;
  if (create) {
    if ((rc = s->set_range(s, 1, max)) != 0) return fail(MDS_RET_SSM_DBFSEQSR, rc);
    if ((rc = s->initial_value(s, 1)) != 0) return fail(MDS_RET_SSM_DBFSEQSI, rc);
    flags |= DB_CREATE | DB_EXCL;
  }
  DBT key{};
  key.data = seq->key;
  key.size = key.ulen = seq->keyLength;
  key.flags = DB_DBT_USERMEM;
  if ((rc = s->open(s, nullptr, &key, flags)) != 0) return fail(MDS_RET_SSM_DBFSEQOP, rc);
  seq->seq = s;
  return MDS_RET_OK;
}

}  // namespace mds::storage

namespace {

int32_t OpenSequence(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb, bool create) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || seq == nullptr) return MDS_RET_SPCSEQNVL;
  int broken = 0;
  if (CurrentEnv(ctl, spc, &broken) == nullptr && broken != 0) {
    return ReturnDb(fb, MDS_RET_SSM_DBFSEQOP, broken);
  }
  const bool wasOpen = seq->seq != nullptr;
  const int32_t rc = OpenSequenceHandle(ctl, spc, seq, fb, create);
  if (rc != MDS_RET_OK || wasOpen) return rc;
  CountSequence(ctl, spc, /*opened=*/true);
  spc->book->NoteSequence(seq);
  return MDS_RET_OK;
}

// Ends a sequence's handle; one of a broken environment stays with it
// (env_book.h).
int CloseHandle(DB_SEQUENCE* s) {
  EnvCall call(s->seq_dbp->dbenv);
  if (call.entered()) return s->close(s, 0);
  KeepAbandonedSequence(s);
  return 0;
}

}  // namespace

int32_t Ssm_SeqOpen(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb, uint32_t createFlag) {
  if (seq == nullptr || ctl == nullptr) return MDS_RET_SPCSEQNVL;
  const bool directory = seq->type >= SPC_SEQ_TABLES && seq->type <= SPC_SEQ_THIRD;
  const bool create = directory ? (ctl->flags & CTL_CREATE) != 0 : (createFlag & 0x1) != 0;
  return OpenSequence(ctl, seq, fb, create);
}

int32_t Ssm_SeqClose(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || seq == nullptr) return MDS_RET_SPCSEQNVL;
  DB_SEQUENCE* s = seq->seq;
  if (s == nullptr) return MDS_RET_OK;
  // The handle ends whatever close answers.
  seq->seq = nullptr;
  spc->book->ForgetSequence(seq);
  CountSequence(ctl, spc, /*opened=*/false);
  const int rc = CloseHandle(s);
  return rc == 0 ? MDS_RET_OK : ReturnDb(fb, MDS_RET_SSM_DBFSEQCL, rc);
}

int32_t Ssm_SeqRemove(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr || seq == nullptr) return MDS_RET_SPCSEQNVL;
  if (seq->seq == nullptr) {
    const int32_t rc = OpenSequence(ctl, seq, fb, /*create=*/false);
    if (rc != MDS_RET_OK) return rc;
  }
  DB_SEQUENCE* s = seq->seq;
  seq->seq = nullptr;  // remove ends the handle whatever it answers
  spc->book->ForgetSequence(seq);
  CountSequence(ctl, spc, /*opened=*/false);
  EnvCall call(s->seq_dbp->dbenv);
  if (!call.entered()) {
    KeepAbandonedSequence(s);
    return ReturnDb(fb, MDS_RET_SSM_DBFSEQRM, DB_RUNRECOVERY);
  }
  const int rc = s->remove(s, nullptr, 0);
  return rc == 0 ? MDS_RET_OK : ReturnDb(fb, MDS_RET_SSM_DBFSEQRM, rc);
}

int32_t Ssm_SeqGet(CTL_DSC* ctl, SPC_SEQ* seq, SPC_TXN* txn, uint32_t* value,
                   MDS_FEEDBACK* fb) {
  *value = 0;
  int broken = 0;
  if (CurrentEnv(ctl, StorageOf(ctl), &broken) == nullptr && broken != 0) {
    return ReturnDb(fb, SSM_RET_SEQ_GET, broken);
  }
  if (seq == nullptr || seq->seq == nullptr) return MDS_RET_SPCSEQNVL;
  DB_TXN* t = TxnOf(txn);
  DB_ENV* env = seq->seq->seq_dbp->dbenv;
  EnvCall call(env);
  // A unit of work never spans two generations of a shared environment.
  if (!call.entered() || (t != nullptr && txn->generation != EnvironmentGeneration(env))) {
    return ReturnDb(fb, SSM_RET_SEQ_GET, DB_RUNRECOVERY);
  }
  db_seq_t next = 0;
  const int rc = t != nullptr ? seq->seq->get(seq->seq, t, 1, &next, 0)
                              : StepOutsideUnits(seq->seq, env, &next);
  if (rc == 0) {
    *value = static_cast<uint32_t>(next);
    return MDS_RET_OK;
  }
  // Berkeley DB answers an exhausted range as an invalid argument.
  return ReturnDb(fb, rc == EINVAL ? MDS_RET_SPCSEQFULL : SSM_RET_SEQ_GET, rc);
}
