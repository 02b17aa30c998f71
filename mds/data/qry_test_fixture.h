// Test fixture of the query tests: the tie fixture's store, a table whose
// rows the fixture stores itself (encoded by a row record of its own, put
// with increasing row keys, each key entry put beside), queries acquired
// through the session handle's slot, and what the files hold afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "mds/data/idx_key_put.h"
#include "mds/data/img_enc_key.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/ses_row.h"
#include "mds/data/tie_test_fixture.h"
#include "mds/directory/cts_entry.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "spi/return_codes.h"

namespace mds::data::testing {

// A table of every stored column class but LOB: plain (INTEGER, SMALLINT),
// fixed with a null bit (CHAR, DATE, PACKED DECIMAL), varying (VARCHAR),
// with a primary key, a non-unique and a unique index.
inline TableSketch Mixed(std::string name = "MIXED") {
  TableSketch sketch = Table("S", name,
                         {{"ID", "INTEGER"},
                          {"QTY", "SMALLINT"},
                          {"PRICE", "PACKED DECIMAL", 0, 0x1, 9, 2},
                          {"DAY", "DATE", 0, 0x1},
                          {"NAME", "VARCHAR", 40},
                          {"NOTE", "VARCHAR", 80, 0x1},
                          {"CODE", "CHAR", 10, 0x1}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"IX_NAME", {5}}, IndexSketch{"IX_QTY", {2}, 0x1}};
  return sketch;
}

// The same columns without keys.
inline TableSketch MixedWithoutKeys(std::string name = "LOOSE") {
  TableSketch sketch = Mixed(std::move(name));
  sketch.key.reset();
  sketch.indexes.clear();
  return sketch;
}

class QueryTest : public TieTest {
 protected:
  void TearDown() override {
    MDS_FEEDBACK fb = NewFeedback();
    Mds_SesKeyWorkFree(work_);
    work_ = nullptr;
    if (rec_ != nullptr) Mds_SesRowRelease(rec_, &fb);
    rec_ = nullptr;
    if (!tableBlock_.empty()) mds::rowtable::ForgetLive(table());
    if (dsc_ != nullptr) Untie(ses_, dsc_);
    dsc_ = nullptr;
    lastKey_ = kFirstRowKey;
    TieTest::TearDown();
  }

  // The table with its table set, a session on it, and the fixture's own
  // row record for storing rows.
  void Prepare(const TableSketch& sketch, uint32_t tableSetOptions = 0) {
    sketch_ = sketch;
    MakeTable(sketch, tableSetOptions);
    ses_ = OpenT1();
    ASSERT_NE(ses_, nullptr);
    ASSERT_EQ(Tie(ses_, sketch, &dsc_), 0) << fb_.MdsTxt;
    const DIR_TBLDEF& def = *dsc_->definition;
    const std::size_t pointers = mds::rowtable::PointerCount(def);
    tableBlock_.assign(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*), 0);
    columns_.assign(def.fields.columnCount, MDS_RRS_COL{});
    image_.assign(def.fields.extRowLen, 0);
    ASSERT_EQ(Mds_RrsFmtBuild(ctl(), dsc_, image_.data(), table(), columns_.data(),
                              static_cast<int32_t>(pointers), &fb_),
              0)
        << fb_.MdsTxt;
    ASSERT_EQ(Mds_SesLobCtlInit(Session(ses_), dsc_, table(), &rec_, &fb_, SES_ROW_FOR_STATEMENT),
              0)
        << fb_.MdsTxt;
    ASSERT_EQ(Mds_SesColLayout(Session(ses_), dsc_, rec_, &work_, &fb_), 0) << fb_.MdsTxt;
  }

  MDS_RRS_TBL* table() { return reinterpret_cast<MDS_RRS_TBL*>(tableBlock_.data()); }

  // Row `n`'s values into the row image described by `cols`: the first
  // column is n, the others a pattern of n and the column; a nullable
  // column is null in every third row.
  static void FillRow(MDS_RRS_COL* cols, uint16_t count, uint8_t* image, uint16_t rowLen,
                      int32_t n, int salt = 0) {
    std::fill(image, image + rowLen, 0);
    for (uint16_t c = 0; c < count; ++c) {
      MDS_RRS_COL& col = cols[c];
      if ((col.options & MDS_COLOPT_LOB_SLOT) != 0) continue;
      if ((col.options & MDS_COLOPT_NULLABLE) != 0 && n % 3 == 2) {
        *col.nullByte |= col.mapBit;
        continue;
      }
      if (c == 0) {
        std::memcpy(col.value, &n, sizeof n);
      } else if ((col.options & MDS_COLOPT_VARYING) != 0) {
        const std::string text = "r" + std::to_string(n) + "c" + std::to_string(c) +
                                 std::string(static_cast<std::size_t>((n + c + salt) % 7), 'x');
        const auto len = static_cast<uint16_t>(text.size());
        std::memcpy(col.value, &len, 2);
        std::memcpy(col.value + 2, text.data(), len);
      } else {
        for (uint16_t i = 0; i < col.valLen; ++i) {
          col.value[i] = static_cast<uint8_t>(n * 31 + c * 7 + i + salt);
        }
      }
    }
  }

  // Stores row `n` under the next row key with its key entries; answers
  // the row image stored.
  std::vector<uint8_t> Store(int32_t n) {
    FillRow(columns_.data(), static_cast<uint16_t>(columns_.size()), image_.data(),
            static_cast<uint16_t>(image_.size()), n);
    StoreImage();
    return image_;
  }
  void StoreImage() {
    fb_ = NewFeedback();
    ASSERT_EQ(Mds_SesLobResolve(rec_, &fb_, 0), 0) << fb_.MdsTxt;
    const uint8_t* from = (rec_->flags & SES_ROW_DEFLATED) ? rec_->packed : rec_->record;
    uint8_t rowKey[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ++lastKey_;
    for (int i = 0; i < 7; ++i) rowKey[7 - i] = static_cast<uint8_t>(lastKey_ >> (8 * i));
    ASSERT_TRUE(storage::RecordPut(rec_->file, nullptr, rowKey, {from, rec_->storedLength},
                                   storage::PutMode::kNoOverwrite)
                    .ok());
    if (work_ == nullptr) return;
    for (MDS_KEY_ENTRY& e : work_->entries) {
      if (e.part == nullptr) continue;
      ASSERT_EQ(Mds_ImgEncKey(instance(), columns_.data(), static_cast<uint16_t>(columns_.size()),
                              work_, &e, &fb_),
                0)
          << fb_.MdsTxt;
      ASSERT_EQ(Mds_IdxKeyPut(instance(), nullptr, rowKey, &e, 0, &fb_, MDS_IDXPUT_NEW), 0)
          << fb_.MdsTxt;
    }
  }

  // Every entry of every key file: the file's number in the work area,
  // the image and the row key.
  using Entries = std::multiset<std::tuple<int, std::vector<uint8_t>, std::vector<uint8_t>>>;
  Entries KeyFiles() {
    Entries out;
    if (work_ == nullptr) return out;
    for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
      MDS_KEY_ENTRY& e = work_->entries[k];
      if (e.part == nullptr) continue;
      storage::Cursor cursor;
      EXPECT_TRUE(cursor.Open(&e.part->file, nullptr).ok());
      std::vector<uint8_t> key(e.keyLength + 8), value(8);
      uint32_t keyLength = 0, valueLength = 0;
      while (cursor.Get(storage::CursorMove::kNext, key, &keyLength, value, &valueLength).ok()) {
        out.emplace(k, std::vector(key.begin(), key.begin() + keyLength),
                    std::vector(value.begin(), value.begin() + valueLength));
      }
    }
    return out;
  }

  // What the key files must hold for `rows`, the stored images with their
  // row keys, built by the fixture's own key work area.
  Entries ExpectedEntries(const std::vector<std::pair<std::vector<uint8_t>, uint64_t>>& rows) {
    Entries out;
    if (work_ == nullptr) return out;
    for (const auto& [image, key] : rows) {
      std::copy(image.begin(), image.end(), image_.begin());
      std::vector<uint8_t> rowKey(8);
      for (int i = 0; i < 7; ++i) rowKey[7 - i] = static_cast<uint8_t>(key >> (8 * i));
      for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
        MDS_KEY_ENTRY& e = work_->entries[k];
        if (e.part == nullptr) continue;
        fb_ = NewFeedback();
        EXPECT_EQ(Mds_ImgEncKey(instance(), columns_.data(),
                                static_cast<uint16_t>(columns_.size()), work_, &e, &fb_),
                  0);
        out.emplace(k, std::vector(e.image, e.image + e.imageLength), rowKey);
      }
    }
    return out;
  }

  static SES_SQRY_DSC* Node(MDS_STBL_QUERY* q) {
    return reinterpret_cast<SES_SQRY_DSC*>(q->head.owner);
  }

  // A query through the session handle's slot 11.
  int32_t Acquire(MDS_STBL_QUERY** out, uint32_t options, MDS_SES_HDL* ses = nullptr) {
    ses = ses != nullptr ? ses : ses_;
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch_);
    const auto acquire = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*,
                                                      int32_t, MDS_STBL_QUERY**, MDS_FEEDBACK*,
                                                      uint32_t)>(
        MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
    fb_ = NewFeedback();
    return acquire(ses, &ref, kDsVersion, out, &fb_, options);
  }
  MDS_STBL_QUERY* AcquireOk(uint32_t options, MDS_SES_HDL* ses = nullptr) {
    MDS_STBL_QUERY* q = nullptr;
    EXPECT_EQ(Acquire(&q, options, ses), 0) << fb_.MdsTxt;
    return q;
  }

 public:
  // The handle's slots, each into the fixture's record.
  int32_t Call(MDS_STBL_QUERY* q, PFN_MdsQryOp op) {
    fb_ = NewFeedback();
    return op(q, &fb_);
  }
  int32_t Open(MDS_STBL_QUERY* q) { return Call(q, q->open); }
  int32_t Fetch(MDS_STBL_QUERY* q) { return Call(q, q->fetch); }
  int32_t Update(MDS_STBL_QUERY* q) { return Call(q, q->update); }
  int32_t Delete(MDS_STBL_QUERY* q) { return Call(q, q->del); }
  int32_t CloseQuery(MDS_STBL_QUERY* q) { return Call(q, q->close); }
  int32_t Release(MDS_STBL_QUERY* q, uint32_t mode = 0) {
    fb_ = NewFeedback();
    return q->release(q, &fb_, mode);
  }


 protected:
  // Every row a read-only query delivers, with the row keys it reports.
  std::vector<std::pair<std::vector<uint8_t>, uint64_t>> ReadAll() {
    std::vector<std::pair<std::vector<uint8_t>, uint64_t>> rows;
    MDS_STBL_QUERY* q = AcquireOk(0);
    if (q == nullptr) return rows;
    EXPECT_EQ(Open(q), 0) << fb_.MdsTxt;
    int32_t rc;
    while ((rc = Fetch(q)) == 0) {
      uint64_t key = 0;
      for (uint8_t b : q->head.lastRowKey) key = key << 8 | b;
      rows.emplace_back(std::vector(q->head.rowBuffer, q->head.rowBuffer + q->head.table->rowLen), key);
    }
    EXPECT_EQ(rc, MDS_RET_WARN) << fb_.MdsTxt;
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_EOD);
    EXPECT_EQ(CloseQuery(q), 0);
    EXPECT_EQ(Release(q), 0);
    return rows;
  }

  TableSketch sketch_;
  MDS_SES_HDL* ses_ = nullptr;
  SES_STBL_DSC* dsc_ = nullptr;
  std::vector<uint8_t> tableBlock_;
  std::vector<MDS_RRS_COL> columns_;
  std::vector<uint8_t> image_;
  SES_ROWREC* rec_ = nullptr;
  MDS_KEY_WORK* work_ = nullptr;
  static constexpr uint64_t kFirstRowKey = 0x1000;  // the row key before the first row
  uint64_t lastKey_ = kFirstRowKey;
};

}  // namespace mds::data::testing
