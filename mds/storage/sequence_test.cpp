#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <span>
#include <vector>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

SPC_SEQ Sequence(uint8_t type, uint32_t keyWord) {
  SPC_SEQ s{};
  s.type = type;
  s.keyLength = SPC_SEQ_KEY_LEN;
  s.key[0] = static_cast<uint8_t>(keyWord);
  s.key[1] = static_cast<uint8_t>(keyWord >> 8);
  s.key[2] = static_cast<uint8_t>(keyWord >> 16);
  s.key[3] = static_cast<uint8_t>(keyWord >> 24);
  return s;
}

// An instance with its sequence file dd00.mds open.
class SequenceFile : public ::testing::Test {
 protected:
  void Open(const ScratchOptions& options) {
    inst_ = std::make_unique<ScratchInstance>(options);
    ASSERT_EQ(inst_->Open(&fb_), MDS_RET_OK);
    file_ = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
    const uint32_t create = (options.create ? SSM_OPEN_CREATE : 0);
    ASSERT_EQ(Ssm_DbOpen(ctl(), &file_, nullptr, 4096, inst_->location().c_str(), &fb_,
                         create | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK);
  }
  void TearDown() override {
    if (inst_ != nullptr) Ssm_DbClose(ctl(), &file_, &fb_);
  }
  CTL_DSC* ctl() const { return inst_->ctl(); }
  SPC_DSC* spc() const { return inst_->ctl()->storage; }

  std::unique_ptr<ScratchInstance> inst_;
  SPC_DBF file_{};
  MDS_FEEDBACK fb_ = NewFeedback();
};

TEST_F(SequenceFile, ContainerSequenceRunsFromOneToTheEndOfItsRange) {
  Open({.kind = ScratchKind::kVirtual});
  SPC_SEQ seq = Sequence(SPC_SEQ_CONTAINERS, 0x00030000);
  ASSERT_EQ(Ssm_SeqOpen(ctl(), &seq, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(spc()->openSequences, 1u);
  uint32_t value = 0;
  for (uint32_t want = 1; want <= 8192; ++want) {
    ASSERT_EQ(Ssm_SeqGet(ctl(), &seq, nullptr, &value, &fb_), MDS_RET_OK);
    ASSERT_EQ(value, want);
  }
  EXPECT_EQ(Ssm_SeqGet(ctl(), &seq, nullptr, &value, &fb_), MDS_RET_SPCSEQFULL);
  EXPECT_EQ(fb_.ICode, EINVAL);
  EXPECT_EQ(fb_.RCode, 0);  // the sequence operations hand their code back only
  EXPECT_EQ(Ssm_SeqClose(ctl(), &seq, &fb_), MDS_RET_OK);
  EXPECT_EQ(seq.seq, nullptr);
  EXPECT_EQ(spc()->openSequences, 0u);
}

// Each type is made with its own range, starting at 1; the ranges too wide
// to draw to their end are read back from the library.
TEST_F(SequenceFile, EachTypeIsMadeWithItsRange) {
  Open({.kind = ScratchKind::kVirtual});
  struct Case {
    uint8_t type;
    db_seq_t max;
  };
  const Case cases[] = {
      {SPC_SEQ_TABLES, 32600},      {SPC_SEQ_CONTAINERS, 8192},   {SPC_SEQ_THIRD, 32600},
      {SPC_SEQ_ROWS, 4294967295LL}, {SPC_SEQ_LOBS, 4294967295LL},
  };
  uint32_t keyWord = 0x00020000;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.type});
    SPC_SEQ seq = Sequence(c.type, keyWord += 0x10000);
    ASSERT_EQ(Ssm_SeqOpen(ctl(), &seq, &fb_, 1), MDS_RET_OK);
    db_seq_t min = 0, max = 0;
    ASSERT_EQ(seq.seq->get_range(seq.seq, &min, &max), 0);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, c.max);
    uint32_t value = 0;
    ASSERT_EQ(Ssm_SeqGet(ctl(), &seq, nullptr, &value, &fb_), MDS_RET_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Ssm_SeqClose(ctl(), &seq, &fb_), MDS_RET_OK);
  }
}

TEST_F(SequenceFile, DirectorySequencesAreMadeOnlyWhenTheInstanceIsCreated) {
  Open({.kind = ScratchKind::kPrivate});
  SPC_SEQ tables = Sequence(SPC_SEQ_TABLES, 0x00020000);
  ASSERT_EQ(Ssm_SeqOpen(ctl(), &tables, &fb_, 0), MDS_RET_OK);
  uint32_t value = 0;
  ASSERT_EQ(Ssm_SeqGet(ctl(), &tables, nullptr, &value, &fb_), MDS_RET_OK);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(Ssm_SeqClose(ctl(), &tables, &fb_), MDS_RET_OK);

  // Once the instance exists, its sequences are opened, never made again.
  ctl()->flags &= ~CTL_CREATE;
  ASSERT_EQ(Ssm_SeqOpen(ctl(), &tables, &fb_, 0), MDS_RET_OK);
  ASSERT_EQ(Ssm_SeqGet(ctl(), &tables, nullptr, &value, &fb_), MDS_RET_OK);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(Ssm_SeqClose(ctl(), &tables, &fb_), MDS_RET_OK);
  SPC_SEQ third = Sequence(SPC_SEQ_THIRD, 0x00040000);
  EXPECT_EQ(Ssm_SeqOpen(ctl(), &third, &fb_, 0), MDS_RET_SSM_DBFSEQOP);
  EXPECT_EQ(fb_.ICode, DB_NOTFOUND);
  EXPECT_EQ(third.seq, nullptr);
  EXPECT_EQ(spc()->openSequences, 0u);
}

TEST_F(SequenceFile, TableSetSequenceIsMadeOnRequestDrawnInATransactionAndRemoved) {
  Open({.kind = ScratchKind::kShared, .create = true});
  SPC_SEQ lobs = Sequence(SPC_SEQ_LOBS, 0x01020304);
  EXPECT_EQ(Ssm_SeqOpen(ctl(), &lobs, &fb_, 0), MDS_RET_SSM_DBFSEQOP);  // not made yet
  ASSERT_EQ(Ssm_SeqOpen(ctl(), &lobs, &fb_, 1), MDS_RET_OK);
  SPC_TXN txn{};
  uint32_t value = 0;
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), MDS_RET_OK);
  ASSERT_EQ(Ssm_SeqGet(ctl(), &lobs, &txn, &value, &fb_), MDS_RET_OK);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, SSM_TXN_ABORT), MDS_RET_OK);
  ASSERT_EQ(Ssm_SeqClose(ctl(), &lobs, &fb_), MDS_RET_OK);

  // Removal opens a closed sequence first; afterwards it is gone.
  EXPECT_EQ(Ssm_SeqRemove(ctl(), &lobs, &fb_), MDS_RET_OK);
  EXPECT_EQ(lobs.seq, nullptr);
  EXPECT_EQ(spc()->openSequences, 0u);
  EXPECT_EQ(Ssm_SeqOpen(ctl(), &lobs, &fb_, 0), MDS_RET_SSM_DBFSEQOP);
  EXPECT_EQ(Ssm_SeqRemove(ctl(), &lobs, &fb_), MDS_RET_SSM_DBFSEQOP);
}

// A stored sequence of another length than the library's record (a
// damaged dd00.mds) is refused before the library reads it.
TEST_F(SequenceFile, AStoredSequenceOfTheWrongLengthIsRefused) {
  for (const std::size_t length : {std::size_t{3}, std::size_t{33}, std::size_t{70000}}) {
    SCOPED_TRACE(length);
    Open({.kind = ScratchKind::kPrivate});
    SPC_SEQ tables = Sequence(SPC_SEQ_TABLES, 0x00020000);
    ASSERT_EQ(Ssm_SeqOpen(ctl(), &tables, &fb_, 0), MDS_RET_OK);
    ASSERT_EQ(Ssm_SeqClose(ctl(), &tables, &fb_), MDS_RET_OK);
    const std::vector<uint8_t> damaged(length, 0xFF);
    ASSERT_TRUE(RecordPut(&file_, nullptr, std::span<const uint8_t>(tables.key, tables.keyLength),
                          damaged, PutMode::kOverwrite)
                    .ok());

    ctl()->flags &= ~CTL_CREATE;
    fb_ = NewFeedback();
    EXPECT_EQ(Ssm_SeqOpen(ctl(), &tables, &fb_, 0), MDS_RET_DIRACTL);
    EXPECT_EQ(tables.seq, nullptr);
    EXPECT_EQ(spc()->openSequences, 0u);
    Ssm_DbClose(ctl(), &file_, &fb_);
    inst_.reset();
  }
}

// A LOB sequence hands its numbers out outside units of work to every
// process of a shared store (here two descriptors of one sequence, each
// drawing as a process of its own would). No number goes out twice, not
// after one of them closes and opens again, and near the end of the range
// every number up to the last goes out before the sequence answers 121.
TEST_F(SequenceFile, LobNumbersDrawnBySeveralNeverRepeatAndRunToTheRangesEnd) {
  constexpr db_seq_t kMax = 4294967295LL;
  struct Case {
    const char* name;
    db_seq_t first;  // the stored sequence's next value
    bool toTheEnd;   // draw until both answer 121; else 300 draws and a reopen
  };
  const Case cases[] = {
      {"from the start", 1, false},
      {"fewer left than a process takes at once", kMax - 40, true},
      {"exactly as many left", kMax - 63, true},
      {"a few more left", kMax - 70, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({.kind = ScratchKind::kShared, .create = true});
    SPC_SEQ a = Sequence(SPC_SEQ_LOBS, 0x05000009);
    {
      // Made by the library itself, so that it can start near its end.
      DB_SEQUENCE* s = nullptr;
      ASSERT_EQ(db_sequence_create(&s, file_.db, 0), 0);
      ASSERT_EQ(s->set_range(s, 1, kMax), 0);
      ASSERT_EQ(s->initial_value(s, c.first), 0);
      DBT key{};
      key.data = a.key;
      key.size = a.keyLength;
      ASSERT_EQ(s->open(s, nullptr, &key, DB_CREATE | DB_EXCL), 0);
      ASSERT_EQ(s->close(s, 0), 0);
    }
    SPC_SEQ b = a;
    ASSERT_EQ(Ssm_SeqOpen(ctl(), &a, &fb_, 0), MDS_RET_OK) << fb_.MdsTxt;
    ASSERT_EQ(Ssm_SeqOpen(ctl(), &b, &fb_, 0), MDS_RET_OK) << fb_.MdsTxt;
    std::set<uint32_t> drawn;
    bool aFull = false, bFull = false;
    for (int i = 0; c.toTheEnd ? !(aFull && bFull) : i < 300; ++i) {
      ASSERT_LT(i, 1000);
      if (!c.toTheEnd && i == 150) {
        ASSERT_EQ(Ssm_SeqClose(ctl(), &a, &fb_), MDS_RET_OK);
        ASSERT_EQ(Ssm_SeqOpen(ctl(), &a, &fb_, 0), MDS_RET_OK);
      }
      // Uneven turns: a twice, then b.
      SPC_SEQ& seq = i % 3 == 2 ? b : a;
      bool& full = &seq == &a ? aFull : bFull;
      uint32_t value = 0;
      const int32_t rc = Ssm_SeqGet(ctl(), &seq, nullptr, &value, &fb_);
      if (rc == MDS_RET_SPCSEQFULL) {
        EXPECT_TRUE(c.toTheEnd);
        EXPECT_EQ(fb_.ICode, EINVAL);
        full = true;
        continue;
      }
      ASSERT_EQ(rc, MDS_RET_OK) << fb_.MdsTxt;
      ASSERT_FALSE(full) << "a number after 121";
      ASSERT_GE(value, c.first);
      ASSERT_TRUE(drawn.insert(value).second) << value << " went out twice";
    }
    if (c.toTheEnd) {
      // Both stayed open: none of the range's last numbers was left unused.
      EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kMax - c.first + 1));
      EXPECT_EQ(*drawn.rbegin(), static_cast<uint32_t>(kMax));
    }
    EXPECT_EQ(Ssm_SeqClose(ctl(), &a, &fb_), MDS_RET_OK);
    EXPECT_EQ(Ssm_SeqClose(ctl(), &b, &fb_), MDS_RET_OK);
    Ssm_DbClose(ctl(), &file_, &fb_);
    inst_.reset();
  }
}

TEST_F(SequenceFile, WithoutTheSequenceFileNothingOpens) {
  Open({.kind = ScratchKind::kVirtual});
  ASSERT_EQ(Ssm_DbClose(ctl(), &file_, &fb_), MDS_RET_OK);
  SPC_SEQ seq = Sequence(SPC_SEQ_TABLES, 0x00020000);
  EXPECT_EQ(Ssm_SeqOpen(ctl(), &seq, &fb_, 0), MDS_RET_SPCSEQNVL);
  uint32_t value = 7;
  EXPECT_EQ(Ssm_SeqGet(ctl(), &seq, nullptr, &value, &fb_), MDS_RET_SPCSEQNVL);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace mds::storage
