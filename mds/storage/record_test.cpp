#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mds/storage/lock_watch.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/crt_alloc.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.Open(&fb_), MDS_RET_OK);
    plain_ = ScratchFile("plain.mds");
    dups_ = ScratchFile("dups.mds");
    ASSERT_EQ(Ssm_DbOpen(ctl(), &plain_, nullptr, 4096, dir(), &fb_,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK);
    ASSERT_EQ(Ssm_DbOpen(ctl(), &dups_, nullptr, 4096, dir(), &fb_,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_DUP | SSM_OPEN_DUPSORT |
                             SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK);
  }
  void TearDown() override {
    Ssm_DbClose(ctl(), &plain_, &fb_);
    Ssm_DbClose(ctl(), &dups_, &fb_);
  }
  CTL_DSC* ctl() const { return inst_.ctl(); }
  const char* dir() const { return inst_.location().c_str(); }
  void Put(SPC_DBF* f, std::string_view k, std::string_view v) {
    ASSERT_TRUE(RecordPut(f, nullptr, Bytes(k), Bytes(v), PutMode::kOverwrite).ok());
  }

  ScratchInstance inst_{{.kind = ScratchKind::kPrivate}};
  MDS_FEEDBACK fb_ = NewFeedback();
  SPC_DBF plain_{}, dups_{};
};

TEST_F(Records, GetPutAndDeleteNameTheirOutcome) {
  EXPECT_EQ(
      RecordPut(&plain_, nullptr, Bytes("k1"), Bytes("value-1"), PutMode::kNoOverwrite).outcome,
      Outcome::kOk);
  EXPECT_EQ(RecordPut(&plain_, nullptr, Bytes("k1"), Bytes("other"), PutMode::kNoOverwrite).outcome,
            Outcome::kKeyExists);

  uint8_t small[3];
  uint8_t big[16];
  uint32_t length = 0;
  EXPECT_EQ(RecordGet(&plain_, nullptr, Bytes("k1"), small, &length).outcome,
            Outcome::kBufferSmall);
  EXPECT_EQ(length, 7u);
  // A buffer of no length asks only whether the key is there.
  EXPECT_EQ(RecordGet(&plain_, nullptr, Bytes("k1"), {}, &length).outcome, Outcome::kOk);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(RecordGet(&plain_, nullptr, Bytes("k1"), big, &length).outcome, Outcome::kOk);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(big), length), "value-1");
  EXPECT_EQ(RecordGet(&plain_, nullptr, Bytes("nope"), {}, &length).outcome, Outcome::kNotFound);
  EXPECT_EQ(length, 0u);

  EXPECT_EQ(RecordDelete(&plain_, nullptr, Bytes("k1")).outcome, Outcome::kOk);
  EXPECT_EQ(RecordDelete(&plain_, nullptr, Bytes("k1")).outcome, Outcome::kNotFound);

  // A sorted-duplicates file keeps each pair once.
  Put(&dups_, "idx", "row-1");
  EXPECT_EQ(RecordPut(&dups_, nullptr, Bytes("idx"), Bytes("row-2"), PutMode::kNoDupData).outcome,
            Outcome::kOk);
  EXPECT_EQ(RecordPut(&dups_, nullptr, Bytes("idx"), Bytes("row-1"), PutMode::kNoDupData).outcome,
            Outcome::kKeyExists);

  SPC_DBF closed = ScratchFile("closed.mds");
  EXPECT_EQ(RecordGet(&closed, nullptr, Bytes("k"), big, &length).outcome, Outcome::kFailed);
  EXPECT_EQ(RecordPut(&closed, nullptr, Bytes("k"), Bytes("v"), PutMode::kOverwrite).outcome,
            Outcome::kFailed);
}

TEST_F(Records, CursorWalksPositionsAndWritesInPlace) {
  for (const char* k : {"a1", "b1", "b2", "c1"}) Put(&plain_, k, std::string("v-") + k);
  // Writes through a cursor of a transactional file run in a transaction.
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  Cursor c;
  ASSERT_TRUE(c.Open(&plain_, &txn).ok());
  uint8_t key[8], value[8];
  uint32_t kl = 0, vl = 0;
  std::vector<std::string> seen;
  for (DbAnswer a = c.Get(CursorMove::kFirst, key, &kl, value, &vl); a.ok();
       a = c.Get(CursorMove::kNext, key, &kl, value, &vl)) {
    seen.emplace_back(reinterpret_cast<char*>(key), kl);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(value), vl), "v-" + seen.back());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
  EXPECT_EQ(c.Get(CursorMove::kNext, key, &kl, value, &vl).outcome, Outcome::kNotFound);

  // The smallest key at or after "b0", found into the key buffer.
  uint8_t probe[2] = {'b', '0'};
  ASSERT_TRUE(c.Get(CursorMove::kSetRange, probe, &kl, value, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(probe), kl), "b1");
  uint8_t exact[2] = {'c', '1'};
  ASSERT_TRUE(c.Get(CursorMove::kSet, exact, &kl, value, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(value), vl), "v-c1");
  uint8_t missing[2] = {'z', '9'};
  EXPECT_EQ(c.Get(CursorMove::kSet, missing, &kl, value, &vl).outcome, Outcome::kNotFound);

  // A walk without values goes on; a value too long for the buffer stops it
  // where it stands.
  ASSERT_TRUE(c.Get(CursorMove::kFirst, key, &kl, {}, &vl).ok());
  ASSERT_TRUE(c.Get(CursorMove::kNext, key, &kl, {}, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(key), kl), "b1");
  uint8_t tiny[2];
  EXPECT_EQ(c.Get(CursorMove::kNext, key, &kl, tiny, &vl).outcome, Outcome::kBufferSmall);
  EXPECT_EQ(vl, 4u);
  ASSERT_TRUE(c.Get(CursorMove::kCurrent, key, &kl, value, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(key), kl), "b1");

  // Rewritten and deleted at the cursor.
  ASSERT_TRUE(c.PutCurrent(Bytes("new")).ok());
  ASSERT_TRUE(c.Get(CursorMove::kNext, key, &kl, value, &vl).ok());
  ASSERT_TRUE(c.DeleteCurrent().ok());
  EXPECT_TRUE(c.Close().ok());
  EXPECT_FALSE(c.isOpen());
  EXPECT_EQ(c.Get(CursorMove::kFirst, key, &kl, value, &vl).outcome, Outcome::kFailed);
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, 0), MDS_RET_OK);

  uint32_t length = 0;
  ASSERT_TRUE(RecordGet(&plain_, nullptr, Bytes("b1"), value, &length).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(value), length), "new");
  EXPECT_EQ(RecordGet(&plain_, nullptr, Bytes("b2"), {}, &length).outcome, Outcome::kNotFound);
}

TEST_F(Records, CursorFindsOneDuplicateAndWalksTheOthers) {
  for (const char* row : {"r3", "r1", "r2"}) Put(&dups_, "idx", row);
  Put(&dups_, "other", "r9");
  Cursor c;
  ASSERT_TRUE(c.Open(&dups_, nullptr, CursorMode::kReadCommitted).ok());
  uint8_t key[3] = {'i', 'd', 'x'};
  uint8_t value[2] = {'r', '2'};
  uint32_t kl = 0, vl = 0;
  ASSERT_TRUE(c.Get(CursorMove::kGetBoth, key, &kl, value, &vl, CursorLock::kWrite).ok());
  uint8_t k[8], v[8];
  ASSERT_TRUE(c.Get(CursorMove::kNextDup, k, &kl, v, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(v), vl), "r3");
  EXPECT_EQ(c.Get(CursorMove::kNextDup, k, &kl, v, &vl).outcome, Outcome::kNotFound);
  ASSERT_TRUE(c.Get(CursorMove::kFirst, k, &kl, v, &vl).ok());
  ASSERT_TRUE(c.Get(CursorMove::kNextNoDup, k, &kl, v, &vl).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(k), kl), "other");
  uint8_t gone[2] = {'r', '7'};
  EXPECT_EQ(c.Get(CursorMove::kGetBoth, key, &kl, gone, &vl).outcome, Outcome::kNotFound);
}


// A read-ahead cursor hands out what a cursor reading a record a call reads,
// and answers as it does: records larger than its buffer, a record larger
// than the caller's buffer (answered, not taken, so answered again), the
// end twice, and no room for the buffer.
TEST_F(Records, AReadAheadWalkReadsWhatARecordByRecordWalkReads) {
  // Enough records for several fills, one larger than the read-ahead
  // buffer and one larger than the small caller's buffer of the second
  // walk.
  constexpr int kRecords = 600;
  auto keyOf = [](int i) {
    char k[9];
    std::snprintf(k, sizeof k, "key%05d", i);
    return std::string(k, 8);
  };
  auto valueOf = [](int i) {
    const std::size_t length = i == 300 ? 40000 : i == 200 ? 2000 : 100 + i % 50;
    return std::string(length, static_cast<char>('a' + i % 26));
  };
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(
        RecordPut(&plain_, &txn, Bytes(keyOf(i)), Bytes(valueOf(i)), PutMode::kOverwrite).ok());
  }
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, 0), MDS_RET_OK);

  struct Walk {
    std::vector<std::string> records;
    Outcome end;
    Outcome again;
    uint32_t length;
  };
  auto walk = [&](CursorMode mode, std::size_t bufferBytes) {
    Cursor c;
    EXPECT_TRUE(c.Open(&plain_, nullptr, mode).ok());
    std::vector<uint8_t> value(bufferBytes);
    uint8_t key[8];
    uint32_t vl = 0;
    Walk w{};
    DbAnswer a;
    while ((a = c.Next(key, value, &vl)).ok()) {
      w.records.push_back(std::string(reinterpret_cast<char*>(key), sizeof key) + "=" +
                          std::string(reinterpret_cast<char*>(value.data()), vl));
    }
    w.end = a.outcome;
    w.length = vl;
    w.again = c.Next(key, value, &vl).outcome;
    EXPECT_TRUE(c.Close().ok());
    return w;
  };

  for (std::size_t buffer : {std::size_t{65536}, std::size_t{1024}}) {
    SCOPED_TRACE(buffer);
    const Walk byRecord = walk(CursorMode::kReadCommitted, buffer);
    const Walk ahead = walk(CursorMode::kReadCommittedAhead, buffer);
    Walk noRoom{};
    {
      spi::CrtAllocHookGuard noHeap([](std::size_t) -> void* { return nullptr; });
      noRoom = walk(CursorMode::kReadCommittedAhead, buffer);
    }
    ASSERT_EQ(byRecord.records.size(), buffer > 40000 ? std::size_t{kRecords} : 200u);
    EXPECT_EQ(byRecord.records.front(), keyOf(0) + "=" + valueOf(0));
    for (const Walk* w : std::initializer_list<const Walk*>{&ahead, &noRoom}) {
      EXPECT_TRUE(w->records == byRecord.records);
      EXPECT_EQ(w->end, byRecord.end);
      EXPECT_EQ(w->again, byRecord.again);
      EXPECT_EQ(w->length, byRecord.length);
    }
  }
}

// The watcher's pass over a broken environment lifts the library's own
// refusal on this handle for a moment (DB_NOPANIC); the store's mark keeps
// every write out then, the ones that skip the log sync too.
TEST_F(Records, ABrokenEnvironmentTakesNoWriteWhileTheLibraryWouldTakeOne) {
  Put(&plain_, "kept", "value");
  DB_ENV* env = plain_.db->dbenv;
  ASSERT_EQ(env->set_flags(env, DB_PANIC_ENVIRONMENT, 1), 0);
  for (int tick = 0; tick < 100 && !EnvironmentBroken(env); ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(EnvironmentBroken(env));
  ASSERT_EQ(env->set_flags(env, DB_NOPANIC, 1), 0);
  EXPECT_EQ(RecordPut(&plain_, nullptr, Bytes("k"), Bytes("v"), PutMode::kOverwrite).code,
            DB_RUNRECOVERY);
  EXPECT_EQ(RecordPutUnsynced(&plain_, Bytes("k"), Bytes("v"), PutMode::kOverwrite).code,
            DB_RUNRECOVERY);
  EXPECT_EQ(RecordDeleteUnsynced(&plain_, Bytes("kept")).code, DB_RUNRECOVERY);
  // The handle keeps DB_NOPANIC: the files' and environment's closes then
  // give back what the library holds.
}

}  // namespace
}  // namespace mds::storage
