// The SQLite side of the store's headline benchmarks: the mixed table with
// the same columns and indexes (ID as INTEGER PRIMARY KEY, SQLite's own
// row key), in a database file of a scratch directory.
//
// Durability: journal_mode=WAL, because it works as the store's
// environment does: a commit appends to a log, and only a synced commit
// waits for the log on disk (synchronous=FULL, as a Berkeley DB commit
// flushes its log by default); synchronous=OFF hands the log to the
// operating system at each commit without waiting for the disk, as
// DB_TXN_WRITE_NOSYNC does. The page cache is set to the environment's
// 60 MB.
//
// Statements are prepared once; rows are bound from MixedTable::Values.
// One thread uses a peer at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>

#include "bench/store_cases.h"

namespace kyo::bench {

class SqlitePeer {
 public:
  // A new database with the table and the first `indexes` indexes.
  SqlitePeer(int indexes, Sync sync);
  ~SqlitePeer();
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // Rows first .. first + count - 1, `rowsPerTxn` to a transaction.
  void Insert(uint64_t first, uint64_t count, int rowsPerTxn);
  // UPDATE ... SET AMOUNT, QTY, NOTE ... WHERE ID = ? with the change of
  // MixedTable::ChangeOf.
  void Update(uint64_t first, uint64_t count, int rowsPerTxn);
  // DELETE ... WHERE ID = ?
  void Delete(uint64_t first, uint64_t count, int rowsPerTxn);
  // Every row changed as an update at the cursor changes it
  // (MixedTable::SqlBump), one UPDATE of `rowsPerTxn` IDs to a
  // transaction, from ID 1 until one finds no row. The rows updated.
  uint64_t UpdateEveryRow(int rowsPerTxn);
  // SELECT of every column of every row, each column read. The rows seen.
  uint64_t Scan();
  // CREATE INDEX of index i (kMixedIndexList) and its DROP.
  void CreateIndex(int i);
  void DropIndex(int i);

  // LOBs: rows first .. first + count - 1 of a second table (ID INTEGER
  // PRIMARY KEY, DOC BLOB), made at the first call, each with `bytes` as
  // its DOC and in a transaction of its own.
  void WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes);
  // SELECT of every row of that table, each DOC copied into `into` (as
  // large as the longest). The LOB bytes read.
  uint64_t ReadLobs(std::span<uint8_t> into);
  // The write-ahead log copied into the database and emptied, so that the
  // database file holds every row.
  void Checkpoint();
  // The folder that holds the database and its log.
  const std::string& location() const { return dir_.path(); }

 private:
  void Exec(const std::string& sql);
  sqlite3_stmt* Prepare(const std::string& sql);
  template <typename Step>
  void InTransactions(uint64_t first, uint64_t count, int rowsPerTxn, Step step);
  static void Run(sqlite3_stmt* stmt);

  mds::testing::ScratchLocation dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* lobInsert_ = nullptr;
  sqlite3_stmt* bump_ = nullptr;
};

}  // namespace kyo::bench
