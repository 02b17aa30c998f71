// Test helper: one key over typed columns, sized by the store's own key
// check, laid out by its key layout and bound to a row image that the test
// fills, ready for Mds_ImgEncKey.
//
//   mds::testing::KeyRow row({TypedColumn(1, 3, 4, MDS_NDT_SIGNED)}, {1});
//   ASSERT_EQ(row.setupError(), "");
//   row.SetNumber<int32_t>(0, -1);
//   ASSERT_EQ(row.Encode(&fb), 0);
//   EXPECT_EQ(row.Image(), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
//
// Every column of the row image starts at a multiple of 8; a varying
// column (categories 11 to 14) holds its 2-byte byte count before its
// bytes. A nullable column gets a bit of the null vector, column c the bit
// 0x80 >> (c & 7) of byte c >> 3.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mds/admin/key_col_check.h"
#include "mds/data/img_enc_key.h"
#include "mds/data/key_layout.h"
#include "mds/data/key_scratch.h"
#include "mds/data/key_work.h"
#include "mds/directory/key_elem.h"
#include "mds/registry/inp_tcol.h"
#include "spi/feedback_testing.h"
#include "spi/row_table.h"

namespace mds::testing {

class KeyRow {
 public:
  // `keySeq` lists column positions from 1 in key order; an index takes
  // nullable columns, a primary key does not.
  KeyRow(std::vector<MDS_INP_TCOL> cols, std::vector<int16_t> keySeq, bool index = true)
      : inputs_(std::move(cols)), keySeq_(std::move(keySeq)) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) inputs_[i].seqNo = static_cast<int16_t>(i + 1);
    const auto count = static_cast<int32_t>(inputs_.size());
    MDS_INPUT_COLUMNS input{inputs_.data(), count, count};
    MDS_FEEDBACK fb = spi::testing::NewFeedback();

    MDS_KEYCOL_CHECK check{};
    check.keySeq = keySeq_.data();
    check.cntKey = static_cast<int32_t>(keySeq_.size());
    check.aId = 1;
    check.input = input;
    const uint32_t checkFlags = MDS_KEYCHK_CREATE_INPUT | (index ? MDS_KEYCHK_INDEX : 0);
    if (Mds_KeyColCheck(nullptr, &check, &fb, checkFlags) != MDS_RET_OK) {
      setupError_ = fb.MdsTxt;
      return;
    }

    std::vector<uint8_t> stored(MDS_KEY_ELEMS_MAX * MDS_KEY_ELEM_LEN);
    MDS_KEY_LAYOUT layout{};
    layout.columns = mds::admin::InputKeyColumns(&input);
    layout.keySeq = keySeq_.data();
    layout.cntKey = check.cntKey;
    layout.elements = stored.data();
    layout.capacity = MDS_KEY_ELEMS_MAX;
    if (Mds_KeyLayout(nullptr, &layout, &fb, index ? MDS_KEYLAY_INDEX : 0) != MDS_RET_OK) {
      setupError_ = fb.MdsTxt;
      return;
    }

    LayOutRow();
    std::vector<MDS_KEY_ELEM> elems(static_cast<std::size_t>(layout.cntElem));
    for (std::size_t i = 0; i < elems.size(); ++i) {
      mds::directory::DecodeKeyElem(
          std::span<const uint8_t, MDS_KEY_ELEM_LEN>(stored.data() + i * MDS_KEY_ELEM_LEN,
                                                     MDS_KEY_ELEM_LEN),
          &elems[i]);
    }
    scratch_.resize(mds::data::KeyScratchBytes(elems));
    for (const MDS_KEY_ELEM& e : elems) {
      bound_.push_back({e, mds::directory::TakesPrevious(e) ? scratch_.data() : cols_[e.colIndex].value});
    }
    image_.assign(static_cast<std::size_t>(check.keyLen) + 8, 0xEE);
    work_.keyCount = 1;
    work_.scratch = scratch_.data();
    work_.scratchSize = static_cast<uint32_t>(scratch_.size());
    entry().image = image_.data();
    entry().elements = bound_.data();
    entry().keyLength = static_cast<uint16_t>(check.keyLen);
    entry().cntElem = static_cast<uint16_t>(bound_.size());
    entry().cntCol = static_cast<uint8_t>(keySeq_.size());
    entry().unique = MDS_KEY_UNIQUE;
  }
  KeyRow(const KeyRow&) = delete;
  KeyRow& operator=(const KeyRow&) = delete;

  // The key check's or layout's message line when they refused the key.
  const std::string& setupError() const { return setupError_; }
  MDS_KEY_ENTRY& entry() { return work_.entries[0]; }
  MDS_KEY_WORK& work() { return work_; }
  const MDS_RRS_COL* cols() const { return cols_.data(); }
  uint16_t colCount() const { return static_cast<uint16_t>(cols_.size()); }
  uint16_t keyLength() { return entry().keyLength; }
  // Another key length than the check sized. The buffer keeps 8 bytes
  // beyond it, filled with 0xEE, to show that nothing is written there.
  void SetKeyLength(uint16_t length) {
    image_.assign(length + std::size_t{8}, 0xEE);
    entry().image = image_.data();
    entry().keyLength = length;
  }
  // The bytes after the key length: 0xEE unless something wrote past it.
  std::vector<uint8_t> BeyondKey() {
    return {image_.begin() + entry().keyLength, image_.end()};
  }

  // Column c's value bytes as the row image holds them.
  void Set(int c, std::span<const uint8_t> bytes) {
    std::memcpy(cols_[c].value, bytes.data(), bytes.size());
    SetNull(c, false);
  }
  template <typename T>
  void SetNumber(int c, T v) {
    Set(c, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&v), sizeof v));
  }
  // A varying value: its byte count, then its bytes.
  void SetVarying(int c, std::span<const uint8_t> bytes) {
    const auto n = static_cast<uint16_t>(bytes.size());
    std::memcpy(cols_[c].value, &n, 2);
    std::memcpy(cols_[c].value + 2, bytes.data(), bytes.size());
    SetNull(c, false);
  }
  void SetText(int c, std::string_view text) {
    SetVarying(c, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // National text: a fixed column is padded with blanks to its length, a
  // varying one counts its bytes.
  void SetNational(int c, std::u16string_view text) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size() * 2);
    if (IsVarying(inputs_[c])) {
      SetVarying(c, bytes);
      return;
    }
    std::vector<char16_t> padded(cols_[c].valLen / 2, u' ');
    std::copy(text.begin(), text.end(), padded.begin());
    Set(c, {reinterpret_cast<const uint8_t*>(padded.data()), padded.size() * 2});
  }
  void SetNull(int c, bool isNull = true) {
    if (cols_[c].mapBit == 0) return;
    if (isNull) {
      *cols_[c].nullByte |= cols_[c].mapBit;
    } else {
      *cols_[c].nullByte &= static_cast<uint8_t>(~cols_[c].mapBit);
    }
  }

  int32_t Encode(MDS_FEEDBACK* fb) {
    return Mds_ImgEncKey(nullptr, cols_.data(), colCount(), &work_, &entry(), fb);
  }
  std::vector<uint8_t> Image() {
    return {image_.begin(), image_.begin() + entry().imageLength};
  }
  // The image of the row as it stands; empty after a failure.
  std::vector<uint8_t> EncodedImage() {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    return Encode(&fb) == MDS_RET_OK ? Image() : std::vector<uint8_t>{};
  }

 private:
  static bool IsVarying(const MDS_INP_TCOL& col) { return col.adtCat >= 11 && col.adtCat <= 14; }

  void LayOutRow() {
    std::size_t offset = 0;
    std::vector<std::size_t> offsets;
    for (const MDS_INP_TCOL& in : inputs_) {
      offsets.push_back(offset);
      const std::size_t valLen = static_cast<std::size_t>(in.lenValue) *
                                 ((in.options & MDS_COLOPT_DOUBLED) ? 2 : 1);
      offset += (valLen + (IsVarying(in) ? 2 : 0) + 8 + 7) / 8 * 8;
    }
    row_.assign(offset, 0);
    nulls_.assign((inputs_.size() + 7) / 8, 0);
    cols_.resize(inputs_.size());
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      const MDS_INP_TCOL& in = inputs_[i];
      MDS_RRS_COL& col = cols_[i];
      col.seqNo = static_cast<uint16_t>(in.seqNo);
      col.adtCat = in.adtCat;
      col.mdsAdt = in.mdsAdt;
      col.decP = in.decP;
      col.decS = in.decS;
      col.options = in.options;
      col.colIndex = static_cast<uint16_t>(i);
      col.valOff = static_cast<uint16_t>(offsets[i]);
      col.value = row_.data() + offsets[i];
      col.valLen = static_cast<uint16_t>(in.lenValue * ((in.options & MDS_COLOPT_DOUBLED) ? 2 : 1));
      if (in.options & MDS_COLOPT_NULLABLE) {
        col.nullByte = &nulls_[i >> 3];
        col.mapBit = static_cast<uint8_t>(0x80 >> (i & 7));
      }
    }
  }

  std::vector<MDS_INP_TCOL> inputs_;
  std::vector<int16_t> keySeq_;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> nulls_;
  std::vector<MDS_RRS_COL> cols_;
  std::vector<MDS_KEY_BOUND_ELEM> bound_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> image_;
  MDS_KEY_WORK work_{};
  std::string setupError_;
};

}  // namespace mds::testing
