// A connection's LOBs and their locators.
//
// A finished LOB lives in its row's column (binary as BLOB, character as
// UTF-8 TEXT), so plain SQL and an independent reader see it. A LOB being
// built collects its pieces in a side table (TEMP, per connection) and
// lands in its column when it is complete: through a descriptor naming
// table, column and row (pieces sent after the row), or when a row naming
// its locator is written (a LOB made before its row; the statement binds
// the landed bytes).
//
// A locator is a 32-bit id, never reused on the connection, naming a
// stored value (table, column, row id) or a side LOB. It is valid until
// it is freed, the connection's file closes or changes, or, where the
// client says so, its transaction ends; a use afterwards gets the
// client's invalid-locator code. Reads go in pieces from any offset, a
// stored value's through SQLite's incremental blob reader.
//
// Used inside a ConnectionCall only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/client_profile.h"
#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

enum class LobKind : uint8_t { kBinary, kCharacter };

// Where a LOB lives or lands: a column of one row.
struct LobPlace {
  std::string table;
  std::string column;
  int64_t row_id = 0;
};

class LobStore {
 public:
  explicit LobStore(const ClientProfile& profile) : profile_(profile) {}
  const ClientProfile& profile() const { return profile_; }
  ~LobStore() { CloseReader(); }
  LobStore(const LobStore&) = delete;
  LobStore& operator=(const LobStore&) = delete;

  // The connection's file changed or closed: every locator goes.
  void Reset(sqlite3* db);
  // The transaction ended: locators go where the client says so, and a
  // rollback takes the side LOBs whose pieces it undid.
  void TransactionEnded(bool committed);

  // A new empty side LOB; with `place`, Finish lands it there.
  Outcome Create(LobKind kind, const LobPlace* place, uint32_t& locator, DiagList& out);
  // A locator on the value stored at `place`.
  Outcome Locate(const LobPlace& place, LobKind kind, uint32_t& locator, DiagList& out);
  // Appends to a side LOB; writes within a stored value (never past its
  // end: SQLite's blob writer cannot grow a value).
  Outcome Write(uint32_t locator, int64_t offset, std::span<const char> bytes, DiagList& out);
  Outcome Length(uint32_t locator, int64_t& bytes, DiagList& out);
  // Up to `buffer.size()` bytes from `offset`; `got` says how many (fewer
  // only at the end).
  Outcome Read(uint32_t locator, int64_t offset, std::span<char> buffer, std::size_t& got,
               DiagList& out);
  // Lands a side LOB in the place it was made for; the side pieces go.
  Outcome Finish(uint32_t locator, DiagList& out);
  // A side LOB's whole bytes, for a statement that writes a row naming
  // its locator; a stored value's too.
  Outcome Collect(uint32_t locator, std::string& bytes, LobKind& kind, DiagList& out);
  Outcome Free(uint32_t locator, DiagList& out);

 private:
  struct Entry {
    bool live = false;
    bool side = false;
    LobKind kind = LobKind::kBinary;
    LobPlace place;          // stored value, or where a side LOB lands
    bool has_place = false;  // side LOBs only
    int64_t length = 0;      // side LOBs: bytes so far
    int64_t pieces = 0;      // side LOBs: pieces so far
  };

  Entry* Find(uint32_t locator, DiagList& out);
  bool EnsureSideTable(DiagList& out);
  Outcome Failure(DiagList& out);
  Outcome ReadSide(uint32_t locator, const Entry& entry, int64_t offset, std::span<char> buffer,
                   std::size_t& got, DiagList& out);
  Outcome ReadStored(uint32_t locator, const Entry& entry, int64_t offset, std::span<char> buffer,
                     std::size_t& got, DiagList& out);
  // Inside a transaction, reads of one stored value share one blob
  // handle (opening one per piece costs more than the read); outside one
  // a handle would hold a stale snapshot, so each read opens its own.
  sqlite3_blob* Reader(uint32_t locator, const Entry& entry);
  void CloseReader();
  void DropPieces(uint32_t locator);

  const ClientProfile& profile_;
  sqlite3* db_ = nullptr;
  bool side_table_ = false;
  std::vector<Entry> entries_;  // locator n is entries_[n - 1]
  sqlite3_blob* reader_ = nullptr;
  uint32_t reader_locator_ = 0;
};

}  // namespace nds::standin
