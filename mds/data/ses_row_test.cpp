#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mds/data/img_enc_key.h"
#include "mds/data/ses_row.h"
#include "mds/data/tie_test_fixture.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::testing::FaultGuard;
using storage::Fault;
using testing::IndexSketch;
using testing::KeySketch;
using testing::NewFeedback;
using testing::Table;
using testing::TableSketch;

TableSketch Orders() {
  TableSketch sketch = Table("SALES", "ORDERS",
                         {{"ID", "INTEGER"}, {"CUSTOMER", "VARCHAR", 40}, {"NOTE", "CHAR", 10, 0x1}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"IX_CUSTOMER", {2}}, IndexSketch{"IX_NOTE", {3, 1}, 0x1}};
  return sketch;
}

// A statement's view of a tied table: its row table and row record.
class SesRow : public testing::TieTest {
 protected:
  void Acquire(const TableSketch& sketch, uint32_t tableSetOptions = 0) {
    MakeTable(sketch, tableSetOptions);
    ses_ = OpenT1();
    ASSERT_EQ(Tie(ses_, sketch, &dsc_), 0) << fb_.MdsTxt;
    const DIR_TBLDEF& def = *dsc_->definition;
    const std::size_t pointers = mds::rowtable::PointerCount(def);
    tableBlock_.assign(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*), 0);
    columns_.assign(def.fields.columnCount, MDS_RRS_COL{});
    rowBuffer_.assign(def.fields.extRowLen, 0);
    ASSERT_EQ(Mds_RrsFmtBuild(ctl(), dsc_, rowBuffer_.data(), table(), columns_.data(),
                              static_cast<int32_t>(pointers), &fb_),
              0)
        << fb_.MdsTxt;
    ASSERT_EQ(Mds_SesLobCtlInit(Session(ses_), dsc_, table(), &rec_, &fb_, SES_ROW_FOR_STATEMENT), 0)
        << fb_.MdsTxt;
  }
  void TearDown() override {
    MDS_FEEDBACK fb = NewFeedback();
    Mds_SesKeyWorkFree(work_);
    if (rec_ != nullptr) {
      EXPECT_EQ(Mds_SesRowRelease(rec_, &fb), 0) << fb.MdsTxt;
    }
    if (!tableBlock_.empty()) mds::rowtable::ForgetLive(table());
    if (dsc_ != nullptr) {
      EXPECT_EQ(Untie(ses_, dsc_), 0);
    }
    TieTest::TearDown();
  }

  MDS_RRS_TBL* table() { return reinterpret_cast<MDS_RRS_TBL*>(tableBlock_.data()); }
  void SetRow(int32_t id, std::string_view customer, const char* note) {
    std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
    std::memcpy(columns_[0].value, &id, 4);
    const auto n = static_cast<uint16_t>(customer.size());
    std::memcpy(columns_[1].value, &n, 2);
    std::memcpy(columns_[1].value + 2, customer.data(), n);
    if (note != nullptr) {
      std::memcpy(columns_[2].value, note, 10);
    } else {
      *columns_[2].nullByte |= columns_[2].mapBit;
    }
  }
  // Encodes the row and puts it under `key`.
  void Store(uint8_t key) {
    ASSERT_EQ(Mds_SesLobResolve(rec_, &fb_, 0), 0) << fb_.MdsTxt;
    const uint8_t* from = (rec_->flags & SES_ROW_DEFLATED) ? rec_->packed : rec_->record;
    const uint8_t rowKey[8] = {0, 0, 0, 0, 0, 0, 0, key};
    ASSERT_TRUE(storage::RecordPut(rec_->file, nullptr, rowKey, {from, rec_->storedLength},
                                   storage::PutMode::kNoOverwrite)
                    .ok());
  }
  int32_t ReadByKey(uint8_t key) {
    std::memset(rec_->rowKey, 0, 8);
    rec_->rowKey[7] = key;
    fb_ = NewFeedback();
    return Mds_SesLobColumns(rec_, &fb_, SES_READ_RECORD | SES_READ_BY_KEY);
  }

  // Two rows stored, read back by key and by the cursor.
  void RoundTrip() {
    SetRow(5, "ACME", "first note");
    const std::vector<uint8_t> five = rowBuffer_;
    Store(5);
    SetRow(6, "", nullptr);
    const std::vector<uint8_t> six = rowBuffer_;
    Store(6);

    ASSERT_EQ(ReadByKey(5), 0) << fb_.MdsTxt;
    EXPECT_EQ(rowBuffer_, five);
    ASSERT_EQ(ReadByKey(6), 0) << fb_.MdsTxt;
    EXPECT_EQ(rowBuffer_, six);

    storage::Cursor cursor;
    ASSERT_TRUE(cursor.Open(rec_->file, nullptr).ok());
    rec_->cursor = &cursor;
    fb_ = NewFeedback();
    ASSERT_EQ(Mds_SesLobColumns(rec_, &fb_, SES_READ_RECORD), 0) << fb_.MdsTxt;
    EXPECT_EQ(rowBuffer_, five);
    EXPECT_EQ(rec_->rowKey[7], 5);
    ASSERT_EQ(Mds_SesLobColumns(rec_, &fb_, SES_READ_RECORD), 0) << fb_.MdsTxt;
    EXPECT_EQ(rowBuffer_, six);
    EXPECT_EQ(Mds_SesLobColumns(rec_, &fb_, SES_READ_RECORD), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    rec_->cursor = nullptr;
  }

  MDS_SES_HDL* ses_ = nullptr;
  SES_STBL_DSC* dsc_ = nullptr;
  std::vector<uint8_t> tableBlock_;
  std::vector<MDS_RRS_COL> columns_;
  std::vector<uint8_t> rowBuffer_;
  SES_ROWREC* rec_ = nullptr;
  MDS_KEY_WORK* work_ = nullptr;
};

TEST_F(SesRow, DeflatedRowsGoIntoTheDataFileAndComeBack) {
  Acquire(Orders());
  EXPECT_NE(rec_->flags & SES_ROW_DEFLATED, 0u);
  RoundTrip();
}

TEST_F(SesRow, PlainRowsGoIntoTheDataFileAndComeBack) {
  Acquire(Orders(), MDS_CTSOPT_ROWS_PLAIN);
  EXPECT_EQ(rec_->flags & SES_ROW_DEFLATED, 0u);
  RoundTrip();
}

TEST_F(SesRow, ReadsThatFindNothingOrMeetAConflictAreWarnings) {
  Acquire(Orders());
  SetRow(5, "ACME", "first note");
  Store(5);
  EXPECT_EQ(ReadByKey(9), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1);
    EXPECT_EQ(ReadByKey(5), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
  }
  EXPECT_EQ(ReadByKey(5), 0) << fb_.MdsTxt;
  fb_ = NewFeedback();
  EXPECT_EQ(Mds_SesLobColumns(rec_, &fb_, SES_READ_RECORD), MDS_RET_IVL_REF);  // no cursor
}

TEST_F(SesRow, AStoredValueLongerThanAnyRowIsAFailure) {
  Acquire(Orders());
  const std::vector<uint8_t> big(rec_->packedSize + 100, 0x78);
  const uint8_t rowKey[8] = {0, 0, 0, 0, 0, 0, 0, 7};
  ASSERT_TRUE(
      storage::RecordPut(rec_->file, nullptr, rowKey, big, storage::PutMode::kNoOverwrite).ok());
  EXPECT_EQ(ReadByKey(7), MDS_RET_SSM_DBFGET);
  // A short value that is no zlib stream.
  const uint8_t eight[8] = {0, 0, 0, 0, 0, 0, 0, 8};
  ASSERT_TRUE(storage::RecordPut(rec_->file, nullptr, eight, {big.data(), 30},
                                 storage::PutMode::kNoOverwrite)
                  .ok());
  EXPECT_EQ(ReadByKey(8), MDS_RET_SESZLIBIERR);
}

TEST_F(SesRow, TheKeyWorkAreaHoldsEveryKeyBoundToTheRow) {
  Acquire(Orders());
  ASSERT_EQ(Mds_SesColLayout(Session(ses_), dsc_, rec_, &work_, &fb_), 0) << fb_.MdsTxt;
  ASSERT_NE(work_, nullptr);
  EXPECT_EQ(work_->keyCount, 3u);
  const MDS_KEY_ENTRY& pk = work_->entries[0];
  EXPECT_EQ(pk.unique, MDS_KEY_UNIQUE);
  EXPECT_NE(pk.oldImage, nullptr);
  EXPECT_EQ(pk.part, dsc_->keys[0].part);
  EXPECT_EQ(work_->entries[1].unique, 0);
  // Updates and deletes keep the stored row's image of every key, so that
  // an index entry is deleted by the image the row was stored under.
  EXPECT_NE(work_->entries[1].oldImage, nullptr);
  EXPECT_NE(work_->entries[1].oldImage, work_->entries[1].image);
  EXPECT_EQ(work_->entries[2].unique, MDS_KEY_UNIQUE);
  EXPECT_EQ(work_->entries[2].cntCol, 2);
  EXPECT_EQ(work_->entries[3].image, nullptr);
  EXPECT_EQ(pk.elements[0].input, columns_[0].value);

  SetRow(-1, "ACME", "first note");
  ASSERT_EQ(Mds_ImgEncKey(instance(), columns_.data(), static_cast<uint16_t>(columns_.size()),
                          work_, &work_->entries[0], &fb_),
            0)
      << fb_.MdsTxt;
  EXPECT_THAT(std::vector<uint8_t>(pk.image, pk.image + 4),
              ::testing::ElementsAre(0x7F, 0xFF, 0xFF, 0xFF));
  for (int k : {1, 2}) {
    EXPECT_EQ(Mds_ImgEncKey(instance(), columns_.data(), static_cast<uint16_t>(columns_.size()),
                            work_, &work_->entries[k], &fb_),
              0)
        << fb_.MdsTxt;
  }
}

// A LOB written through a column's second list goes into the row as its
// reference; the row read back hands it to the first list, which reads the
// same bytes.
TEST_F(SesRow, ALobColumnTravelsThroughItsLists) {
  Acquire(Table("S", "DOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB"}}));
  MDS_RRS_COL& doc = columns_[1];
  ASSERT_NE(doc.pLobRead, nullptr);
  ASSERT_NE(doc.pLobUpd, nullptr);
  MDS_STBL_LOBL* second = doc.pLobUpd;
  std::vector<uint8_t> lob(70000);
  for (std::size_t i = 0; i < lob.size(); ++i) lob[i] = static_cast<uint8_t>(i * 7 + i / 300);
  for (std::size_t at = 0; at < lob.size();) {
    const std::size_t n = std::min<std::size_t>(second->exchangeCapacity, lob.size() - at);
    std::memcpy(second->exchange, lob.data() + at, n);
    second->exchangeLength = static_cast<uint16_t>(n);
    fb_ = NewFeedback();
    ASSERT_EQ(second->write(second, &fb_, 0), 0) << fb_.MdsTxt;
    at += n;
  }
  ASSERT_EQ(second->control(second, MDS_LOB_FINISH, &fb_, 0), 0) << fb_.MdsTxt;

  std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
  const int32_t id = 9;
  std::memcpy(columns_[0].value, &id, 4);
  mds::rowtable::PutLobSlot(doc.value, second->token);
  Store(9);
  std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);

  ASSERT_EQ(ReadByKey(9), 0) << fb_.MdsTxt;
  MDS_STBL_LOBL* first = doc.pLobRead;
  EXPECT_EQ(mds::rowtable::LobSlotToken(doc.value), first->token);
  EXPECT_EQ(first->length, lob.size());
  std::vector<uint8_t> back;
  for (int guard = 0; guard < 100; ++guard) {
    fb_ = NewFeedback();
    const int32_t rc = first->read(first, &fb_, 0);
    if (rc != 0) break;
    back.insert(back.end(), first->exchange, first->exchange + first->exchangeLength);
  }
  EXPECT_EQ(back, lob);
}

TEST_F(SesRow, ATableWithoutKeysHasNoKeyWorkArea) {
  Acquire(Table("S", "PLAIN", {{"ID", "INTEGER"}}));
  ASSERT_EQ(Mds_SesColLayout(Session(ses_), dsc_, rec_, &work_, &fb_), 0) << fb_.MdsTxt;
  EXPECT_EQ(work_, nullptr);
}

TEST_F(SesRow, AnElementOfAColumnTheTableLacksIsRefused) {
  Acquire(Orders());
  ASSERT_EQ(Mds_SesColLayout(Session(ses_), dsc_, rec_, &work_, &fb_), 0) << fb_.MdsTxt;
  MDS_KEY_ELEM elems[2] = {dsc_->definition->keyPart->Segments()[0], {}};
  elems[1] = elems[0];
  elems[1].colIndex = 3;
  EXPECT_EQ(Mds_SesKeyBind(instance(), dsc_, work_, &work_->entries[0], elems, 2,
                           rec_->image, &fb_),
            MDS_RET_IVL_REF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("KEY_ELEM[1]"));
}

}  // namespace
}  // namespace mds::data
