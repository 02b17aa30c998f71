#include "mds/data/idx_key_put.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "mds/directory/cts_entry.h"
#include "mds/registry/adt_attributes.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/key_row.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using ::testing::HasSubstr;
using mds::testing::Fault;
using mds::testing::FaultGuard;
using mds::testing::NewFeedback;
using mds::testing::ScratchFile;
using mds::testing::ScratchInstance;
using Bytes = std::vector<uint8_t>;
using RowKey = std::array<uint8_t, MDS_ROW_KEY_LEN>;
using Pair = std::pair<Bytes, Bytes>;  // key image, row key

constexpr RowKey kRow1 = {0, 1, 1, 1, 1, 1, 1, 1};
constexpr RowKey kRow2 = {0, 2, 2, 2, 2, 2, 2, 2};
constexpr RowKey kRow3 = {0, 3, 3, 3, 3, 3, 3, 3};

enum class File { kPrimaryKey, kUniqueIndex, kIndex };

// A transactional instance with a primary-key file, a unique index file
// (slot 3) and a non-unique one (slot 5), each opened as the table set's
// part files are.
class IdxKeyPut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.Open(&fb_), MDS_RET_OK) << fb_.MdsTxt;
    Part(File::kPrimaryKey, "k00.mds", mds::directory::kTableSetPrimaryKey, 0, 0x300000,
         SSM_OPEN_BTREE);
    Part(File::kUniqueIndex, "300.mds", mds::directory::kTableSetIndex, 3, 0x200000,
         SSM_OPEN_BTREE);
    Part(File::kIndex, "500.mds", mds::directory::kTableSetIndex, 5, 0,
         SSM_OPEN_BTREE | SSM_OPEN_DUP | SSM_OPEN_DUPSORT);
  }
  void TearDown() override {
    for (DIR_CTSDEF& p : parts_) Ssm_DbClose(inst_.ctl(), &p.file, &fb_);
  }

  void Part(File f, const char* name, uint8_t kind, uint8_t slot, uint32_t options,
            uint32_t openFlags) {
    DIR_CTSDEF& p = parts_[static_cast<int>(f)];
    p.key[6] = kind;
    p.key[7] = slot;
    p.options = options;
    p.file = ScratchFile(name, SPC_DBF_KIND_KEYS, 1);
    ASSERT_EQ(Ssm_DbOpen(inst_.ctl(), &p.file, &p, 4096, inst_.location().c_str(), &fb_,
                         openFlags | SSM_OPEN_CREATE | SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK)
        << fb_.MdsTxt;
  }

  // An entry of `f` holding `image` (and `old` as its old image).
  MDS_KEY_ENTRY& Entry(File f, const Bytes& image, const Bytes& old = {}) {
    image_ = image;
    old_ = old;
    entry_ = MDS_KEY_ENTRY{};
    entry_.part = &parts_[static_cast<int>(f)];
    entry_.image = image_.data();
    entry_.oldImage = old_.empty() ? nullptr : old_.data();
    entry_.keyLength = static_cast<uint16_t>(image_.size());
    entry_.imageLength = static_cast<uint16_t>(image_.size());
    entry_.unique = f == File::kIndex ? 0 : MDS_KEY_UNIQUE;
    return entry_;
  }

  int32_t Put(File f, const Bytes& image, const RowKey& row, SPC_TXN* txn = nullptr) {
    fb_ = spi::testing::StaleFeedback();
    return Mds_IdxKeyPut(nullptr, txn, row.data(), &Entry(f, image), 0, &fb_, MDS_IDXPUT_NEW);
  }
  // In a transaction of its own, as the files are transactional.
  int32_t Delete(File f, const Bytes& image, const RowKey& row) {
    SPC_TXN txn{};
    MDS_FEEDBACK txnFb = NewFeedback();
    EXPECT_EQ(Ssm_TxnBegin(inst_.ctl(), &txn, &txnFb, 0), MDS_RET_OK);
    fb_ = spi::testing::StaleFeedback();
    const int32_t rc =
        Mds_IdxKeyPut(nullptr, &txn, row.data(), &Entry(f, image), 0, &fb_, MDS_IDXPUT_DELETE);
    EXPECT_EQ(Ssm_TxnEnd(inst_.ctl(), &txn, &txnFb, 0), MDS_RET_OK);
    return rc;
  }

  // Every entry of `f` in file order.
  std::vector<Pair> Stored(File f) {
    std::vector<Pair> all;
    mds::storage::Cursor cursor;
    EXPECT_TRUE(cursor.Open(&parts_[static_cast<int>(f)].file, nullptr).ok());
    Bytes key(64), value(16);
    uint32_t keyLength = 0, valueLength = 0;
    while (cursor.Get(mds::storage::CursorMove::kNext, key, &keyLength, value, &valueLength).ok()) {
      all.emplace_back(Bytes(key.begin(), key.begin() + keyLength),
                       Bytes(value.begin(), value.begin() + valueLength));
    }
    return all;
  }

  ScratchInstance inst_;
  MDS_FEEDBACK fb_ = NewFeedback();
  std::array<DIR_CTSDEF, 3> parts_{};
  Bytes image_, old_;
  MDS_KEY_ENTRY entry_{};
};

Bytes B(const RowKey& k) { return {k.begin(), k.end()}; }

const Bytes kImageA = {0x80, 0, 0, 1};
const Bytes kImageB = {0x80, 0, 0, 2};

// An image met again: the unique files refuse it by their kind, the
// non-unique one keeps every row's entry and refuses only the same pair.
TEST_F(IdxKeyPut, DuplicatesByFile) {
  struct Case {
    const char* label;
    File file;
    int32_t second;       // another row, the same image
    int32_t samePair;     // the same row and image again
    std::size_t entries;  // stored afterwards
  };
  const Case cases[] = {
      {"primary key", File::kPrimaryKey, MDS_RET_IMGPKDKEYDUP, MDS_RET_IMGPKDKEYDUP, 1},
      {"unique index", File::kUniqueIndex, MDS_RET_IMGIDXKEYDUP, MDS_RET_IMGIDXKEYDUP, 1},
      {"index", File::kIndex, MDS_RET_OK, MDS_RET_IMGIDXKEYDUP, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(Put(c.file, kImageA, kRow1), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_EQ(fb_.RCode, MDS_RET_OK);
    EXPECT_EQ(Put(c.file, kImageA, kRow2), c.second);
    if (c.second != MDS_RET_OK) {
      // The library's duplicate answer, never taken for a lock conflict.
      EXPECT_EQ(fb_.WCode, 0);
      EXPECT_THAT(fb_.IntTxt, HasSubstr("DB_KEYEXIST"));
      EXPECT_THAT(fb_.MdsTxt, HasSubstr(std::to_string(c.second)));
    }
    EXPECT_EQ(Put(c.file, kImageA, kRow1), c.samePair);
    EXPECT_EQ(Stored(c.file).size(), c.entries);
    EXPECT_EQ(Stored(c.file)[0], Pair(kImageA, B(kRow1)));
  }
}

TEST_F(IdxKeyPut, DeleteOneDuplicateAmongSeveral) {
  for (const RowKey& row : {kRow3, kRow1, kRow2}) ASSERT_EQ(Put(File::kIndex, kImageA, row), 0);
  ASSERT_EQ(Put(File::kIndex, kImageB, kRow2), 0);

  EXPECT_EQ(Delete(File::kIndex, kImageA, kRow2), MDS_RET_OK) << fb_.MdsTxt;
  // Sorted duplicates: the rows of one image in row-key order.
  EXPECT_EQ(Stored(File::kIndex), (std::vector<Pair>{
                                      {kImageA, B(kRow1)}, {kImageA, B(kRow3)}, {kImageB, B(kRow2)}}));

  EXPECT_EQ(Delete(File::kIndex, kImageA, kRow2), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
  EXPECT_EQ(Stored(File::kIndex).size(), 3u);
}

// The library finishes a delete when the cursor closes (the pair leaves
// its page, logged). With each of its allocations failing in turn, a
// delete either answers done and the pair is gone, or fails and the abort
// leaves every pair as it was; never a success over a half-changed page.
TEST_F(IdxKeyPut, ADeleteThatFailsAtTheCursorsCloseIsAFailure) {
  for (const RowKey& row : {kRow1, kRow2, kRow3}) ASSERT_EQ(Put(File::kIndex, kImageA, row), 0);
  const std::vector<Pair> before = Stored(File::kIndex);
  const std::vector<Pair> after = {{kImageA, B(kRow1)}, {kImageA, B(kRow3)}};
  bool failed = false;
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    SPC_TXN txn{};
    MDS_FEEDBACK txnFb = NewFeedback();
    ASSERT_EQ(Ssm_TxnBegin(inst_.ctl(), &txn, &txnFb, 0), MDS_RET_OK);
    fb_ = NewFeedback();
    int32_t rc;
    bool fired;
    {
      FaultGuard fault(Fault::kDbAlloc, k);
      rc = Mds_IdxKeyPut(nullptr, &txn, kRow2.data(), &Entry(File::kIndex, kImageA), 0, &fb_,
                         MDS_IDXPUT_DELETE);
      fired = fault.fired() != 0;
    }
    const bool done = rc == MDS_RET_OK;
    failed |= !done;
    ASSERT_EQ(Ssm_TxnEnd(inst_.ctl(), &txn, &txnFb, done ? 0 : SSM_TXN_ABORT), MDS_RET_OK)
        << txnFb.MdsTxt;
    ASSERT_EQ(Stored(File::kIndex), done ? after : before) << "answer " << rc << " " << fb_.MdsTxt;
    if (!fired) break;
    if (done) {
      // Put the pair back for the next allocation.
      ASSERT_EQ(Put(File::kIndex, kImageA, kRow2), 0);
    }
  }
  EXPECT_TRUE(failed);
}

TEST_F(IdxKeyPut, DeleteFromUniqueFiles) {
  for (File f : {File::kPrimaryKey, File::kUniqueIndex}) {
    ASSERT_EQ(Put(f, kImageA, kRow1), 0);
    // The image with another row key is not this row's entry.
    EXPECT_EQ(Delete(f, kImageA, kRow2), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    EXPECT_EQ(Delete(f, kImageA, kRow1), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_TRUE(Stored(f).empty());
    EXPECT_EQ(Delete(f, kImageA, kRow1), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
  }
}

// The old image of a primary key, with the length the caller gives.
TEST_F(IdxKeyPut, OldImage) {
  const Bytes old = {0x80, 0, 0, 9, 0xEE, 0xEE};
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(inst_.ctl(), &txn, &fb_, 0), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Mds_IdxKeyPut(nullptr, &txn, kRow1.data(), &Entry(File::kPrimaryKey, kImageA, old), 4,
                          &fb, MDS_IDXPUT_OLD),
            MDS_RET_OK)
      << fb.MdsTxt;
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, &txn, kRow1.data(), &Entry(File::kPrimaryKey, kImageA, old), 4,
                          &fb, MDS_IDXPUT_NEW),
            MDS_RET_OK)
      << fb.MdsTxt;
  ASSERT_EQ(Ssm_TxnEnd(inst_.ctl(), &txn, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Stored(File::kPrimaryKey),
            (std::vector<Pair>{{kImageA, B(kRow1)}, {Bytes(old.begin(), old.begin() + 4), B(kRow1)}}));

  ASSERT_EQ(Ssm_TxnBegin(inst_.ctl(), &txn, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, &txn, kRow1.data(), &Entry(File::kPrimaryKey, kImageA, old), 4,
                          &fb, MDS_IDXPUT_OLD | MDS_IDXPUT_DELETE),
            MDS_RET_OK)
      << fb.MdsTxt;
  ASSERT_EQ(Ssm_TxnEnd(inst_.ctl(), &txn, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Stored(File::kPrimaryKey), (std::vector<Pair>{{kImageA, B(kRow1)}}));
}

TEST_F(IdxKeyPut, WritesInTheCallersTransaction) {
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(inst_.ctl(), &txn, &fb_, 0), MDS_RET_OK);
  ASSERT_EQ(Put(File::kIndex, kImageA, kRow1, &txn), MDS_RET_OK) << fb_.MdsTxt;
  ASSERT_EQ(Ssm_TxnEnd(inst_.ctl(), &txn, &fb_, SSM_TXN_ABORT), MDS_RET_OK);
  EXPECT_TRUE(Stored(File::kIndex).empty());
}

// A lock conflict is a warning with the library's answer recorded; the
// entry is not written or deleted.
TEST_F(IdxKeyPut, LockConflicts) {
  ASSERT_EQ(Put(File::kPrimaryKey, kImageB, kRow2), 0);
  struct Case {
    const char* label;
    Fault fault;
    bool remove;
    const char* symbol;
  };
  const Case cases[] = {
      {"put, deadlock", Fault::kRecordDeadlock, false, "DB_LOCK_DEADLOCK"},
      {"put, lock not granted", Fault::kRecordNotGranted, false, "DB_LOCK_NOTGRANTED"},
      {"delete, deadlock", Fault::kRecordDeadlock, true, "DB_LOCK_DEADLOCK"},
      {"delete, lock not granted", Fault::kRecordNotGranted, true, "DB_LOCK_NOTGRANTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FaultGuard conflict(c.fault, 1);
    const int32_t rc = c.remove ? Delete(File::kPrimaryKey, kImageB, kRow2)
                                : Put(File::kPrimaryKey, kImageA, kRow1);
    EXPECT_EQ(rc, MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_THAT(fb_.IntTxt, HasSubstr(c.symbol));
    EXPECT_EQ(conflict.fired(), 1u);
  }
  EXPECT_EQ(Stored(File::kPrimaryKey), (std::vector<Pair>{{kImageB, B(kRow2)}}));
}

TEST_F(IdxKeyPut, StorageFailures) {
  DIR_CTSDEF closed{};
  closed.key[6] = mds::directory::kTableSetIndex;
  MDS_KEY_ENTRY& entry = Entry(File::kIndex, kImageA);
  entry.part = &closed;
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &entry, 0, &fb, 0), MDS_RET_SSM_DBFPUT);
  EXPECT_NE(fb.ICode, 0);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &entry, 0, &fb, MDS_IDXPUT_DELETE),
            MDS_RET_SSM_DBFCSRO);

  // A cursor write on a transactional file outside a transaction: the
  // library's refusal.
  ASSERT_EQ(Put(File::kIndex, kImageA, kRow1), MDS_RET_OK);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &Entry(File::kIndex, kImageA), 0, &fb,
                          MDS_IDXPUT_DELETE),
            MDS_RET_SSM_DBFCSRD);
  EXPECT_EQ(Stored(File::kIndex).size(), 1u);

  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, nullptr, &entry, 0, &fb, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(spi::testing::DetailOf(fb), "MDS_KEY_ENTRY");
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), nullptr, 0, &fb, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &Entry(File::kIndex, kImageA), 0, &fb,
                          MDS_IDXPUT_OLD),
            MDS_RET_IVL_REF);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &Entry(File::kIndex, kImageA), 0,
                          nullptr, 0),
            MDS_RET_IVL_EHR);
}

// Files of an instance without transactions take puts and deletes without
// one.
TEST(IdxKeyPutPlain, WithoutTransactions) {
  ScratchInstance inst({.transactional = false});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
  DIR_CTSDEF part{};
  part.key[6] = mds::directory::kTableSetIndex;
  part.file = ScratchFile("100.mds", SPC_DBF_KIND_KEYS, 1);
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &part.file, &part, 4096, inst.location().c_str(), &fb,
                       SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_DUP | SSM_OPEN_DUPSORT),
            MDS_RET_OK)
      << fb.MdsTxt;
  Bytes image = kImageA;
  MDS_KEY_ENTRY entry{};
  entry.part = &part;
  entry.image = image.data();
  entry.imageLength = static_cast<uint16_t>(image.size());
  for (const RowKey& row : {kRow1, kRow2}) {
    EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, row.data(), &entry, 0, &fb, 0), MDS_RET_OK)
        << fb.MdsTxt;
  }
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &entry, 0, &fb, MDS_IDXPUT_DELETE),
            MDS_RET_OK)
      << fb.MdsTxt;
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow1.data(), &entry, 0, &fb, MDS_IDXPUT_DELETE),
            MDS_RET_WARN);
  EXPECT_EQ(Mds_IdxKeyPut(nullptr, nullptr, kRow2.data(), &entry, 0, &fb, MDS_IDXPUT_DELETE),
            MDS_RET_OK)
      << fb.MdsTxt;
  Ssm_DbClose(inst.ctl(), &part.file, &fb);
}

// T840 values beyond single precision become infinity: two of them give
// one key image, which a unique index takes once.
TEST_F(IdxKeyPut, ClampedT840ValuesCollideInAUniqueIndex) {
  mds::testing::KeyRow row({mds::testing::TypedColumn(mds::AdtCategory(13), 13, 4)}, {1});
  ASSERT_EQ(row.setupError(), "");
  row.SetNumber<uint32_t>(0, 0x61100000);  // 16^32
  const Bytes first = row.EncodedImage();
  row.SetNumber<uint32_t>(0, 0x7FFFFFFF);  // the largest T840 FLOAT
  const Bytes second = row.EncodedImage();
  EXPECT_EQ(first, (Bytes{0xFF, 0x80, 0, 0}));
  EXPECT_EQ(second, first);
  ASSERT_EQ(Put(File::kUniqueIndex, first, kRow1), MDS_RET_OK);
  EXPECT_EQ(Put(File::kUniqueIndex, second, kRow2), MDS_RET_IMGIDXKEYDUP);
}

}  // namespace
