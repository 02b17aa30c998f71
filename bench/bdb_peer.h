// The bare Berkeley DB side of the store's headline benchmarks: the work a
// table set of the mixed table does, done with direct library calls.
//
// - Environment: the storage layer's open of a private transactional
//   instance (bare_env.h), in a scratch location of its own.
// - Files as a table set has them: the data file (8-byte row keys, the
//   stored row), the primary-key file (unique, no-overwrite puts) and one
//   file per index (unique: no-overwrite puts; not unique: sorted
//   duplicates, no-duplicate-data puts), each B-tree with the page size
//   the table's definition gives it, opened auto-commit, with the database
//   flags the store gives its files (mds/storage/file_choice.h): page
//   checksums on every B-tree, none on the LOB segments' record-number
//   file.
// - Rows: encoded, and deflated unless plain, by the store's own row
//   encoder (one zlib stream at the default level); key images by the
//   store's key image builder. Row keys are a zero byte and the low seven
//   bytes of a big-endian count that starts at the clock's
//   (seconds << 20 | microseconds), as the store makes them.
// - Transactions: `rowsPerTxn` rows per transaction. Synced cases flush
//   the log at each commit; unsynced ones set DB_TXN_WRITE_NOSYNC on the
//   environment, so a commit hands its log to the operating system
//   without waiting for the disk, as SQLite's synchronous=OFF does and as
//   the store's side is run. With more than one row to a transaction each row's puts
//   run in a nested transaction of their own, as the store's statement
//   transaction keeps a row and its key entries together inside a unit
//   of work; it costs about as much processor time as the puts.
//
// One thread uses a peer at a time.
#pragma once

#include <db.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "mds/data/row_record.h"
#include "mds/testing/scratch_instance.h"

namespace kyo::bench {

class BdbPeer {
 public:
  // A new environment with the files of `table` (its primary key and the
  // first `indexes` of its indexes; at most table.indexes()).
  BdbPeer(MixedTable& table, int indexes, bool deflated, Sync sync);
  ~BdbPeer();
  BdbPeer(const BdbPeer&) = delete;
  BdbPeer& operator=(const BdbPeer&) = delete;

  // Inserts rows first .. first + count - 1: row, primary key and index
  // entries.
  void Insert(uint64_t first, uint64_t count, int rowsPerTxn);
  // Updates those rows by their primary keys, as the store's statement
  // does: the row key from the primary-key file, the stored row read and
  // decoded, the change written (no indexed column changes), encoded and
  // put back.
  void Update(uint64_t first, uint64_t count, int rowsPerTxn);
  // Deletes those rows by their primary keys: finds and decodes the
  // stored row as an update does, deletes its primary-key and index
  // entries and then the row.
  void Delete(uint64_t first, uint64_t count, int rowsPerTxn);
  // A full scan as the store's read-only query makes it: a read-committed
  // cursor outside any transaction reading the data file a buffer of
  // records per call (DB_MULTIPLE_KEY, the store's read-ahead size), each
  // record inflated unless plain and decoded into the row image from where
  // the buffer holds it. The rows seen.
  uint64_t Scan();
  // Every row changed at the cursor: a write-locked walk over the data
  // file in transactions of `rowsPerTxn` rows, each record inflated and
  // decoded, changed (MixedTable::Bump), encoded and put back at the
  // cursor (DB_CURRENT). Each transaction ends with its cursor, and the
  // next one's cursor finds the last row again by its row key and walks
  // on from it, as a query held across a commit does. The rows updated.
  uint64_t UpdateAtCursor(int rowsPerTxn);
  // A new file for index i of the table (not one of the files opened at
  // start) filled from every row: a cursor walk over the data file, each
  // row read and its key image put in its own auto-committed transaction.
  // Synced or not as the peer's cases are. DropIndex removes the file.
  void CreateIndex(int i);
  void DropIndex(int i);

  uint64_t rows() const;  // rows in the data file (the B-tree statistics)
  // The cache written to the files (a checkpoint).
  void Checkpoint();
  // The environment's folder, which holds every file of the peer.
  const std::string& location() const { return inst_.location(); }

  // LOBs as a table set of a two-column table (ID, DOC) holds them, its
  // files made at the first call. Row n: the LOB `bytes` put in segments
  // of the store's segment size into a record-number file outside the
  // row's transaction (each put in a transaction of its own that commits
  // without a log sync, as the store writes segments), with a directory
  // record after them; then the row (ID and the
  // first record's number and the record count, in a record of the stored
  // row's 84 bytes) and its primary-key entry, `rowsPerTxn` rows to a
  // transaction (as Insert).
  void WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes,
                 int rowsPerTxn = 1);
  // A cursor walk over those rows, each row's directory and segments read
  // into `into` (as large as the longest LOB), each LOB once. The LOB
  // bytes read.
  uint64_t ReadLobs(std::span<uint8_t> into);

 private:
  DB* OpenFile(const char* name, uint32_t pageSize, bool duplicates, DBTYPE type = DB_BTREE);
  void MakeRowKey(uint64_t n);
  // A DBT over the row record's buffer of stored rows (packed or plain).
  DBT StoredInto();
  // A stored row of `size` bytes read into that buffer, inflated when
  // deflated.
  void TakeStored(uint32_t size, MDS_FEEDBACK* fb);
  // The stored row of rowKey_ read and decoded into image_.
  void ReadRow(DB_TXN* txn);
  // Row n's primary-key image looked up for its row key, and its row read.
  void FindRow(uint64_t n, DB_TXN* txn);
  void PutRow(DB_TXN* txn, uint32_t flags);
  void PutKey(DB* file, bool unique, std::span<const uint8_t> image, DB_TXN* txn);
  void DeleteKey(DB* file, bool unique, std::span<const uint8_t> image, DB_TXN* txn);
  // A cursor walk over the data file: each record read into the row
  // record's buffer (the key into rowKey_) and inflated, then `each()`.
  template <typename Each>
  uint64_t WalkRows(Each each);
  // Runs `step` for rows first .. first + count - 1 in transactions of
  // rowsPerTxn rows.
  template <typename Step>
  void InTransactions(uint64_t first, uint64_t count, int rowsPerTxn, Step step);

  MixedTable& table_;
  int indexes_;
  mds::testing::ScratchInstance inst_;
  DB_ENV* env_ = nullptr;
  db_mutex_t mutex_ = 0;
  DB* rows_ = nullptr;
  DB* key_ = nullptr;
  std::vector<DB*> index_;  // by index number - 1; null for files not open
  std::vector<uint8_t> image_;
  std::vector<uint8_t> ahead_;  // Scan's read-ahead buffer
  SES_ROWREC* rec_ = nullptr;
  uint64_t keyBase_ = 0;
  uint8_t rowKey_[8]{};
  DB* lobRows_ = nullptr;
  DB* lobKey_ = nullptr;
  DB* lobs_ = nullptr;
  uint32_t lastLobRecord_ = 0;
  std::vector<uint8_t> lobDirectory_;
};

}  // namespace kyo::bench
