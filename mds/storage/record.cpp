// Record access for the layers above storage: get, put and delete by key,
// each answering a DbAnswer whose outcome names the case.
#include <atomic>
#include <cerrno>
#include <optional>

#include "mds/storage/db_error.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/record_dbt.h"
#include "mds/storage/record_fault.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/storage/unit_writes.h"

namespace mds::storage {

namespace {

// The file's handle as one record call uses it: read once, since a
// shared environment's take-over (env_book.h) replaces it in place, and
// entered before the library is called.
struct Handle {
  DB* db = nullptr;
  std::optional<EnvCall> call;
};

// What a record call answers before it reaches the library (a missing
// file, a broken environment, an injected conflict), or 0 to go on inside
// the file's environment. A unit of work never spans two generations of a
// shared environment: a transaction begun in one given up since (its
// file's handle was taken over into the new one meanwhile) reads and
// writes nothing more.
int Refusal(const SPC_DBF* file, const SPC_TXN* txn, Handle& h) {
  ForgetPageTrouble();
  if (file == nullptr) return EINVAL;
  h.db = std::atomic_ref<DB*>(const_cast<SPC_DBF*>(file)->db).load(std::memory_order_acquire);
  if (h.db == nullptr) return EINVAL;
  if (!h.call.emplace(h.db->dbenv).entered()) return DB_RUNRECOVERY;
  if (TxnOf(txn) != nullptr && txn->generation != EnvironmentGeneration(h.db->dbenv)) {
    return DB_RUNRECOVERY;
  }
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
int WithoutLogSync(const SPC_DBF* file, DB* db, Write write) {
  if ((file->flags & SPC_DBF_AUTOCOMMIT) == 0) return write(nullptr);
  DB_ENV* env = db->dbenv;
  DB_TXN* txn = nullptr;
  if (const int rc = env->txn_begin(env, nullptr, &txn, DB_TXN_NOSYNC)) return rc;
  const int rc = write(txn);
  if (rc != 0) {
    txn->abort(txn);
    return rc;
  }
  return txn->commit(txn, 0);
}

// Only a shared environment is ever given up and opened again under a
// unit of work; a private one has a single generation, so its unsynced
// puts need no notes (which would otherwise stay, one per segment, for a
// session whose units never commit synced).
bool CanBeGivenUp(DB_ENV* env) {
  uint32_t flags = 0;
  return env->get_open_flags(env, &flags) == 0 && (flags & DB_PRIVATE) == 0;
}

}  // namespace

DbAnswer RecordGet(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<uint8_t> value, uint32_t* length) {
  if (length != nullptr) *length = 0;
  Handle h;
  if (const int refused = Refusal(file, txn, h)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = OutputDbt(value);
  const int rc = h.db->get(h.db, TxnOf(txn), &k, &v, 0);
  if (length != nullptr && (rc == 0 || rc == DB_BUFFER_SMALL)) *length = v.size;
  if (rc == DB_BUFFER_SMALL && value.empty()) return AnswerOf(0);  // it exists
  return AnswerOf(rc);
}

DbAnswer RecordPut(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<const uint8_t> value, PutMode mode) {
  Handle h;
  if (const int refused = Refusal(file, txn, h)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = InputDbt(value);
  return AnswerOf(h.db->put(h.db, TxnOf(txn), &k, &v, PutFlagsOf(mode)));
}

DbAnswer RecordPutUnsynced(SPC_DBF* file, std::span<const uint8_t> key,
                           std::span<const uint8_t> value, PutMode mode, const SPC_TXN* unit) {
  Handle h;
  if (const int refused = Refusal(file, nullptr, h)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  DBT v = InputDbt(value);
  const int rc = WithoutLogSync(
      file, h.db, [&](DB_TXN* txn) { return h.db->put(h.db, txn, &k, &v, PutFlagsOf(mode)); });
  if (rc == 0 && CanBeGivenUp(h.db->dbenv)) {
    const uint32_t generation = EnvironmentGeneration(h.db->dbenv);
    NoteUnitWrite(unit, generation);
    NoteRecordPut(unit, file, key, generation);
  }
  return AnswerOf(rc);
}

DbAnswer RecordDelete(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key) {
  Handle h;
  if (const int refused = Refusal(file, txn, h)) return AnswerOf(refused);
  DBT k = InputDbt(key);
  return AnswerOf(h.db->del(h.db, TxnOf(txn), &k, 0));
}

DbAnswer RecordDeleteUnsynced(SPC_DBF* file, std::span<const uint8_t> key, const SPC_TXN* unit) {
  Handle h;
  if (const int refused = Refusal(file, nullptr, h)) return AnswerOf(refused);
  const uint32_t generation = EnvironmentGeneration(h.db->dbenv);
  // A number the unit put into a generation given up is not its own any
  // more: to the unit that record is gone.
  if (!RecordStillOurs(unit, file, key, generation, /*forget=*/false)) {
    RecordStillOurs(unit, file, key, generation, /*forget=*/true);
    return AnswerOf(DB_NOTFOUND);
  }
  if (!UnitDeleteAllowedIn(unit, generation)) return AnswerOf(DB_RUNRECOVERY);
  DBT k = InputDbt(key);
  const int rc =
      WithoutLogSync(file, h.db, [&](DB_TXN* txn) { return h.db->del(h.db, txn, &k, 0); });
  if (rc == 0 || rc == DB_NOTFOUND) RecordStillOurs(unit, file, key, generation, true);
  return AnswerOf(rc);
}

bool UnsyncedPutStillOurs(SPC_DBF* file, std::span<const uint8_t> key, const SPC_TXN* unit) {
  if (file == nullptr || unit == nullptr) return true;
  DB* db = std::atomic_ref<DB*>(file->db).load(std::memory_order_acquire);
  if (db == nullptr) return true;
  return RecordStillOurs(unit, file, key, EnvironmentGeneration(db->dbenv), /*forget=*/false);
}

void Ssm_ForgetUnitWrites(const SPC_TXN* unit) { ForgetUnitWrites(unit); }

}  // namespace mds::storage
