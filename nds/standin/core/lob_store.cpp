#include "nds/standin/core/lob_store.h"

#include <algorithm>
#include <memory>

#include "nds/standin/core/error_map.h"

namespace nds::standin {
namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
struct BlobCloser {
  void operator()(sqlite3_blob* b) const { sqlite3_blob_close(b); }
};
using OwnedBlob = std::unique_ptr<sqlite3_blob, BlobCloser>;

OwnedStatement PrepareOwned(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  return OwnedStatement(s);
}

// A caller's table or column name as one quoted identifier: it can name
// nothing else.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

}  // namespace

void LobStore::CloseReader() {
  sqlite3_blob_close(reader_);
  reader_ = nullptr;
  reader_locator_ = 0;
}

sqlite3_blob* LobStore::Reader(uint32_t locator, const Entry& e) {
  if (reader_ != nullptr && reader_locator_ == locator) return reader_;
  CloseReader();
  if (sqlite3_blob_open(db_, "main", e.place.table.c_str(), e.place.column.c_str(), e.place.row_id,
                        0, &reader_) != SQLITE_OK) {
    sqlite3_blob_close(reader_);
    reader_ = nullptr;
    return nullptr;
  }
  reader_locator_ = locator;
  return reader_;
}

void LobStore::Reset(sqlite3* db) {
  CloseReader();
  db_ = db;
  side_table_ = false;
  for (Entry& e : entries_) e = Entry{};
}

void LobStore::TransactionEnded(bool committed) {
  CloseReader();
  // A rollback may have undone the side table's creation with the rest of
  // its transaction: the next side LOB makes sure of it again.
  if (!committed) side_table_ = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.live) continue;
    // A rolled-back transaction took a side LOB's pieces with it.
    if (profile_.locators_end_with_transaction || (e.side && !committed)) {
      if (e.side) DropPieces(static_cast<uint32_t>(i + 1));
      e = Entry{};
    }
  }
}

Outcome LobStore::Failure(DiagList& out) {
  AddSqliteFailure(profile_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), out);
  return Outcome::kFailure;
}

LobStore::Entry* LobStore::Find(uint32_t locator, DiagList& out) {
  if (locator == 0 || locator > entries_.size() || !entries_[locator - 1].live) {
    out.Add(MakeRecord(profile_.invalid_locator, std::to_string(locator)));
    return nullptr;
  }
  return &entries_[locator - 1];
}

bool LobStore::EnsureSideTable(DiagList& out) {
  if (side_table_) return true;
  if (sqlite3_exec(db_,
                   "CREATE TEMP TABLE IF NOT EXISTS kyo_lob_pieces "
                   "(lob INTEGER NOT NULL, seq INTEGER NOT NULL, bytes BLOB NOT NULL, "
                   "PRIMARY KEY (lob, seq))",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    Failure(out);
    return false;
  }
  side_table_ = true;
  return true;
}

void LobStore::DropPieces(uint32_t locator) {
  if (!side_table_ || db_ == nullptr) return;
  OwnedStatement drop = PrepareOwned(db_, "DELETE FROM kyo_lob_pieces WHERE lob = ?1");
  if (!drop) return;
  sqlite3_bind_int64(drop.get(), 1, locator);
  sqlite3_step(drop.get());
}

Outcome LobStore::Create(LobKind kind, const LobPlace* place, uint32_t& locator, DiagList& out) {
  if (db_ == nullptr || !EnsureSideTable(out)) {
    if (db_ == nullptr) out.Add(MakeRecord(profile_.bad_argument, "the connection is not open"));
    return Outcome::kFailure;
  }
  Entry e;
  e.live = true;
  e.side = true;
  e.kind = kind;
  if (place != nullptr) {
    e.place = *place;
    e.has_place = true;
  }
  entries_.push_back(std::move(e));
  locator = static_cast<uint32_t>(entries_.size());
  return Outcome::kSuccess;
}

Outcome LobStore::Locate(const LobPlace& place, LobKind kind, uint32_t& locator, DiagList& out) {
  if (db_ == nullptr) {
    out.Add(MakeRecord(profile_.bad_argument, "the connection is not open"));
    return Outcome::kFailure;
  }
  // The value must be there now: a locator never names nothing.
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_, "main", place.table.c_str(), place.column.c_str(), place.row_id, 0,
                        &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return Failure(out);
  }
  sqlite3_blob_close(blob);
  Entry e;
  e.live = true;
  e.kind = kind;
  e.place = place;
  entries_.push_back(std::move(e));
  locator = static_cast<uint32_t>(entries_.size());
  return Outcome::kSuccess;
}

Outcome LobStore::Write(uint32_t locator, int64_t offset, std::span<const char> bytes,
                        DiagList& out) {
  Entry* e = Find(locator, out);
  if (e == nullptr) return Outcome::kFailure;
  if (offset < 0) {
    out.Add(MakeRecord(profile_.bad_argument, "a negative offset"));
    return Outcome::kFailure;
  }
  if (e->side) {
    if (offset != e->length) {
      out.Add(MakeRecord(profile_.bad_argument, "a LOB being built grows at its end only"));
      return Outcome::kFailure;
    }
    if (bytes.empty()) return Outcome::kSuccess;
    OwnedStatement insert =
        PrepareOwned(db_, "INSERT INTO kyo_lob_pieces (lob, seq, bytes) VALUES (?1, ?2, ?3)");
    if (!insert) return Failure(out);
    sqlite3_bind_int64(insert.get(), 1, locator);
    sqlite3_bind_int64(insert.get(), 2, e->pieces);
    sqlite3_bind_blob(insert.get(), 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return Failure(out);
    e->length += static_cast<int64_t>(bytes.size());
    ++e->pieces;
    return Outcome::kSuccess;
  }
  sqlite3_blob* raw = nullptr;
  const int opened = sqlite3_blob_open(db_, "main", e->place.table.c_str(),
                                       e->place.column.c_str(), e->place.row_id, 1, &raw);
  OwnedBlob blob(raw);
  if (opened != SQLITE_OK) return Failure(out);
  if (offset + static_cast<int64_t>(bytes.size()) > sqlite3_blob_bytes(blob.get())) {
    out.Add(MakeRecord(profile_.bad_argument, "a write past the stored value's end"));
    return Outcome::kFailure;
  }
  if (sqlite3_blob_write(blob.get(), bytes.data(), static_cast<int>(bytes.size()),
                         static_cast<int>(offset)) != SQLITE_OK) {
    return Failure(out);
  }
  return Outcome::kSuccess;
}

Outcome LobStore::Length(uint32_t locator, int64_t& bytes, DiagList& out) {
  Entry* e = Find(locator, out);
  if (e == nullptr) return Outcome::kFailure;
  if (e->side) {
    bytes = e->length;
    return Outcome::kSuccess;
  }
  sqlite3_blob* raw = nullptr;
  const int opened = sqlite3_blob_open(db_, "main", e->place.table.c_str(),
                                       e->place.column.c_str(), e->place.row_id, 0, &raw);
  OwnedBlob blob(raw);
  if (opened != SQLITE_OK) return Failure(out);
  bytes = sqlite3_blob_bytes(blob.get());
  return Outcome::kSuccess;
}

Outcome LobStore::ReadStored(uint32_t locator, const Entry& e, int64_t offset,
                             std::span<char> buffer, std::size_t& got, DiagList& out) {
  const bool in_transaction = sqlite3_get_autocommit(db_) == 0;
  OwnedBlob own;
  sqlite3_blob* blob = nullptr;
  // A shared handle expires when its row changes or a savepoint rolls
  // back under it: one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (in_transaction) {
      blob = Reader(locator, e);
    } else {
      sqlite3_blob* raw = nullptr;
      const int opened = sqlite3_blob_open(db_, "main", e.place.table.c_str(),
                                           e.place.column.c_str(), e.place.row_id, 0, &raw);
      own.reset(raw);
      blob = opened == SQLITE_OK ? raw : nullptr;
    }
    if (blob == nullptr) return Failure(out);
    const int64_t length = sqlite3_blob_bytes(blob);
    const int64_t n = std::max<int64_t>(
        0, std::min<int64_t>(static_cast<int64_t>(buffer.size()), length - offset));
    const int rc = n > 0 ? sqlite3_blob_read(blob, buffer.data(), static_cast<int>(n),
                                             static_cast<int>(offset))
                         : SQLITE_OK;
    if (rc == SQLITE_OK) {
      got = static_cast<std::size_t>(n);
      return Outcome::kSuccess;
    }
    if (rc != SQLITE_ABORT || !in_transaction) return Failure(out);
    CloseReader();
  }
  return Failure(out);
}

Outcome LobStore::ReadSide(uint32_t locator, const Entry&, int64_t offset, std::span<char> buffer,
                           std::size_t& got, DiagList& out) {
  OwnedStatement pieces = PrepareOwned(
      db_, "SELECT rowid, length(bytes) FROM kyo_lob_pieces WHERE lob = ?1 ORDER BY seq");
  if (!pieces) return Failure(out);
  sqlite3_bind_int64(pieces.get(), 1, locator);
  int64_t start = 0;
  while (got < buffer.size() && sqlite3_step(pieces.get()) == SQLITE_ROW) {
    const int64_t row = sqlite3_column_int64(pieces.get(), 0);
    const int64_t length = sqlite3_column_int64(pieces.get(), 1);
    const int64_t at = offset + static_cast<int64_t>(got);
    if (at < start + length) {
      sqlite3_blob* raw = nullptr;
      const int opened = sqlite3_blob_open(db_, "temp", "kyo_lob_pieces", "bytes", row, 0, &raw);
      OwnedBlob blob(raw);
      if (opened != SQLITE_OK) return Failure(out);
      const int64_t n = std::min<int64_t>(start + length - at,
                                          static_cast<int64_t>(buffer.size() - got));
      if (sqlite3_blob_read(blob.get(), buffer.data() + got, static_cast<int>(n),
                            static_cast<int>(at - start)) != SQLITE_OK) {
        return Failure(out);
      }
      got += static_cast<std::size_t>(n);
    }
    start += length;
  }
  return Outcome::kSuccess;
}

Outcome LobStore::Read(uint32_t locator, int64_t offset, std::span<char> buffer, std::size_t& got,
                       DiagList& out) {
  got = 0;
  Entry* e = Find(locator, out);
  if (e == nullptr) return Outcome::kFailure;
  if (offset < 0) {
    out.Add(MakeRecord(profile_.bad_argument, "a negative offset"));
    return Outcome::kFailure;
  }
  return e->side ? ReadSide(locator, *e, offset, buffer, got, out)
                 : ReadStored(locator, *e, offset, buffer, got, out);
}

Outcome LobStore::Collect(uint32_t locator, std::string& bytes, LobKind& kind, DiagList& out) {
  int64_t length = 0;
  if (Length(locator, length, out) == Outcome::kFailure) return Outcome::kFailure;
  kind = entries_[locator - 1].kind;
  bytes.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  if (Read(locator, 0, bytes, got, out) == Outcome::kFailure) return Outcome::kFailure;
  bytes.resize(got);
  return Outcome::kSuccess;
}

Outcome LobStore::Finish(uint32_t locator, DiagList& out) {
  Entry* e = Find(locator, out);
  if (e == nullptr) return Outcome::kFailure;
  if (!e->side || !e->has_place) {
    out.Add(MakeRecord(profile_.bad_argument, "the LOB has no place to land"));
    return Outcome::kFailure;
  }
  const std::string table = Quoted(e->place.table);
  const std::string column = Quoted(e->place.column);
  // One savepoint: the value lands whole or not at all.
  if (sqlite3_exec(db_, "SAVEPOINT kyo_lob", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Failure(out);
  }
  auto undo = [&](Outcome failed) {
    sqlite3_exec(db_, "ROLLBACK TO kyo_lob; RELEASE kyo_lob", nullptr, nullptr, nullptr);
    return failed;
  };
  OwnedStatement size = PrepareOwned(
      db_, "UPDATE " + table + " SET " + column + " = zeroblob(?1) WHERE rowid = ?2");
  if (!size) return undo(Failure(out));
  sqlite3_bind_int64(size.get(), 1, e->length);
  sqlite3_bind_int64(size.get(), 2, e->place.row_id);
  if (sqlite3_step(size.get()) != SQLITE_DONE) return undo(Failure(out));
  if (sqlite3_changes(db_) != 1) {
    out.Add(MakeRecord(profile_.bad_argument, "the LOB's row"));
    return undo(Outcome::kFailure);
  }
  if (e->length > 0) {
    sqlite3_blob* raw = nullptr;
    const int opened = sqlite3_blob_open(db_, "main", e->place.table.c_str(),
                                         e->place.column.c_str(), e->place.row_id, 1, &raw);
    OwnedBlob blob(raw);
    if (opened != SQLITE_OK) return undo(Failure(out));
    OwnedStatement pieces =
        PrepareOwned(db_, "SELECT bytes FROM kyo_lob_pieces WHERE lob = ?1 ORDER BY seq");
    sqlite3_bind_int64(pieces.get(), 1, locator);
    int offset = 0;
    while (sqlite3_step(pieces.get()) == SQLITE_ROW) {
      const int n = sqlite3_column_bytes(pieces.get(), 0);
      if (sqlite3_blob_write(blob.get(), sqlite3_column_blob(pieces.get(), 0), n, offset) !=
          SQLITE_OK) {
        return undo(Failure(out));
      }
      offset += n;
    }
  }
  if (e->kind == LobKind::kCharacter) {
    // The bytes are UTF-8: the column holds them as TEXT.
    OwnedStatement text = PrepareOwned(
        db_, "UPDATE " + table + " SET " + column + " = CAST(" + column + " AS TEXT) WHERE rowid = ?1");
    if (!text) return undo(Failure(out));
    sqlite3_bind_int64(text.get(), 1, e->place.row_id);
    if (sqlite3_step(text.get()) != SQLITE_DONE) return undo(Failure(out));
  }
  sqlite3_exec(db_, "RELEASE kyo_lob", nullptr, nullptr, nullptr);
  DropPieces(locator);
  // The locator now names the stored value.
  if (reader_locator_ == locator) CloseReader();
  e->side = false;
  e->has_place = false;
  e->length = 0;
  e->pieces = 0;
  return Outcome::kSuccess;
}

Outcome LobStore::Free(uint32_t locator, DiagList& out) {
  Entry* e = Find(locator, out);
  if (e == nullptr) return Outcome::kFailure;
  if (reader_locator_ == locator) CloseReader();
  if (e->side) DropPieces(locator);
  *e = Entry{};
  return Outcome::kSuccess;
}

}  // namespace nds::standin
