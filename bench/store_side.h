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
//   sets DB_TXN_NOSYNC on the environment the storage layer opened, as the
//   bare peer does on its own.
// - Update and delete find row n by its primary key, filled into the row
//   buffer with the whole row (MixedTable::Fill).
#pragma once

#include <cstdint>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/testing/scratch_instance.h"

namespace kyo::bench {

class StoreSide {
 public:
  StoreSide(MixedTable& table, bool deflated, Sync sync);
  ~StoreSide();
  StoreSide(const StoreSide&) = delete;
  StoreSide& operator=(const StoreSide&) = delete;

  void Insert(uint64_t first, uint64_t count, int rowsPerTxn);
  void Update(uint64_t first, uint64_t count, int rowsPerTxn);
  void Delete(uint64_t first, uint64_t count, int rowsPerTxn);

 private:
  template <typename Step>
  void InUnits(uint64_t first, uint64_t count, int rowsPerTxn, Step step);

  MixedTable& table_;
  mds::testing::ScratchInstance inst_;
  bool madeMutex_ = false;
  MDS_SES_HDL* session_ = nullptr;
  MDS_STBL_STMT* stmt_ = nullptr;
};

}  // namespace kyo::bench
