// The look into the log for a commit record: only the record the token
// names, of the same transaction and environment, counts; any other place
// answers no, and no place breaks the environment by being read.
#include "mds/storage/txn_outcome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "mds/storage/lock_watch.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

void SetTokenWord(CommitPlace& place, size_t at, uint32_t word) {
  for (int i = 0; i < 4; ++i) place.token.buf[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

uint32_t TokenWord(const CommitPlace& place, size_t at) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | place.token.buf[at + i];
  return word;
}

constexpr size_t kEnvIdAt = 8, kFileAt = 12, kOffsetAt = 16;

// A unit of one row committed straight through the library, its token set.
CommitPlace CommitOneRow(DB_ENV* env, DB* db, const char* key) {
  CommitPlace place;
  DB_TXN* t = nullptr;
  EXPECT_EQ(env->txn_begin(env, nullptr, &t, 0), 0);
  DBT k = {}, v = {};
  k.data = const_cast<char*>(key);
  k.size = 3;
  v.data = const_cast<char*>("v");
  v.size = 1;
  EXPECT_EQ(db->put(db, t, &k, &v, 0), 0);
  place.txnId = t->id(t);
  EXPECT_EQ(t->set_commit_token(t, &place.token), 0);
  EXPECT_EQ(t->commit(t, 0), 0);
  return place;
}

// A row whose value holds, behind a marker, what reads as a record's
// header (a plausible length, a checksum) over bytes that are no record:
// where a plain log holds those bytes, found by a walk from `from` (an
// encrypted log holds the value as ciphertext, behind a longer header).
DB_LSN PlaceOfAForgedHeader(DB_ENV* env, DB* db, DB_LSN from) {
  constexpr char kMarker[] = "forgedhd";
  constexpr size_t kMarkerSize = sizeof kMarker - 1;
  uint8_t value[kMarkerSize + 12 + 64] = {};
  std::memcpy(value, kMarker, kMarkerSize);
  const uint32_t header[] = {0, 64, 0x5a5a5a5a};  // prev, length, checksum
  std::memcpy(value + kMarkerSize, header, sizeof header);
  DB_TXN* t = nullptr;
  EXPECT_EQ(env->txn_begin(env, nullptr, &t, 0), 0);
  DBT k = {}, v = {};
  k.data = const_cast<char*>("fhd");
  k.size = 3;
  v.data = value;
  v.size = sizeof value;
  EXPECT_EQ(db->put(db, t, &k, &v, 0), 0);
  EXPECT_EQ(t->commit(t, 0), 0);
  EXPECT_EQ(env->log_flush(env, nullptr), 0);

  constexpr uint32_t kPlainHeaderSize = 12;  // the log's own, unencrypted
  DB_LSN found = {0, 0};
  DB_LOGC* cursor = nullptr;
  EXPECT_EQ(env->log_cursor(env, &cursor, 0), 0);
  DB_LSN lsn = from;
  DBT record = {};
  for (int rc = cursor->get(cursor, &lsn, &record, DB_SET); rc == 0 && found.file == 0;
       rc = cursor->get(cursor, &lsn, &record, DB_NEXT)) {
    const auto* bytes = static_cast<const uint8_t*>(record.data);
    const void* at = memmem(bytes, record.size, kMarker, kMarkerSize);
    if (at == nullptr) continue;
    found = lsn;
    found.offset += kPlainHeaderSize +
                    static_cast<uint32_t>(static_cast<const uint8_t*>(at) - bytes) + kMarkerSize;
  }
  cursor->close(cursor, 0);
  return found;
}

// The library still begins a transaction: no read marked the regions for
// recovery (the store's own mark follows only at the watcher's next look).
bool RegionsUnmarked(DB_ENV* env) {
  DB_TXN* t = nullptr;
  if (env->txn_begin(env, nullptr, &t, 0) != 0) return false;
  return t->abort(t) == 0;
}

TEST(TxnOutcome, OnlyTheCommitRecordTheTokenNamesCounts) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted store" : "plain store");
    ScratchInstance inst{{.kind = ScratchKind::kShared, .encrypted = encrypted}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    CTL_DSC* ctl = inst.ctl();
    SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
    ASSERT_EQ(inst.OpenFile(&rows, &fb), MDS_RET_OK) << fb.MdsTxt;
    DB_ENV* env = ctl->storage->env;
    const CommitPlace committed = CommitOneRow(env, rows.db, "one");
    ASSERT_TRUE(HasPlace(committed));
    CommitOneRow(env, rows.db, "two");  // the log goes on past the record
    const DB_LSN forged =
        encrypted ? DB_LSN{0, 0}
                  : PlaceOfAForgedHeader(env, rows.db,
                                         {TokenWord(committed, kFileAt),
                                          TokenWord(committed, kOffsetAt)});
    ASSERT_EQ(forged.file != 0, !encrypted);

    const struct {
      const char* what;
      std::function<void(CommitPlace&)> change;
      bool holds;
      bool plainOnly = false;  // a place only a plain log shows
    } cases[] = {
        {"the commit's own place", [](CommitPlace&) {}, true},
        {"another transaction", [](CommitPlace& p) { p.txnId += 1; }, false},
        {"another environment",
         [](CommitPlace& p) { SetTokenWord(p, kEnvIdAt, TokenWord(p, kEnvIdAt) ^ 1); }, false},
        {"inside the record",
         [](CommitPlace& p) { SetTokenWord(p, kOffsetAt, TokenWord(p, kOffsetAt) + 8); }, false},
        {"past the log's end",
         [](CommitPlace& p) { SetTokenWord(p, kFileAt, TokenWord(p, kFileAt) + 1); }, false},
        // The checksum fails there: a read that is not silent marks the
        // regions for recovery.
        {"inside a record, where its bytes read as a header",
         [&](CommitPlace& p) {
           SetTokenWord(p, kFileAt, forged.file);
           SetTokenWord(p, kOffsetAt, forged.offset);
         },
         false, true},
        {"no place", [](CommitPlace& p) { p.token = {}; }, false},
    };
    for (const auto& c : cases) {
      if (c.plainOnly && encrypted) continue;
      SCOPED_TRACE(c.what);
      CommitPlace place = committed;
      c.change(place);
      EXPECT_EQ(LogHoldsCommit(env, place), c.holds);
      EXPECT_FALSE(EnvironmentBroken(env));
      ASSERT_TRUE(RegionsUnmarked(env));
    }
    // Nothing read above marked the regions: the store still commits.
    const CommitPlace later = CommitOneRow(env, rows.db, "thr");
    EXPECT_TRUE(LogHoldsCommit(env, later));
    EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt;
  }
}

// A place inside the record that a full log buffer was written out in the
// middle of (its head in the file, its tail the buffer's first bytes)
// answers no: such a place is what a commit's record place from an
// environment given up may name once the recovered log has grown past it.
TEST(TxnOutcome, APlaceInsideTheRecordThatRunsIntoTheLogBufferAnswersNo) {
  // The cache holds every page put below: no page written out flushes the
  // log, which keeps the buffer's tail in it.
  ScratchInstance inst{{.kind = ScratchKind::kShared, .smallDisk = false}};
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
  CTL_DSC* ctl = inst.ctl();
  SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
  ASSERT_EQ(inst.OpenFile(&rows, &fb), MDS_RET_OK) << fb.MdsTxt;
  DB_ENV* env = ctl->storage->env;
  // The synced commit leaves the buffer empty: its first byte is the one
  // after that commit's record (a plain header and the record's 32 bytes).
  const CommitPlace first = CommitOneRow(env, rows.db, "one");
  uint32_t bufferSize = 0;
  ASSERT_EQ(env->get_lg_bsize(env, &bufferSize), 0);
  const uint32_t written = TokenWord(first, kOffsetAt) + 12 + 32 + bufferSize;
  // More than a buffer's worth of records, none synced.
  const std::vector<uint8_t> value(1 << 20, 'x');
  for (char i = 0; static_cast<uint32_t>(i) * value.size() <= bufferSize + value.size(); ++i) {
    DB_TXN* t = nullptr;
    ASSERT_EQ(env->txn_begin(env, nullptr, &t, 0), 0);
    char key[3] = {'b', static_cast<char>('a' + i), 'g'};
    DBT k = {}, v = {};
    k.data = key;
    k.size = sizeof key;
    v.data = const_cast<uint8_t*>(value.data());
    v.size = static_cast<uint32_t>(value.size());
    ASSERT_EQ(rows.db->put(rows.db, t, &k, &v, 0), 0);
    ASSERT_EQ(t->commit(t, DB_TXN_NOSYNC), 0);
  }
  // The record the buffer was written out in the middle of.
  DB_LSN across = {0, 0};
  DB_LOGC* cursor = nullptr;
  ASSERT_EQ(env->log_cursor(env, &cursor, 0), 0);
  DB_LSN lsn = {TokenWord(first, kFileAt), TokenWord(first, kOffsetAt)};
  DBT record = {};
  for (int rc = cursor->get(cursor, &lsn, &record, DB_SET); rc == 0 && across.file == 0;
       rc = cursor->get(cursor, &lsn, &record, DB_NEXT)) {
    if (lsn.offset + 8 < written && lsn.offset + 12 + record.size > written) across = lsn;
  }
  cursor->close(cursor, 0);
  ASSERT_EQ(across.file, TokenWord(first, kFileAt));

  CommitPlace place = first;
  SetTokenWord(place, kOffsetAt, across.offset + 8);
  EXPECT_FALSE(LogHoldsCommit(env, place));
  EXPECT_TRUE(RegionsUnmarked(env));
  EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt;
}

}  // namespace
}  // namespace mds::storage
