// The cases of the store's headline benchmarks and their names, shared by
// every side so that the cases of one kind pair up in the output:
//
//   <Op>/<Side>/idx<N>/<rows>/<txn>/<sync>
//   Insert/Bdb/idx4/deflated/txn1000/nosync
//   Insert/Sqlite/idx4/plain/txn1000/nosync
//   Insert/Store/idx4/deflated/txn1000/nosync
//
//   Scan/<Side>/<rows>                         Scan/Bdb/deflated
//   CreateIndex/<Side>/<int|str>/<rows>/<sync>  CreateIndex/Sqlite/str/plain/nosync
//
// Op: Insert, Update, Delete, Scan, CreateIndex; Side: Store, Bdb, Sqlite;
// rows: deflated or plain (SQLite has plain rows only); txn: row (one
// transaction per row) or txn1000 (1,000 rows per transaction); sync: sync
// (every commit waits for its log on disk) or nosync (a commit writes its
// log to the operating system and does not wait for the disk: Berkeley
// DB's DB_TXN_WRITE_NOSYNC on the environment, SQLite's synchronous=OFF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mds/testing/scratch_instance.h"

namespace kyo::bench {

enum class Sync : uint8_t { kSynced, kUnsynced };

inline constexpr int kRowsPerTxn = 1000;

struct StoreCase {
  int indexes = 0;       // 0, 1 or 4 (kMixedIndexList)
  bool deflated = true;
  int rowsPerTxn = kRowsPerTxn;  // 1 or kRowsPerTxn
  Sync sync = Sync::kUnsynced;
};

// "<op>/<side>/idx<N>/<rows>/<txn>/<sync>".
std::string CaseName(std::string_view op, std::string_view side, const StoreCase& c);
std::string ScanName(std::string_view side, bool deflated);
// Index creation over an integer key (index 4, TOTAL) or a string key
// (index 1, NAME).
inline constexpr int kIntegerIndex = 3;
inline constexpr int kStringIndex = 0;
std::string CreateIndexName(std::string_view side, int index, bool deflated, Sync sync);

// Inserts: 0, 1 and 4 indexes x deflated and plain x a transaction per row
// and per 1,000 rows x synced and unsynced. `plainOnly` for SQLite.
std::vector<StoreCase> InsertCases(bool plainOnly = false);
// Updates and deletes: the same with 0 and 4 indexes.
std::vector<StoreCase> ChangeCases(bool plainOnly = false);

// The instance every side runs in: private and transactional, with the
// full 60 MB cache (not opt=dsk). The bare side opens its environment with
// the settings these flags choose, in the location this instance makes.
inline mds::testing::ScratchOptions BenchInstanceOptions() {
  return {.kind = mds::testing::ScratchKind::kPrivate, .smallDisk = false};
}

// Rows each iteration of an insert, update or delete case moves: a
// thousand, a hundred when every row is its own synced transaction.
inline int RowsPerIteration(const StoreCase& c) {
  return c.rowsPerTxn == 1 && c.sync == Sync::kSynced ? 100 : kRowsPerTxn;
}

// Rows in the table a scan or an index creation reads.
inline constexpr uint64_t kReadRows = 100000;

// Rows of an index creation: kReadRows, synced or not (the fill commits a
// thousand entries to a transaction).
inline uint64_t IndexRows(Sync /*sync*/) { return kReadRows; }

// LOBs: three of the store's 32,704-byte segments each, written
// kLobsPerIteration to an iteration, each with its row in a transaction of
// its own. Their bytes are the same on every side (pseudo-random; every
// side stores them as they are).
inline constexpr std::size_t kLobBytes = 3 * 32704;
inline constexpr int kLobsPerIteration = 10;
std::vector<uint8_t> LobContent();
// "<op>/<side>/<bytes>/<sync>": LobWrite/Store/98112/nosync.
std::string LobName(std::string_view op, std::string_view side, Sync sync);

}  // namespace kyo::bench
