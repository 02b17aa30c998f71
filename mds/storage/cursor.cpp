// Cursors over one file: the walks of the cache loads and queries, and the
// positioned writes of the updatable queries.
#include <cerrno>
#include <iterator>

#include "mds/storage/db_error.h"
#include "mds/storage/record_dbt.h"
#include "mds/storage/record_fault.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"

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

}  // namespace

Cursor::~Cursor() {
  if (cursor_ != nullptr) Close();
}

DbAnswer Cursor::Open(SPC_DBF* file, SPC_TXN* txn, CursorMode mode) {
  if (cursor_ != nullptr || file == nullptr || file->db == nullptr) return AnswerOf(EINVAL);
  DBC* c = nullptr;
  const uint32_t flags = mode == CursorMode::kReadCommitted ? DB_READ_COMMITTED : 0;
  const int rc = file->db->cursor(file->db, TxnOf(txn), &c, flags);
  if (rc == 0) cursor_ = c;
  return AnswerOf(rc);
}

DbAnswer Cursor::Get(CursorMove move, std::span<uint8_t> key, uint32_t* keyLength,
                     std::span<uint8_t> value, uint32_t* valueLength, CursorLock lock) {
  if (keyLength != nullptr) *keyLength = 0;
  if (valueLength != nullptr) *valueLength = 0;
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  if (const int conflict = InjectedRecordConflict()) return AnswerOf(conflict);
  const bool keyGiven =
      move == CursorMove::kSet || move == CursorMove::kSetRange || move == CursorMove::kGetBoth;
  DBT k = OutputDbt(key);
  if (keyGiven) k.size = k.ulen;
  DBT v = OutputDbt(value);
  if (move == CursorMove::kGetBoth) {
    v.size = v.ulen;
  } else if (value.empty()) {
    v.flags |= DB_DBT_PARTIAL;  // no bytes of the value: the walk goes on
  }
  const uint32_t flags =
      kMoveFlags[static_cast<std::size_t>(move)] | (lock == CursorLock::kWrite ? DB_RMW : 0);
  DBC* c = Dbc(cursor_);
  const int rc = c->get(c, &k, &v, flags);
  if (rc == 0 || rc == DB_BUFFER_SMALL) {
    if (keyLength != nullptr) *keyLength = k.size;
    if (valueLength != nullptr) *valueLength = v.size;
  }
  return AnswerOf(rc);
}

DbAnswer Cursor::PutCurrent(std::span<const uint8_t> value) {
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  DBT k{};  // not read at the current position
  DBT v = InputDbt(value);
  DBC* c = Dbc(cursor_);
  return AnswerOf(c->put(c, &k, &v, DB_CURRENT));
}

DbAnswer Cursor::DeleteCurrent() {
  if (cursor_ == nullptr) return AnswerOf(EINVAL);
  DBC* c = Dbc(cursor_);
  return AnswerOf(c->del(c, 0));
}

DbAnswer Cursor::Close() {
  if (cursor_ == nullptr) return AnswerOf(0);
  DBC* c = Dbc(cursor_);
  cursor_ = nullptr;  // the handle ends whatever close answers
  return AnswerOf(c->close(c));
}

}  // namespace mds::storage
