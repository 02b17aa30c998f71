// Record access for the layers above storage: get, put and delete by key,
// each answering a DbAnswer whose outcome names the case.
#include <cerrno>

#include "mds/storage/db_error.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/record_dbt.h"
#include "mds/storage/record_fault.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"

namespace mds::storage {

namespace {

// What a record call answers before it reaches the library (a missing
// file, a broken environment, an injected conflict), or 0 to go on.
int Refusal(const SPC_DBF* file) {
  ForgetPageTrouble();
  if (file == nullptr || file->db == nullptr) return EINVAL;
  if (EnvironmentBroken(file->db->dbenv)) return DB_RUNRECOVERY;
  return InjectedRecordConflict();
}

uint32_t PutFlagsOf(PutMode mode) {
  return mode == PutMode::kNoOverwrite ? DB_NOOVERWRITE
         : mode == PutMode::kNoDupData ? DB_NODUPDATA
                                       : 0;
}

// Runs `write` (a library call taking the transaction) outside the
// caller's transactions: on an auto-commit file in a transaction of its own
// begun with DB_TXN_NOSYNC, committed when the write succeeds and aborted
// when it fails; else with none.
template <typename Write>
int WithoutLogSync(SPC_DBF* file, Write write) {
  if ((file->flags & SPC_DBF_AUTOCOMMIT) == 0) return write(nullptr);
  DB_ENV* env = file->db->dbenv;
  DB_TXN* txn = nullptr;
  if (const int rc = env->txn_begin(env, nullptr, &txn, DB_TXN_NOSYNC)) return rc;
  const int rc = write(txn);
  if (rc != 0) {
    txn->abort(txn);
    return rc;
  }
  return txn->commit(txn, 0);
}

}  // namespace

DbAnswer RecordGet(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<uint8_t> value, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (const int refused = Refusal(file)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = OutputDbt(value);
  const int rc = file->db->get(file->db, TxnOf(txn), &k, &v, 0);
  if (length != nullptr && (rc == 0 || rc == DB_BUFFER_SMALL)) *length = v.size;
  if (rc == DB_BUFFER_SMALL && value.empty()) return AnswerOf(0);  // it exists
  return AnswerOf(rc);
}

DbAnswer RecordPut(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<const uint8_t> value, PutMode mode) {
  if (const int refused = Refusal(file)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = InputDbt(value);
  return AnswerOf(file->db->put(file->db, TxnOf(txn), &k, &v, PutFlagsOf(mode)));
}

DbAnswer RecordPutUnsynced(SPC_DBF* file, std::span<const uint8_t> key,
                           std::span<const uint8_t> value, PutMode mode) {
  if (const int refused = Refusal(file)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = InputDbt(value);
  return AnswerOf(WithoutLogSync(
      file, [&](DB_TXN* txn) { return file->db->put(file->db, txn, &k, &v, PutFlagsOf(mode)); }));
}

DbAnswer RecordDelete(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key) {
  if (const int refused = Refusal(file)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  return AnswerOf(file->db->del(file->db, TxnOf(txn), &k, 0));
}

DbAnswer RecordDeleteUnsynced(SPC_DBF* file, std::span<const uint8_t> key) {
  if (const int refused = Refusal(file)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  return AnswerOf(
      WithoutLogSync(file, [&](DB_TXN* txn) { return file->db->del(file->db, txn, &k, 0); }));
}

}  // namespace mds::storage
