#include "bench/sqlite_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/mixed_table.h"

namespace kyo::bench {
namespace {

constexpr const char* kTable = "MIXED";

void Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "bench: sqlite %s: %s\n", what, sqlite3_errmsg(db));
  std::abort();
}

void BindText(sqlite3_stmt* s, int i, std::string_view text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

SqlitePeer::SqlitePeer(int indexes, Sync sync) {
  const std::string file = dir_.path() + "mixed.db";
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) Fail(db_, "open");
  Exec("PRAGMA journal_mode=WAL");
  Exec(sync == Sync::kSynced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  Exec("PRAGMA cache_size=-61440");
  Exec(MixedTable::SqlCreateTable(kTable));
  for (int i = 0; i < indexes; ++i) Exec(MixedTable::SqlCreateIndex(kTable, i));
  insert_ = Prepare(MixedTable::SqlInsert(kTable));
  update_ = Prepare(std::string("UPDATE ") + kTable + " SET AMOUNT = ?, QTY = ?, NOTE = ? WHERE ID = ?");
  delete_ = Prepare(std::string("DELETE FROM ") + kTable + " WHERE ID = ?");
  begin_ = Prepare("BEGIN");
  commit_ = Prepare("COMMIT");
}

SqlitePeer::~SqlitePeer() {
  for (sqlite3_stmt* s : {insert_, update_, delete_, begin_, commit_, lobInsert_, bump_}) {
    sqlite3_finalize(s);
  }
  sqlite3_close(db_);
}

void SqlitePeer::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "bench: sqlite %s: %s\n", sql.c_str(), message);
    std::abort();
  }
}

sqlite3_stmt* SqlitePeer::Prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(db_, "prepare");
  return s;
}

void SqlitePeer::Run(sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) Fail(sqlite3_db_handle(s), "step");
  sqlite3_reset(s);
}

template <typename Step>
void SqlitePeer::InTransactions(uint64_t first, uint64_t count, int rowsPerTxn, Step step) {
  int inTxn = 0;
  for (uint64_t n = first; n < first + count; ++n) {
    if (inTxn == 0) Run(begin_);
    step(n);
    if (++inTxn == rowsPerTxn) {
      Run(commit_);
      inTxn = 0;
    }
  }
  if (inTxn != 0) Run(commit_);
}

void SqlitePeer::Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
  sqlite3_stmt* s = insert_;
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n) {
    const RowValues v = MixedTable::Values(n);
    sqlite3_bind_int64(s, 1, v.id);
    BindText(s, 2, v.name);
    sqlite3_bind_double(s, 3, static_cast<double>(v.amountCents) / 100);
    BindText(s, 4, {v.day, 10});
    sqlite3_bind_int64(s, 5, v.qty);
    sqlite3_bind_int64(s, 6, v.total);
    sqlite3_bind_double(s, 7, v.price);
    BindText(s, 8, {v.code, 12});
    if (v.cityNull) {
      sqlite3_bind_null(s, 9);
    } else {
      BindText(s, 9, v.city);
    }
    if (v.noteNull) {
      sqlite3_bind_null(s, 10);
    } else {
      BindText(s, 10, v.note);
    }
    Run(s);
  });
}

void SqlitePeer::Update(uint64_t first, uint64_t count, int rowsPerTxn) {
  sqlite3_stmt* s = update_;
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n) {
    const RowChange ch = MixedTable::ChangeOf(n);
    sqlite3_bind_double(s, 1, static_cast<double>(ch.amountCents) / 100);
    sqlite3_bind_int64(s, 2, ch.qty);
    BindText(s, 3, ch.note);
    sqlite3_bind_int64(s, 4, static_cast<int64_t>(n));
    Run(s);
  });
}

void SqlitePeer::Delete(uint64_t first, uint64_t count, int rowsPerTxn) {
  sqlite3_stmt* s = delete_;
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n) {
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(n));
    Run(s);
  });
}

uint64_t SqlitePeer::UpdateEveryRow(int rowsPerTxn) {
  if (bump_ == nullptr) bump_ = Prepare(MixedTable::SqlBump(kTable));
  uint64_t updated = 0;
  for (int64_t first = 1;; first += rowsPerTxn) {
    Run(begin_);
    sqlite3_bind_int64(bump_, 1, first);
    sqlite3_bind_int64(bump_, 2, first + rowsPerTxn - 1);
    Run(bump_);
    const int changed = sqlite3_changes(db_);
    Run(commit_);
    if (changed == 0) return updated;
    updated += static_cast<uint64_t>(changed);
  }
}

uint64_t SqlitePeer::Scan() {
  sqlite3_stmt* s = Prepare(std::string("SELECT * FROM ") + kTable);
  uint64_t seen = 0;
  int64_t sum = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int i = 0; i < kMixedColumns; ++i) {
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: sum += sqlite3_column_int64(s, i); break;
        case SQLITE_FLOAT: sum += static_cast<int64_t>(sqlite3_column_double(s, i)); break;
        case SQLITE_TEXT: sum += sqlite3_column_bytes(s, i) + *sqlite3_column_text(s, i); break;
        default: break;
      }
    }
    ++seen;
  }
  if (rc != SQLITE_DONE) Fail(db_, "scan");
  sqlite3_finalize(s);
  if (sum == 0) std::abort();  // keeps the column reads
  return seen;
}

void SqlitePeer::CreateIndex(int i) { Exec(MixedTable::SqlCreateIndex(kTable, i)); }

void SqlitePeer::DropIndex(int i) {
  Exec(std::string("DROP INDEX IF EXISTS ") + kMixedIndexList[i].name);
}

void SqlitePeer::WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes) {
  if (lobInsert_ == nullptr) {
    Exec("CREATE TABLE LOBS (ID INTEGER PRIMARY KEY, DOC BLOB)");
    lobInsert_ = Prepare("INSERT INTO LOBS VALUES (?, ?)");
  }
  sqlite3_stmt* s = lobInsert_;
  InTransactions(first, count, 1, [&](uint64_t n) {
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(n));
    sqlite3_bind_blob(s, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    Run(s);
  });
}

void SqlitePeer::Checkpoint() { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

uint64_t SqlitePeer::ReadLobs(std::span<uint8_t> into) {
  sqlite3_stmt* s = Prepare("SELECT ID, DOC FROM LOBS");
  uint64_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    if (n > into.size()) Fail(db_, "LOB longer than the buffer");
    std::memcpy(into.data(), sqlite3_column_blob(s, 1), n);
    bytes += n;
  }
  if (rc != SQLITE_DONE) Fail(db_, "LOB read");
  sqlite3_finalize(s);
  return bytes;
}

}  // namespace kyo::bench
