// Cursors over one file: the walks of the cache loads and queries, and the
// positioned writes of the updatable queries.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "mds/storage/db_error.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/record_dbt.h"
#include "mds/storage/record_fault.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"

namespace mds::storage {
namespace {

// Berkeley DB's flag for each move, in the order of CursorMove.
constexpr uint32_t kMoveFlags[] = {
    DB_FIRST,       // kFirst
    DB_LAST,        // kLast
    DB_NEXT,        // kNext
    DB_PREV,        // kPrev
    DB_NEXT_DUP,    // kNextDup
    DB_NEXT_NODUP,  // kNextNoDup
    DB_SET,         // kSet
    DB_SET_RANGE,   // kSetRange
    DB_GET_BOTH,    // kGetBoth
    DB_CURRENT,     // kCurrent
};
static_assert(std::size(kMoveFlags) == static_cast<std::size_t>(CursorMove::kCurrent) + 1);

DBC* Dbc(void* cursor) { return static_cast<DBC*>(cursor); }

DB_ENV* EnvOfCursor(void* cursor) { return Dbc(cursor)->dbp->dbenv; }

// The read-ahead buffer: at least a page (the library asks that of a
// buffer of several records) and a multiple of 1 KB; 32 KB holds some
// hundred rows of a small table, so the library's per-call work (its
// cursor copy, page lock and page pin) is paid once for them.
constexpr uint32_t kAheadBytes = 32 * 1024;

uint32_t AheadBytes(DB* db) {
  uint32_t pageSize = 0;
  if (db->get_pagesize(db, &pageSize) != 0) pageSize = 0;
  return std::max(kAheadBytes, (pageSize + 1023) / 1024 * 1024);
}

}  // namespace

Cursor::~Cursor() {
  if (cursor_ != nullptr) Close();
}

DbAnswer Cursor::Open(SPC_DBF* file, SPC_TXN* txn, CursorMode mode) {
  if (cursor_ != nullptr || file == nullptr || file->db == nullptr) return AnswerOf(EINVAL);
  EnvCall call(file->db->dbenv);
  if (!call.entered()) return AnswerOf(DB_RUNRECOVERY);
  // A unit of work never spans two generations of a shared environment.
  if (TxnOf(txn) != nullptr && txn->generation != EnvironmentGeneration(file->db->dbenv)) {
    return AnswerOf(DB_RUNRECOVERY);
  }
  DBC* c = nullptr;
  const uint32_t flags = mode != CursorMode::kDefault ? DB_READ_COMMITTED : 0;
  const int rc = file->db->cursor(file->db, TxnOf(txn), &c, flags);
  if (rc != 0) return AnswerOf(rc);
  cursor_ = c;
  if (mode == CursorMode::kReadCommittedAhead) {
    // Without room for the buffer the cursor reads a record a call: the
    // same records, only slower.
    const uint32_t size = AheadBytes(file->db);
    ahead_ = static_cast<uint8_t*>(spi::CrtAlloc(size));
    aheadSize_ = ahead_ != nullptr ? size : 0;
  }
  return AnswerOf(0);
}

DbAnswer Cursor::Get(CursorMove move, std::span<uint8_t> key, uint32_t* keyLength,
                     std::span<uint8_t> value, uint32_t* valueLength, CursorLock lock) {
  if (keyLength != nullptr) *keyLength = 0;
  if (valueLength != nullptr) *valueLength = 0;
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  ForgetPageTrouble();
  if (const int conflict = InjectedRecordConflict()) return AnswerOf(conflict);
  aheadAt_ = nullptr;
  const bool keyGiven =
      move == CursorMove::kSet || move == CursorMove::kSetRange || move == CursorMove::kGetBoth;
  const uint32_t flags =
      kMoveFlags[static_cast<std::size_t>(move)] | (lock == CursorLock::kWrite ? DB_RMW : 0);
  return Move(flags, key, keyLength, keyGiven, value, valueLength, move == CursorMove::kGetBoth);
}

DbAnswer Cursor::Move(uint32_t flags, std::span<uint8_t> key, uint32_t* keyLength, bool keyGiven,
                      std::span<uint8_t> value, uint32_t* valueLength, bool valueGiven) {
  DBT k = OutputDbt(key);
  if (keyGiven) k.size = k.ulen;
  DBT v = OutputDbt(value);
  if (valueGiven) {
    v.size = v.ulen;
  } else if (value.empty()) {
    v.flags |= DB_DBT_PARTIAL;  // no bytes of the value: the walk goes on
  }
  DBC* c = Dbc(cursor_);
  EnvCall call(EnvOfCursor(cursor_));
  if (!call.entered()) return AnswerOf(DB_RUNRECOVERY);
  const int rc = c->get(c, &k, &v, flags);
  if (rc == 0 || rc == DB_BUFFER_SMALL) {
    if (keyLength != nullptr) *keyLength = k.size;
    if (valueLength != nullptr) *valueLength = v.size;
  }
  return AnswerOf(rc);
}

DbAnswer Cursor::FillAhead() {
  DBT k{};
  DBT v{};
  v.data = ahead_;
  v.ulen = aheadSize_;
  v.flags = DB_DBT_USERMEM;
  DBC* c = Dbc(cursor_);
  EnvCall call(EnvOfCursor(cursor_));
  if (!call.entered()) return AnswerOf(DB_RUNRECOVERY);
  const int rc = c->get(c, &k, &v, DB_NEXT | DB_MULTIPLE_KEY);
  if (rc == 0) DB_MULTIPLE_INIT(aheadAt_, &v);
  return AnswerOf(rc);
}

DbAnswer Cursor::Next(std::span<uint8_t> key, std::span<uint8_t> value, uint32_t* valueLength,
                      const uint8_t** where) {
  if (where != nullptr) *where = value.data();
  if (ahead_ == nullptr) return Get(CursorMove::kNext, key, nullptr, value, valueLength);
  *valueLength = 0;
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  ForgetPageTrouble();
  if (const int conflict = InjectedRecordConflict()) return AnswerOf(conflict);
  DBT whole{};
  whole.data = ahead_;
  whole.ulen = aheadSize_;
  for (;;) {
    if (aheadAt_ == nullptr) {
      const DbAnswer filled = FillAhead();
      if (filled.outcome == Outcome::kBufferSmall) {
        // The next record alone is larger than the buffer.
        return Move(DB_NEXT, key, nullptr, false, value, valueLength, false);
      }
      if (!filled.ok()) return filled;
    }
    void* at = aheadAt_;
    uint8_t* k = nullptr;
    uint8_t* v = nullptr;
    uint32_t kLength = 0;
    uint32_t vLength = 0;
    DB_MULTIPLE_KEY_NEXT(at, &whole, k, kLength, v, vLength);
    if (v == nullptr) {
      aheadAt_ = nullptr;  // all taken: the library's cursor reads on
      continue;
    }
    // As a read into the caller's buffers: a record that does not fit is
    // answered, not taken, and answered again by the next call.
    if (kLength > key.size() || vLength > value.size()) {
      *valueLength = vLength;
      return AnswerOf(DB_BUFFER_SMALL);
    }
    if (kLength > 0) std::memcpy(key.data(), k, kLength);
    if (where != nullptr) {
      *where = v;
    } else if (vLength > 0) {
      std::memcpy(value.data(), v, vLength);
    }
    *valueLength = vLength;
    aheadAt_ = at;
    return DbAnswer{Outcome::kOk, 0};
  }
}

DbAnswer Cursor::PutCurrent(std::span<const uint8_t> value) {
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  ForgetPageTrouble();
  if (const int conflict = InjectedRecordConflict()) return AnswerOf(conflict);
  DBT k{};  // not read at the current position
  DBT v = InputDbt(value);
  DBC* c = Dbc(cursor_);
  EnvCall call(EnvOfCursor(cursor_));
  if (!call.entered()) return AnswerOf(DB_RUNRECOVERY);
  return AnswerOf(c->put(c, &k, &v, DB_CURRENT));
}

DbAnswer Cursor::DeleteCurrent() {
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  ForgetPageTrouble();
  if (const int conflict = InjectedRecordConflict()) return AnswerOf(conflict);
  DBC* c = Dbc(cursor_);
  EnvCall call(EnvOfCursor(cursor_));
  if (!call.entered()) return AnswerOf(DB_RUNRECOVERY);
  return AnswerOf(c->del(c, 0));
}

DbAnswer Cursor::Close() {
  spi::CrtFree(ahead_);
  ahead_ = nullptr;
  aheadAt_ = nullptr;
  aheadSize_ = 0;
  if (cursor_ == nullptr) return AnswerOf(0);
  DBC* c = Dbc(cursor_);
  cursor_ = nullptr;  // the handle ends whatever close answers
  // One of an environment that a process's death broke stays with it
  // (env_book.h).
  EnvCall call(c->dbp->dbenv);
  if (!call.entered()) return AnswerOf(0);
  return AnswerOf(c->close(c));
}

}  // namespace mds::storage
