#include "mds/storage/txn_outcome.h"

#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "mds/storage/lock_watch.h"
#include "mds/storage/shared_env.h"

namespace mds::storage {
namespace {

// How long a commit cut short by a break waits for the environment to be
// opened again before it answers that it failed. Longer than a request's
// wait for the same (env_book.cpp): its answer must be the truth, and the
// recovery of a store on a busy machine has taken over ten seconds.
constexpr auto kOutcomeWait = std::chrono::seconds(30);

// The library's commit record (a transaction's "regop" record): its type,
// the transaction's id, the transaction's previous record, the operation,
// a time, the id of the environment that wrote it and a lock list (empty
// outside replication). Fields in the writer's byte order.
constexpr uint32_t kRegopRecordType = 10;
constexpr uint32_t kCommitOperation = 1;
constexpr size_t kTypeAt = 0, kTxnIdAt = 4, kOperationAt = 16, kEnvIdAt = 24, kLocksAt = 28;
constexpr size_t kCommitRecordSize = 32;

// The token's fields, big-endian: version, replication generation, the
// environment's id, the LSN's file and offset.
constexpr size_t kTokenEnvIdAt = 8, kTokenFileAt = 12, kTokenOffsetAt = 16;

uint32_t TokenWord(const CommitPlace& place, size_t at) {
  const uint8_t* b = place.token.buf + at;
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

uint32_t RecordWord(std::span<const uint8_t> record, size_t at) {
  uint32_t word;
  std::memcpy(&word, record.data() + at, sizeof word);
  return word;
}

bool IsTheCommit(std::span<const uint8_t> record, const CommitPlace& place) {
  return record.size() == kCommitRecordSize && RecordWord(record, kTypeAt) == kRegopRecordType &&
         RecordWord(record, kTxnIdAt) == place.txnId &&
         RecordWord(record, kOperationAt) == kCommitOperation &&
         RecordWord(record, kEnvIdAt) == TokenWord(place, kTokenEnvIdAt) &&
         RecordWord(record, kLocksAt) == 0;
}

enum class Look { kHeld, kNotHeld, kBroken };

Look LookInLog(DB_ENV* env, const CommitPlace& place) {
  DB_LOGC* cursor = nullptr;
  int rc = env->log_cursor(env, &cursor, 0);
  if (rc != 0) return rc == DB_RUNRECOVERY ? Look::kBroken : Look::kNotHeld;
  // The place may lie past the recovered log's end or, once others wrote
  // on, inside another record: the read must answer so, not break the
  // environment as a damaged record would, nor copy from before the log
  // buffer where that record runs into it
  // (berkeley_db_log_read_inside_record.patch).
  cursor->flags |= DB_LOG_SILENT_ERR;
  DB_LSN lsn;
  lsn.file = TokenWord(place, kTokenFileAt);
  lsn.offset = TokenWord(place, kTokenOffsetAt);
  DBT record = {};
  rc = cursor->get(cursor, &lsn, &record, DB_SET);
  const bool held =
      rc == 0 && IsTheCommit({static_cast<const uint8_t*>(record.data), record.size}, place);
  cursor->close(cursor, 0);
  if (rc == DB_RUNRECOVERY) return Look::kBroken;
  return held ? Look::kHeld : Look::kNotHeld;
}

}  // namespace

bool HasPlace(const CommitPlace& place) { return TokenWord(place, kTokenFileAt) != 0; }

bool LogHoldsCommit(DB_ENV* env, const CommitPlace& place) {
  return HasPlace(place) && LookInLog(env, place) == Look::kHeld;
}

bool CommitSurvivedTheBreak(SPC_DSC* spc, uint32_t generation, const CommitPlace& place) {
  if (spc == nullptr || spc->shared == nullptr || !HasPlace(place)) return false;
  const auto end = std::chrono::steady_clock::now() + kOutcomeWait;
  do {
    DB_ENV* env = EnvOf(spc->shared);
    if (GenerationOf(spc->shared) != generation && !EnvironmentBroken(env)) {
      EnvCall call(env);
      if (call.entered()) {
        const Look look = LookInLog(env, place);
        if (look != Look::kBroken) return look == Look::kHeld;
        NoteRecoveryAnswer(env, DB_RUNRECOVERY);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace mds::storage
