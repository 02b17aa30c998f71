// The stand-in core beside the bare SQLite calls it stands on.
//  - Fetch: 100,000 rows of 10 mixed columns through a core statement
//    (fetch, then each column converted into the caller's buffer) beside a
//    direct sqlite3_step loop that copies the same columns into the same
//    buffers, bounded and terminated alike.
//  - LOB pieces of 32,704 bytes over a 1 MB value, written and read
//    through a locator beside sqlite3_blob_write and sqlite3_blob_read on
//    one open blob handle.
// Regression guards: the ratios go into the closing note.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "nds/standin/core/connection.h"
#include "nds/standin/core/lob_store.h"
#include "nds/standin/core/statement.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/core/testing/test_profile.h"
#include "nds/standin/core/transactions.h"

namespace {

using kyo::bench::Paired;
using nds::standin::Connection;
using nds::standin::ConnectionCall;
using nds::standin::DiagList;
using nds::standin::FetchResult;
using nds::standin::FetchTarget;
using nds::standin::Outcome;
using nds::standin::Statement;
using nds::standin::TargetType;
using nds::standin::testing::StandinScratch;

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr std::size_t kPiece = 32704;
constexpr int64_t kLobBytes = 1048576;

// The caller's buffers of one row, shared by both sides.
struct RowBuffers {
  int64_t integers[4];
  double reals[2];
  char texts[3][64];
  char binary[32];
};

constexpr TargetType kTypes[kColumns] = {
    TargetType::kInt64, TargetType::kInt64, TargetType::kInt64, TargetType::kInt64,
    TargetType::kDouble, TargetType::kDouble, TargetType::kText, TargetType::kText,
    TargetType::kText, TargetType::kBinary};

std::span<std::byte> BufferOf(RowBuffers& row, int column) {
  if (column < 4) return std::as_writable_bytes(std::span(&row.integers[column], 1));
  if (column < 6) return std::as_writable_bytes(std::span(&row.reals[column - 4], 1));
  if (column < 9) return std::as_writable_bytes(std::span(row.texts[column - 6]));
  return std::as_writable_bytes(std::span(row.binary));
}

constexpr const char* kContent =
    "CREATE TABLE mixed (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e REAL, f REAL, "
    "g TEXT, h TEXT, i TEXT, j BLOB);"
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
    "INSERT INTO mixed SELECT x, x * 7, -x, x % 97, x / 3.0, x * 1.5, 'name ' || x, "
    "printf('%08d', x), 'a somewhat longer text value ' || x, randomblob(16) FROM n;"
    "CREATE TABLE lobs (id INTEGER PRIMARY KEY, b BLOB);"
    "INSERT INTO lobs VALUES (1, zeroblob(1048576)), (2, zeroblob(1048576));";

class Setup {
 public:
  Setup() {
    scratch_.MakeStandardDatabases();
    // Each side has a file of its own, so that each pays its own WAL
    // checkpoints.
    for (const char* file : {"db1.sqlite", "peer.sqlite"}) {
      scratch_.MakeDatabase(file, kContent);
    }
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(),
                            nds::standin::testing::kTestDirectoryVariable);
    connection_ = std::make_unique<Connection>(nds::standin::testing::TestProfile());
    ConnectionCall call(*connection_, records_);
    connection_->Open({"", "alice", nds::standin::testing::kAlicePassword}, records_);
    const std::string path = scratch_.PathOf("peer.sqlite");
    sqlite3_open_v2(path.c_str(), &bare_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The journal the core's connections use.
    sqlite3_exec(bare_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  }
  ~Setup() {
    statement_.reset();
    connection_.reset();
    sqlite3_close(bare_);
  }
  Connection& connection() { return *connection_; }
  sqlite3* bare() { return bare_; }
  DiagList& records() { return records_; }

 private:
  StandinScratch scratch_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Statement> statement_;
  sqlite3* bare_ = nullptr;
  DiagList records_;
};

void CopyText(const unsigned char* text, int length, char* buffer, std::size_t size) {
  const std::size_t n = std::min(static_cast<std::size_t>(length), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// `s` is prepared once, as the core's statement is: each pass runs it again.
void BareFetch(sqlite3_stmt* s, RowBuffers& row) {
  sqlite3_reset(s);
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) row.integers[c] = sqlite3_column_int64(s, c);
    for (int c = 0; c < 2; ++c) row.reals[c] = sqlite3_column_double(s, 4 + c);
    for (int c = 0; c < 3; ++c) {
      CopyText(sqlite3_column_text(s, 6 + c), sqlite3_column_bytes(s, 6 + c), row.texts[c],
               sizeof row.texts[c]);
    }
    std::memcpy(row.binary, sqlite3_column_blob(s, 9),
                std::min<std::size_t>(sizeof row.binary, sqlite3_column_bytes(s, 9)));
    ++rows;
  }
  benchmark::DoNotOptimize(rows);
}

void CoreFetch(Statement& statement, DiagList& records, RowBuffers& row) {
  records.Clear();
  statement.Execute(records);
  bool more = false;
  int rows = 0;
  FetchResult got;
  while (statement.Fetch(more, records) != Outcome::kFailure && more) {
    for (int c = 0; c < kColumns; ++c) {
      statement.GetColumn(c, FetchTarget{kTypes[c], BufferOf(row, c)}, got, records);
    }
    ++rows;
  }
  statement.CloseResult();
  benchmark::DoNotOptimize(rows);
}

void BM_StandinFetch(benchmark::State& state) {
  Setup setup;
  DiagList& records = setup.records();
  auto statement = Statement::Create(setup.connection(), "fetch", records);
  statement->Prepare("select * from mixed", records);
  RowBuffers bare_row{};
  RowBuffers core_row{};
  sqlite3_stmt* bare = nullptr;
  sqlite3_prepare_v2(setup.bare(), "select * from mixed", -1, &bare, nullptr);
  Paired(state, 1, [&] { BareFetch(bare, bare_row); },
         [&] { CoreFetch(*statement, records, core_row); }, "core_ns");
  sqlite3_finalize(bare);
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_StandinFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StandinLobPieces(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  Setup setup;
  DiagList& records = setup.records();
  std::string piece(kPiece, 'x');
  sqlite3* db = setup.bare();
  // One LOB per pass on each side, inside one transaction of its own: the
  // bare side opens a blob handle, the core side gets a locator.
  auto bare = [&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_blob* blob = nullptr;
    sqlite3_blob_open(db, "main", "lobs", "b", 2, write ? 1 : 0, &blob);
    for (int64_t at = 0; at < kLobBytes; at += kPiece) {
      const int n = static_cast<int>(std::min<int64_t>(kPiece, kLobBytes - at));
      if (write) {
        sqlite3_blob_write(blob, piece.data(), n, static_cast<int>(at));
      } else {
        sqlite3_blob_read(blob, piece.data(), n, static_cast<int>(at));
      }
    }
    sqlite3_blob_close(blob);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  };
  Connection& connection = setup.connection();
  auto core = [&] {
    records.Clear();
    ConnectionCall call(connection, records);
    nds::standin::BeginTransaction(connection, records);
    uint32_t locator = 0;
    connection.lobs().Locate({"lobs", "b", 1}, nds::standin::LobKind::kBinary, locator, records);
    for (int64_t at = 0; at < kLobBytes; at += kPiece) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(kPiece, kLobBytes - at));
      if (write) {
        connection.lobs().Write(locator, at, std::span<const char>(piece.data(), n), records);
      } else {
        std::size_t got = 0;
        connection.lobs().Read(locator, at, std::span<char>(piece.data(), n), got, records);
      }
    }
    nds::standin::EndTransaction(connection, true, records);
    if (records.HasError()) state.SkipWithError("the core side failed");
  };
  Paired(state, 1, bare, core, "core_ns");
  state.SetLabel(write ? "write" : "read");
}
BENCHMARK(BM_StandinLobPieces)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
