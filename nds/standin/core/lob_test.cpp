// LOBs through the core: built in pieces in the side table and landed in
// their column, read back in pieces of other sizes and compared with an
// independent read of the column; text read as UTF-16 across piece
// boundaries; caller functions that fail mid-LOB; a LOB made before its
// row; locators after their transaction or FREE LOCATOR.
#include "nds/standin/core/lob_store.h"

#include <gtest/gtest.h>

#include <string>

#include "nds/standin/core/lob_text_reader.h"
#include "nds/standin/core/testing/statement_test_base.h"

namespace nds::standin::testing {
namespace {

// Drives LOBs through the connection's LobStore, always inside a ConnectionCall, and through
// statements that pull, push or bind them. Store-level helpers build a side LOB with Create, Write
// and Finish, then read it back with Read. Each result is checked against ReadColumn, a separate
// read-only SQLite connection on the same file that sees only what has landed and committed.
// Further tests cover transactions, savepoints and failing caller functions. They also cover
// locators bound in statements or freed, and LobUtf16Reader turning stored UTF-8 into UTF-16.
constexpr std::size_t kPiece = 32704;

// Each byte is (i * 131 + i / 251) & 0xFF: i = 1 gives 131, i = 2 gives 6. The i / 251 term stops
// the sequence repeating every 256 bytes, so a piece landed at the wrong offset is unlikely to
// compare equal by chance.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// The table's id is an integer primary key, so it is the row id that a LobPlace names.
class LobTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    ASSERT_EQ(Direct("create table lobs (id integer primary key, b blob, c text)"),
              Outcome::kSuccess);
  }
  // An independent read of one column of one row: its type and bytes.
  std::pair<std::string, std::string> ReadColumn(std::string_view column, int64_t id) {
    sqlite3* db = nullptr;
    // Stays "<error>" with empty bytes when the file cannot be opened, the query cannot be
    // prepared or the row is not there.
    std::pair<std::string, std::string> answer{"<error>", ""};
    const std::string path = scratch_.PathOf("db1.sqlite");
    const std::string sql =
        "select typeof(" + std::string(column) + "), " + std::string(column) +
        " from lobs where id = " + std::to_string(id);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      // SQLite gives a null pointer for a zero-length blob, hence the guard before building the
      // string.
      const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
      answer = {reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                std::string(bytes == nullptr ? "" : bytes,
                            static_cast<std::size_t>(sqlite3_column_bytes(s, 1)))};
    }
    // Both calls accept the null handles left by a failed open or prepare.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return answer;
  }
  // Builds a side LOB for `place` from `bytes` in pieces of kPiece and
  // lands it; the locator goes to `locator`.
  void BuildAndLand(const LobPlace& place, LobKind kind, std::string_view bytes,
                    uint32_t& locator) {
    ConnectionCall call(*connection_, records_);
    LobStore& lobs = connection_->lobs();
    ASSERT_EQ(lobs.Create(kind, &place, locator, records_), Outcome::kSuccess);
    // Each Write starts at the byte count written so far, the only offset a side LOB accepts. For
    // length kPiece + 1 there are two writes, the second of one byte at kPiece. For length 0 there
    // is none, and Finish lands an empty value.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const std::string_view piece = bytes.substr(at, kPiece);
      ASSERT_EQ(lobs.Write(locator, static_cast<int64_t>(at), piece, records_), Outcome::kSuccess);
    }
    ASSERT_EQ(lobs.Finish(locator, records_), Outcome::kSuccess);
  }
  // Reads the whole LOB through `locator` in pieces of `piece` bytes.
  std::string ReadInPieces(uint32_t locator, std::size_t piece) {
    ConnectionCall call(*connection_, records_);
    std::string all;
    std::string buffer(piece, '\0');
    for (;;) {
      std::size_t got = 0;
      // A failed Read leaves got at 0, so the loop ends instead of spinning, and the EXPECT
      // records the failure.
      EXPECT_EQ(connection_->lobs().Read(locator, static_cast<int64_t>(all.size()), buffer, got,
                                         records_),
                Outcome::kSuccess);
      if (got == 0) break;
      all.append(buffer.data(), got);
    }
    return all;
  }
};

TEST_F(LobTest, LobsOfEverySizeLandInTheirColumnAndReadBackInOtherPieces) {
  int64_t id = 1;
  // Each length gets its own row. The lengths are empty, one byte, exactly one write piece, one
  // byte more, and a mebibyte of 33 pieces.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, kPiece, kPiece + 1,
                             std::size_t{1048576}}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(Direct("insert into lobs (id) values (" + std::to_string(id) + ")"),
              Outcome::kSuccess);
    const std::string bytes = Pattern(length);
    uint32_t locator = 0;
    BuildAndLand({"lobs", "b", id}, LobKind::kBinary, bytes, locator);
    const auto [type, stored] = ReadColumn("b", id);
    EXPECT_EQ(type, "blob");
    // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing both megabyte values.
    EXPECT_TRUE(stored == bytes);
    // 1000 does not divide kPiece, so reads straddle the write boundaries; 65536 spans two write
    // pieces per read.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{65536}}) {
      EXPECT_TRUE(ReadInPieces(locator, piece) == bytes) << piece;
    }
    ++id;
  }
}

TEST_F(LobTest, ReadsInsideATransactionSeeChangesAndLetItCommit) {
  ASSERT_EQ(Direct("insert into lobs (id, b) values (1, x'0102030405')"), Outcome::kSuccess);
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  uint32_t locator = 0;
  // The locator is made on the first call, inside the transaction. Each read clears records_ and
  // opens its own ConnectionCall.
  auto read_at = [&](int64_t offset) {
    records_.Clear();
    ConnectionCall call(*connection_, records_);
    if (locator == 0) {
      connection_->lobs().Locate({"lobs", "b", 1}, LobKind::kBinary, locator, records_);
    }
    char byte = 0;
    std::size_t got = 0;
    EXPECT_EQ(connection_->lobs().Read(locator, offset, std::span(&byte, 1), got, records_),
              Outcome::kSuccess);
    // All bytes read here are below 0x80, so char's signedness does not matter. -1 means the
    // offset was at or past the end.
    return got == 1 ? static_cast<int>(byte) : -1;
  };
  EXPECT_EQ(read_at(0), 1);
  // The row changes under the reader, and a failing statement rolls back
  // to its savepoint: each later read sees the row as it is.
  ASSERT_EQ(Direct("update lobs set b = x'0A0B0C' where id = 1"), Outcome::kSuccess);
  EXPECT_EQ(read_at(1), 11);
  // A duplicate id 1 breaks the primary key. Only that statement is undone; the update before it
  // stays.
  EXPECT_EQ(Direct("insert into lobs (id) values (1)"), Outcome::kFailure);
  EXPECT_EQ(read_at(2), 12);
  // Offset 3 equals the new length of 3, so Read succeeds with nothing.
  EXPECT_EQ(read_at(3), -1);
  EXPECT_EQ(Direct("commit work"), Outcome::kSuccess);
  EXPECT_FALSE(connection_->InTransaction());
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select hex(b) from lobs"), "0A0B0C");
}

TEST_F(LobTest, ACharacterLobIsUtf8TextReadAsUtf16AcrossPieceBoundaries) {
  // A four-byte character (U+1F600) straddles the 3-byte source chunks and
  // the 2-unit UTF-16 pieces.
  const std::string text = "ab\xF0\x9F\x98\x80" "c\xC3\xA9";
  ASSERT_EQ(Direct("insert into lobs (id) values (1)"), Outcome::kSuccess);
  uint32_t locator = 0;
  BuildAndLand({"lobs", "c", 1}, LobKind::kCharacter, text, locator);
  const auto [type, stored] = ReadColumn("c", 1);
  EXPECT_EQ(type, "text");
  EXPECT_EQ(stored, text);
  ConnectionCall call(*connection_, records_);
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
    // A fresh reader for each piece size, since a reader keeps its offset and end state.
    LobUtf16Reader reader(connection_->lobs(), locator, 3);
    std::u16string all;
    std::u16string buffer(piece, u'\0');
    bool end = false;
    while (!end) {
      std::size_t units = 0;
      ASSERT_EQ(reader.Read(buffer, units, end, records_), Outcome::kSuccess);
      all.append(buffer.data(), units);
      // Stops a reader that never reports its end from looping forever.
      ASSERT_LT(all.size(), 100u);
    }
    // With pieces of one unit, the surrogate pair of U+1F600 comes out over two Read calls.
    EXPECT_EQ(all, u"ab\U0001F600c\u00E9") << piece;
  }
  int64_t characters = 0;
  int64_t units = 0;
  ASSERT_EQ(LobUtf16Reader::CountLength(connection_->lobs(), locator, characters, units, records_),
            Outcome::kSuccess);
  // Lead bytes a, b, F0, c and C3 count five characters. F0 starts a four-byte character worth two
  // units, so the total is six units.
  EXPECT_EQ(characters, 5);
  EXPECT_EQ(units, 6);
}

// One context for both callbacks: PullFrom hands out bytes from given onward, and PushTo appends
// to bytes. fail_at counts calls from 0, and the failing call is counted too.
struct Pieces {
  std::string bytes;
  std::size_t given = 0;
  int fail_at = -1;  // the call that fails; -1: none
  int calls = 0;
};

// got is the smaller of the buffer and what remains, so an empty source gives 0 with done on its
// first call. A failing call sets neither got nor done.
bool PullFrom(void* context, std::span<char> buffer, std::size_t& got, bool& done) {
  auto& p = *static_cast<Pieces*>(context);
  if (p.calls++ == p.fail_at) return false;
  got = std::min(buffer.size(), p.bytes.size() - p.given);
  std::copy_n(p.bytes.data() + p.given, got, buffer.data());
  p.given += got;
  done = p.given == p.bytes.size();
  return true;
}

bool PushTo(void* context, std::span<const char> piece) {
  auto& p = *static_cast<Pieces*>(context);
  if (p.calls++ == p.fail_at) return false;
  p.bytes.append(piece.data(), piece.size());
  return true;
}

TEST_F(LobTest, PiecesPulledAtExecuteAndPushedAtFetch) {
  Pieces source{Pattern(100000)};
  Statement& insert = NewStatement();
  ASSERT_EQ(Prepare(insert, "insert into lobs (id, b) values (1, ?)"), Outcome::kSuccess);
  ASSERT_EQ(insert.BindAt(1, {.type = ValueType::kPulled, .pull = &PullFrom, .context = &source},
                          records_),
            Outcome::kSuccess);
  ASSERT_EQ(Execute(insert), Outcome::kSuccess);
  // Outside begin work the insert is already visible to the separate connection.
  EXPECT_TRUE(ReadColumn("b", 1).second == source.bytes);

  Statement& select = NewStatement();
  ASSERT_EQ(Prepare(select, "select b from lobs where id = 1"), Outcome::kSuccess);
  ASSERT_EQ(Execute(select), Outcome::kSuccess);
  bool row = false;
  ASSERT_EQ(select.Fetch(row, records_), Outcome::kSuccess);
  Pieces sink;
  ASSERT_EQ(select.PushColumn(0, kPiece, &PushTo, &sink, records_), Outcome::kSuccess);
  // 100000 bytes in pieces of at most 32704 make three full pieces (98112 bytes) and one of 1888,
  // so four pushes with no empty trailing call.
  EXPECT_EQ(sink.calls, 4);
  EXPECT_TRUE(sink.bytes == source.bytes);
}

TEST_F(LobTest, AFunctionFailingMidLobLeavesNothingOfTheRow) {
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  Pieces source{Pattern(100000)};
  // The first two pulls succeed and the third fails.
  source.fail_at = 2;
  Statement& insert = NewStatement();
  ASSERT_EQ(Prepare(insert, "insert into lobs (id, b) values (1, ?)"), Outcome::kSuccess);
  insert.BindAt(1, {.type = ValueType::kPulled, .pull = &PullFrom, .context = &source}, records_);
  EXPECT_EQ(Execute(insert), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kPieceFailed);
  ASSERT_EQ(Direct("commit work"), Outcome::kSuccess);
  // The transaction commits, yet the failed insert left no row.
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite", "select count(*) from lobs"), "0");

  ASSERT_EQ(Direct("insert into lobs (id, b) values (2, zeroblob(100000))"), Outcome::kSuccess);
  Statement& select = NewStatement();
  ASSERT_EQ(Prepare(select, "select b from lobs"), Outcome::kSuccess);
  ASSERT_EQ(Execute(select), Outcome::kSuccess);
  bool row = false;
  ASSERT_EQ(select.Fetch(row, records_), Outcome::kSuccess);
  Pieces sink;
  // The first push of zeros succeeds and the second fails.
  sink.fail_at = 1;
  records_.Clear();
  EXPECT_EQ(select.PushColumn(0, kPiece, &PushTo, &sink, records_), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kPieceFailed);
  records_.Clear();
  EXPECT_EQ(select.Fetch(row, records_), Outcome::kFailure);
  // After a failed push the statement no longer has rows to fetch.
  EXPECT_EQ(FirstNative(), kNoResult);
}

TEST_F(LobTest, ALobMadeBeforeItsRowLandsWhenTheRowIsWritten) {
  const std::string bytes = Pattern(kPiece + 5);
  uint32_t locator = 0;
  {
    ConnectionCall call(*connection_, records_);
    LobStore& lobs = connection_->lobs();
    // No place is given, so this LOB lands only through a statement that binds its locator, not
    // through Finish.
    ASSERT_EQ(lobs.Create(LobKind::kBinary, nullptr, locator, records_), Outcome::kSuccess);
    ASSERT_EQ(lobs.Write(locator, 0, std::string_view(bytes).substr(0, kPiece), records_),
              Outcome::kSuccess);
    ASSERT_EQ(lobs.Write(locator, kPiece, std::string_view(bytes).substr(kPiece), records_),
              Outcome::kSuccess);
    // A side LOB grows at its end only.
    EXPECT_EQ(lobs.Write(locator, 3, "x", records_), Outcome::kFailure);
    EXPECT_EQ(lobs.Write(locator, -1, "x", records_), Outcome::kFailure);
  }
  Statement& insert = NewStatement();
  ASSERT_EQ(Prepare(insert, "insert into lobs (id, b) values (7, ?)"), Outcome::kSuccess);
  // The insert lands the collected bytes as the bound value of b.
  insert.BindAt(1, {.type = ValueType::kLocator, .integer = locator}, records_);
  ASSERT_EQ(Execute(insert), Outcome::kSuccess);
  const auto [type, stored] = ReadColumn("b", 7);
  EXPECT_EQ(type, "blob");
  EXPECT_TRUE(stored == bytes);
}

TEST_F(LobTest, ASideLobAfterARolledBackFirstOneStillFindsItsTable) {
  // The null b is later replaced by the landed LOB.
  ASSERT_EQ(Direct("insert into lobs (id, b) values (1, null)"), Outcome::kSuccess);
  // The first side LOB of the connection, made inside a transaction that
  // is rolled back, takes the side table's creation with it.
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  {
    ConnectionCall call(*connection_, records_);
    uint32_t undone = 0;
    ASSERT_EQ(connection_->lobs().Create(LobKind::kBinary, nullptr, undone, records_),
              Outcome::kSuccess);
    ASSERT_EQ(connection_->lobs().Write(undone, 0, std::string_view("abc"), records_),
              Outcome::kSuccess);
  }
  ASSERT_EQ(Direct("rollback work"), Outcome::kSuccess);
  uint32_t locator = 0;
  // The store must make the side table again rather than assume it survived the rollback.
  BuildAndLand({"lobs", "b", 1}, LobKind::kBinary, Pattern(kPiece + 1), locator);
  EXPECT_EQ(ReadColumn("b", 1).second, Pattern(kPiece + 1));
}

TEST_F(LobTest, LocatorsEndWithTheirTransactionOrWhenFreed) {
  ASSERT_EQ(Direct("insert into lobs (id, b) values (1, x'0102030405')"), Outcome::kSuccess);
  auto locate = [&](uint32_t& locator) {
    ConnectionCall call(*connection_, records_);
    return connection_->lobs().Locate({"lobs", "b", 1}, LobKind::kBinary, locator, records_);
  };
  auto read = [&](uint32_t locator) {
    records_.Clear();
    ConnectionCall call(*connection_, records_);
    char buffer[8];
    std::size_t got = 0;
    // Reads from offset 1, so four of the five stored bytes when the locator is valid.
    return connection_->lobs().Read(locator, 1, buffer, got, records_);
  };
  ASSERT_EQ(Direct("begin work"), Outcome::kSuccess);
  uint32_t in_transaction = 0;
  ASSERT_EQ(locate(in_transaction), Outcome::kSuccess);
  EXPECT_EQ(read(in_transaction), Outcome::kSuccess);
  ASSERT_EQ(Direct("commit work"), Outcome::kSuccess);
  // With this fixture's client profile, the commit ends the locator made inside the transaction.
  EXPECT_EQ(read(in_transaction), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kInvalidLocator);

  uint32_t freed = 0;
  ASSERT_EQ(locate(freed), Outcome::kSuccess);
  // Ids are not reused, so the new locator differs from the ended one.
  EXPECT_NE(freed, in_transaction);
  Statement& free = NewStatement();
  ASSERT_EQ(Prepare(free, "free locator :l"), Outcome::kSuccess);
  free.BindNamed("l", {.type = ValueType::kLocator, .integer = freed}, records_);
  ASSERT_EQ(Execute(free), Outcome::kSuccess);
  EXPECT_EQ(read(freed), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kInvalidLocator);
  // Locator n is entry n - 1, so 0 never names a LOB; 99 was never issued.
  EXPECT_EQ(read(0), Outcome::kFailure);
  EXPECT_EQ(read(99), Outcome::kFailure);

  // A locator on a row that is not there is never made.
  uint32_t nowhere = 0;
  {
    ConnectionCall call(*connection_, records_);
    EXPECT_EQ(connection_->lobs().Locate({"lobs", "b", 42}, LobKind::kBinary, nowhere, records_),
              Outcome::kFailure);
  }
}

}  // namespace
}  // namespace nds::standin::testing
