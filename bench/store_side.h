// The store's side of the headline insert, update and delete benchmarks:
// a store with a container, the mixed table and its table set, one
// session and one statement, doing the work through the statement's
// insert, update and delete as callers do (store_runs.h drives it).
//
// - Instance: private and transactional, full cache (BenchInstanceOptions).
// - Rows deflated unless plain (the table-set option MDS_CTSOPT_ROWS_PLAIN).
// - A transaction per row is the implicit unit of work of each call; 1,000
//   rows to a transaction are an explicit unit begun and committed through
//   the session handle's slots.
// - Synced: commits flush the log, as the store's transactions do.
//   Unsynced: the store has no setting of its own for it, so the benchmark
//   sets DB_TXN_WRITE_NOSYNC on the environment the storage layer opened,
//   as the bare peer does on its own: a commit writes its log to the
//   operating system without waiting for the disk, as SQLite's
//   synchronous=OFF hands its log over at each commit.
// - Update and delete find row n by its primary key, filled into the row
//   buffer with the whole row (MixedTable::Fill).
// - Scan walks every row through a query of the session, as a caller's
//   return row mover does: open, fetch until end of data, close. The
//   read-only query's cursor runs outside any transaction; the updatable
//   one's in an implicit unit of work that its close commits.
// - UpdateAtCursor walks every row through an updatable query acquired
//   with the hold option and writes each one back changed, in explicit
//   units of work of a given number of rows.
// - LOBs go into a second table (ID INTEGER, DOC BLOB) with a primary key
//   on ID, made beside the mixed table, whose table set keeps rows and LOB
//   segments plain: a statement inserts each row with its LOB written
//   through the column's second list, in an implicit unit of work or in
//   explicit units of a given number of rows; a
//   read-only query reads them back through the first list.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "mds/admin/tbl_ref.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/testing/scratch_instance.h"

namespace kyo::bench {

class StoreSide {
 public:
  // `shared`: the instance on a shared store, as processes that share one
  // open it (its LOB segments numbered by the file's sequence).
  StoreSide(MixedTable& table, bool deflated, Sync sync, bool shared = false);
  ~StoreSide();
  StoreSide(const StoreSide&) = delete;
  StoreSide& operator=(const StoreSide&) = delete;

  void Insert(uint64_t first, uint64_t count, int rowsPerTxn);
  void Update(uint64_t first, uint64_t count, int rowsPerTxn);
  void Delete(uint64_t first, uint64_t count, int rowsPerTxn);
  // A full scan through a read-only query (store_runs.h: RunScan). The
  // rows fetched.
  uint64_t Scan();
  // The same through an updatable query.
  uint64_t ScanForUpdate();
  // `count` statements of the mixed table acquired and released one after
  // another, beside the one the side holds (which keeps the table tied).
  void AcquireRelease(uint64_t count);
  // Every row changed at the cursor (MixedTable::Bump) by an updatable
  // query held across the ends of units of work: an explicit unit begun
  // and committed through the session handle's slots every `rowsPerUnit`
  // rows, the query going on after each commit at the row after its last.
  // The rows updated.
  uint64_t UpdateAtCursor(int rowsPerUnit);
  // Rows first .. first + count - 1 of the LOB table, each with `bytes`,
  // `rowsPerTxn` rows to a unit of work (as Insert).
  void WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes,
                 int rowsPerTxn = 1);
  // Every LOB of that table read into `into` (as large as the longest);
  // the LOB bytes read.
  uint64_t ReadLobs(std::span<uint8_t> into);
  // The environment's cache written to the files (a checkpoint), so that
  // their sizes hold every row.
  void Checkpoint();
  // The bytes of log in the location's log files (which are made at their
  // full size).
  uint64_t LogBytes() const;
  // The instance's location, which holds every file of the side.
  const std::string& location() const { return inst_.location(); }
  // The session and the statement of the mixed table, for callers that
  // drive them themselves (the copy row mover's benchmark).
  MDS_SES_HDL* session() const { return session_; }
  MDS_STBL_STMT* statement() const { return stmt_; }

 private:
  template <typename Step>
  void InUnits(uint64_t first, uint64_t count, int rowsPerTxn, Step step);
  void CreateLobTable();
  // Opens `*query` (a query of `ref`, acquired with `options` at its
  // first walk), runs `each(query, feedback)` on every row it fetches
  // until end of data and closes it; the sum of what `each` answered.
  template <typename Each>
  uint64_t Walk(MDS_STBL_QUERY** query, const MDS_EXT_TBLREF& ref, uint32_t options, Each each);

  MixedTable& table_;
  mds::testing::ScratchInstance inst_;
  bool madeMutex_ = false;
  MDS_SES_HDL* session_ = nullptr;
  MDS_STBL_STMT* stmt_ = nullptr;
  MDS_EXT_TBLREF tableRef_{};
  MDS_STBL_QUERY* readQuery_ = nullptr;
  MDS_STBL_QUERY* updateQuery_ = nullptr;
  MDS_STBL_QUERY* heldQuery_ = nullptr;
  MDS_EXT_TBLREF lobRef_{};
  MDS_STBL_STMT* lobStmt_ = nullptr;
  MDS_STBL_QUERY* lobQuery_ = nullptr;
};

}  // namespace kyo::bench
