/*
 * Checks Mds_KeyLayout against the element bytes each column type must produce. Each test fills a
 * Layout with typed create-input columns and a key sequence, then runs the layout into a byte area
 * pre-filled with 0xEE. It compares the written elements with bytes built by Stored and checks
 * that the byte after the last element is untouched. The cases cover one column of each key type,
 * a multi-column index in key order, the element capacity and the refusals. The last test checks,
 * for every ADT, that the segment count and key length from Mds_KeyColCheck match what the layout
 * wrote.
 */
#include "mds/data/key_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mds/admin/key_col_check.h"
#include "mds/directory/key_elem.h"
#include "mds/registry/adt_attributes.h"
#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace {

using spi::testing::FailureLine;
using Bytes = std::array<uint8_t, MDS_KEY_ELEM_LEN>;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
// In the integer cases the element flags byte carries nullable as 1 and signed as 2: SMALLINT
// signed gives 2, BIGINT nullable gives 1, and INTEGER signed and nullable gives 3.
constexpr uint32_t kSigned = 0x2;

// Col(category, ADT, length, options, precision, scale)
const auto Col = [](auto... args) { return mds::testing::TypedColumn(args...); };

// An element as the stored bytes must read: kind, flags, length and column
// index little-endian, six zero bytes.
struct E {
  // Expected kind, flags and length of one element; Stored adds the column index and the zero
  // tail.
  uint8_t kind, flags;
  uint16_t len;
};
// colIndex is zero-based, so a table's third column stores 2; for example E{4, 3, 4} at index 2
// gives the bytes 4, 3, 4, 0, 2, 0 and six zeros.
Bytes Stored(E e, uint16_t colIndex) {
  return {e.kind,
          e.flags,
          static_cast<uint8_t>(e.len),
          static_cast<uint8_t>(e.len >> 8),
          static_cast<uint8_t>(colIndex),
          static_cast<uint8_t>(colIndex >> 8),
          0, 0, 0, 0, 0, 0};
}

// Lays out a key over create-input columns numbered from 1.
struct Layout {
  std::vector<MDS_INP_TCOL> cols;
  std::vector<int16_t> keySeq;
  MDS_INPUT_COLUMNS input{};
  std::vector<uint8_t> area;
  MDS_KEY_LAYOUT key{};
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();

  // Columns are numbered from 1, so keySeq holds column sequence numbers while the stored elements
  // hold zero-based indexes; key and feedback are reset each time, so one Layout can run again
  // with other flags or another capacity.
  int32_t Run(uint32_t flags = 0, int32_t capacity = MDS_KEY_ELEMS_MAX) {
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].seqNo = static_cast<int16_t>(i + 1);
    input = {cols.data(), static_cast<int32_t>(cols.size()), static_cast<int32_t>(cols.size())};
    // The area holds room for capacity elements plus 16 guard bytes of 0xEE, so any write past the
    // last expected element shows as a changed guard byte.
    area.assign(static_cast<std::size_t>(capacity) * MDS_KEY_ELEM_LEN + 16, 0xEE);
    key = MDS_KEY_LAYOUT{};
    key.columns = mds::admin::InputKeyColumns(&input);
    key.keySeq = keySeq.data();
    key.cntKey = static_cast<int32_t>(keySeq.size());
    key.elements = area.data();
    key.capacity = capacity;
    // Feedback starts stale on every run, so a text left by an earlier run cannot pass a check of
    // this one.
    fb = spi::testing::StaleFeedback();
    return Mds_KeyLayout(nullptr, &key, &fb, flags);
  }

  // i is not checked against cntElem; reading past the written elements returns guard bytes.
  Bytes Element(int i) const {
    Bytes b;
    std::copy_n(area.begin() + i * MDS_KEY_ELEM_LEN, MDS_KEY_ELEM_LEN, b.begin());
    return b;
  }
};

// Every ADT with key elements, each column third in its table (index 2).
TEST(KeyLayout, ElementsOfEveryKeyType) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::vector<E> want;
  };
  // The middle element of every three-element case: kind 10 and flags 0x20 with length 0, between
  // a column's first element and its kind-9 element.
  const E toNumber{10, 0x20, 0};
  const Case cases[] = {
      {"TINYINT", Col(1, 1, 1), {{4, 0, 1}}},
      {"SMALLINT signed", Col(1, 2, 2, kSigned), {{4, 2, 2}}},
      {"INTEGER signed, nullable", Col(1, 3, 4, kSigned | kNull), {{4, 3, 4}}},
      {"BIGINT nullable", Col(1, 4, 8, kNull), {{4, 1, 8}}},
      {"IEEE FLOAT", Col(2, 11, 4), {{5, 0, 4}}},
      {"IEEE DOUBLE", Col(2, 12, 8, kNull), {{5, 1, 8}}},
      {"T840 FLOAT", Col(2, 13, 4, kNull), {{6, 1, 4}, {5, 4, 4}}},
      {"T840 DOUBLE", Col(2, 14, 8), {{6, 0, 8}, {5, 4, 8}}},
      {"PACKED DECIMAL(7)", Col(3, 21, 4, kNull, 7), {{7, 1, 4}, toNumber, {9, 4, 7}}},
      {"ZONED DECIMAL(31)", Col(3, 22, 31, 0, 31), {{8, 0, 31}, toNumber, {9, 4, 19}}},
      {"NUMBER(40) of ADT 24", Col(3, 24, 22, 0, 40), {{9, 2, 22}}},
      {"NUMBER(10)", Col(3, 25, 22, kNull, 10), {{9, 1, 9}}},
      {"structure 26", Col(3, 26, 19, 0, 10), {{10, 2, 19}, toNumber, {9, 4, 9}}},
      {"structure 29", Col(3, 29, 19, kNull, 10), {{10, 5, 19}, toNumber, {9, 4, 9}}},
      {"structure 32", Col(3, 32, 16, 0, 5), {{10, 6, 16}, toNumber, {9, 4, 6}}},
      {"structure 33", Col(3, 33, 16, 0, 5), {{10, 8, 16}, toNumber, {9, 4, 6}}},
      {"structure 34", Col(3, 34, 16, 0, 5), {{10, 10, 16}, toNumber, {9, 4, 6}}},
      {"money 27", Col(3, 27, 8), {{11, 2, 8}}},
      {"money 28", Col(3, 28, 4), {{11, 6, 4}}},
      {"money 30", Col(3, 30, 8, kNull), {{11, 5, 8}}},
      {"money 31", Col(3, 31, 4), {{11, 8, 4}}},
      {"BOOLEAN", Col(4, 51, 1), {{1, 0, 1}}},
      {"BINARY(12)", Col(7, 106, 12, kNull), {{1, 1, 12}}},
      {"CHAR(20)", Col(8, 111, 20), {{1, 0, 20}}},
      {"ADT 112", Col(8, 112, 20), {{1, 0, 20}}},
      {"ADT 116", Col(9, 116, 5), {{1, 0, 5}}},
      {"ADT 117", Col(9, 117, 5), {{1, 0, 5}}},
      {"ADT 56", Col(5, 56, 8), {{12, 2, 8}}},
      {"ADT 57", Col(5, 57, 4), {{12, 4, 4}}},
      {"TIMESTAMP WITH TIME ZONE", Col(5, 58, 13, kNull), {{12, 9, 13}}},
      {"ADT 59", Col(5, 59, 7), {{12, 6, 7}}},
      {"INTERVAL YEAR TO MONTH", Col(6, 86, 5), {{12, 10, 5}}},
      {"INTERVAL DAY TO FRACTION", Col(6, 87, 11), {{12, 12, 11}}},
      {"ADT 60", Col(5, 60, 8), {{13, 2, 8}}},
      {"ADT 61", Col(5, 61, 4), {{13, 8, 4}}},
      {"ADT 62", Col(5, 62, 8), {{13, 4, 8}}},
      {"ADT 63", Col(5, 63, 4), {{13, 10, 4}}},
      {"ADT 64", Col(5, 64, 4), {{13, 6, 4}}},
      {"DATE", Col(5, 66, 6, kNull), {{13, 13, 6}}},
      {"TIME", Col(5, 67, 6), {{13, 14, 6}}},
      {"TIMESTAMP", Col(5, 68, 16), {{13, 16, 16}}},
      {"ADT 69", Col(5, 69, 4), {{13, 32, 4}}},
      {"ADT 70", Col(5, 70, 4), {{13, 48, 4}}},
      {"DATETIME YEAR TO SECOND", Col(5, 65, 11, kNull, 0x0A),
       {{10, 13, 12}, toNumber, {9, 4, 12}}},
      {"DATETIME HOUR TO FRACTION(1)", Col(5, 65, 11, 0, 0x4B), {{10, 12, 9}, toNumber, {9, 4, 9}}},
      {"INTERVAL DAY(3) TO SECOND", Col(6, 88, 8, 0, 0x2A, 3), {{10, 14, 9}, toNumber, {9, 4, 9}}},
      {"INTERVAL TO FRACTION(5)", Col(6, 89, 8, 0, 0x1F, 2), {{10, 16, 12}, toNumber, {9, 4, 12}}},
      // FRACTION(1) adds one digit: 10 - 4 + 3 + 1 digits.
      {"INTERVAL DAY(3) TO FRACTION(1)", Col(6, 89, 8, 0, 0x4B, 3),
       {{10, 16, 9}, toNumber, {9, 4, 9}}},
      {"NCHAR(10)", Col(10, 121, 10, kNull | MDS_COLOPT_DOUBLED), {{2, 1, 20}, {1, 2, 20}}},
      {"ADT 122", Col(10, 122, 10, MDS_COLOPT_DOUBLED), {{2, 0, 20}, {1, 2, 20}}},
      {"NVARCHAR(10)", Col(14, 141, 10, kNull | MDS_COLOPT_DOUBLED), {{2, 3, 20}, {3, 4, 27}}},
      {"ADT 142", Col(14, 142, 10, MDS_COLOPT_DOUBLED), {{2, 2, 20}, {3, 4, 27}}},
      {"VARBINARY(8)", Col(11, 126, 8), {{3, 2, 9}}},
      {"VARCHAR(20)", Col(12, 131, 20, kNull), {{3, 3, 27}}},
      {"ADT 132", Col(12, 132, 17), {{3, 2, 27}}},
      {"ADT 136", Col(13, 136, 1), {{3, 2, 9}}},
      {"ADT 137", Col(13, 137, 16), {{3, 2, 18}}},
  };
  // Each type sits third in a three-column table with key sequence {3}, so every expected element
  // carries column index 2.
  for (const Case& c : cases) {
    Layout t;
    t.cols = {Col(1, 3, 4), Col(1, 3, 4), c.col};
    t.keySeq = {3};
    ASSERT_EQ(t.Run(), MDS_RET_OK) << c.label << ": " << t.fb.MdsTxt;
    ASSERT_EQ(t.key.cntElem, static_cast<int32_t>(c.want.size())) << c.label;
    for (std::size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(t.Element(static_cast<int>(i)), Stored(c.want[i], 2)) << c.label << " #" << i;
    // Nothing written past the last element.
    EXPECT_EQ(t.area[c.want.size() * MDS_KEY_ELEM_LEN], 0xEE) << c.label;
  }
}

// A key over several columns: elements in key order with each column's
// index; a LOB column has no element.
TEST(KeyLayout, ElementsInKeyOrder) {
  Layout t;
  t.cols = {Col(1, 3, 4, kSigned), Col(15, 150, 1000, MDS_COLOPT_LOB),
            Col(12, 131, 20, kNull), Col(2, 13, 4)};
  // Key order is 4, 2, 3, 1. Column 4 (T840 FLOAT) gives two elements with index 3, and column 2
  // (LOB) gives none. Column 3 (VARCHAR) then gives one with index 2 and column 1 (INTEGER signed)
  // one with index 0, four in all.
  t.keySeq = {4, 2, 3, 1};
  ASSERT_EQ(t.Run(MDS_KEYLAY_INDEX), MDS_RET_OK);
  ASSERT_EQ(t.key.cntElem, 4);
  EXPECT_EQ(t.Element(0), (Bytes{6, 0, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.Element(1), (Bytes{5, 4, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.Element(2), (Bytes{3, 3, 27, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.Element(3), (Bytes{4, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A successful layout leaves the feedback text empty, replacing the stale text set by Run.
  EXPECT_STREQ(t.fb.MdsTxt, "");
}

// Sixteen PACKED DECIMAL columns of three elements each need 48 elements. Capacity 48 fits
// exactly. At 47 the 16th column does not fit, and only the 15 whole columns, 45 elements, are
// written. The failure text names DIR_TBLIDX with the index flag and DIR_TBLKEY without it.
TEST(KeyLayout, LongestIndexFillsItsElementArea) {
  Layout t;
  t.cols.assign(16, Col(3, 21, 17, 0, 33));
  for (int i = 16; i >= 1; --i) t.keySeq.push_back(static_cast<int16_t>(i));
  ASSERT_EQ(t.Run(MDS_KEYLAY_INDEX, 48), MDS_RET_OK);
  EXPECT_EQ(t.key.cntElem, 48);
  EXPECT_EQ(t.Element(47), (Bytes{9, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.area[48 * MDS_KEY_ELEM_LEN], 0xEE);

  EXPECT_EQ(t.Run(MDS_KEYLAY_INDEX, 47), MDS_RET_IVL_REF);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "DIR_TBLIDX"));
  EXPECT_EQ(t.key.cntElem, 45);  // whole columns only
  EXPECT_EQ(t.area[45 * MDS_KEY_ELEM_LEN], 0xEE);
  EXPECT_EQ(t.Run(0, 47), MDS_RET_IVL_REF);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "DIR_TBLKEY"));

  // 64 key columns of three elements each: the 192 the key record holds.
  Layout pk;
  // 64 ZONED DECIMAL columns of three elements make 192, MDS_KEY_ELEMS_MAX; element 191 is the
  // last of column 64, stored with index 63.
  pk.cols.assign(64, Col(3, 22, 5, 0, 5));
  for (int i = 1; i <= 64; ++i) pk.keySeq.push_back(static_cast<int16_t>(i));
  ASSERT_EQ(pk.Run(0, MDS_KEY_ELEMS_MAX), MDS_RET_OK);
  EXPECT_EQ(pk.key.cntElem, MDS_KEY_ELEMS_MAX);
  EXPECT_EQ(pk.Element(191), (Bytes{9, 4, 6, 0, 63, 0, 0, 0, 0, 0, 0, 0}));
}

// Two columns with key sequence {1, 3}: list position 2 names column 3, which the table lacks, so
// the text is "seqno[2]". The return code is 257 for a primary key and 277 with MDS_KEYLAY_INDEX.
TEST(KeyLayout, Refusals) {
  Layout t;
  t.cols = {Col(1, 3, 4), Col(1, 3, 4)};
  t.keySeq = {1, 3};
  EXPECT_EQ(t.Run(), MDS_RET_ADMPKDCOLSEQ);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_ADMPKDCOLSEQ, "seqno[2]"));
  EXPECT_EQ(t.Run(MDS_KEYLAY_INDEX), MDS_RET_ADMIDXCOLSEQ);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_ADMIDXCOLSEQ, "seqno[2]"));

  // Seventeen key columns exceed an index's 16, so the request is refused with MDS_RET_IVL_REF
  // naming the record type.
  t.keySeq.assign(17, 1);
  EXPECT_EQ(t.Run(MDS_KEYLAY_INDEX), MDS_RET_IVL_REF);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_KEY_LAYOUT"));
  // Without feedback the call returns MDS_RET_IVL_EHR; without a key record it returns
  // MDS_RET_IVL_REF.
  EXPECT_EQ(Mds_KeyLayout(nullptr, &t.key, nullptr, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_KeyLayout(nullptr, nullptr, &t.fb, 0), MDS_RET_IVL_REF);
}

// The key check sizes what the layout emits: its segment count is the
// element count, and its key length the bytes the image-writing elements
// add, for every ADT, several precisions and lengths, nullable or not.
TEST(KeyLayout, AgreesWithTheKeyCheckOnEveryAdt) {
  // Only these kinds add image bytes to the sum; any other kind found here adds its length to
  // nothing.
  auto writesImage = [](uint8_t kind) {
    switch (kind) {
      case MDS_KEK_BYTES: case MDS_KEK_GROUPED: case MDS_KEK_INTEGER: case MDS_KEK_IEEE:
      case MDS_KEK_NUMBER: case MDS_KEK_MONEY: case MDS_KEK_TIMESTAMP: case MDS_KEK_DATETIME:
        return true;
      default:
        return false;
    }
  };
  int checked = 0;
  // Every ADT value from 0 to 255 is tried with six lengths, five precisions and both
  // nullabilities; the key check decides which ones a key takes.
  for (int adt = 0; adt < 256; ++adt) {
    const auto a = static_cast<uint8_t>(adt);
    for (int32_t len : {1, 7, 8, 9, 20, 33}) {
      for (int16_t p : {int16_t{1}, int16_t{9}, int16_t{0x0E}, int16_t{0x1B}, int16_t{40}}) {
        for (uint32_t nullable : {0u, kNull}) {
          SCOPED_TRACE("ADT " + std::to_string(adt) + " len " + std::to_string(len) + " p " +
                       std::to_string(p) + " null " + std::to_string(nullable));
          Layout t;
          t.cols = {Col(mds::AdtCategory(a), a, len, nullable, p, 2)};
          t.keySeq = {1};
          ASSERT_EQ(t.Run(MDS_KEYLAY_INDEX), MDS_RET_OK);
          // A nullable column starts the sum at one byte, then each image-writing element adds its
          // little-endian length from bytes 2 and 3.
          int32_t bytes = nullable ? 1 : 0;
          for (int i = 0; i < t.key.cntElem; ++i) {
            const Bytes e = t.Element(i);
            if (writesImage(e[0])) bytes += e[2] | e[3] << 8;
          }

          MDS_KEYCOL_CHECK check{};
          check.keySeq = t.keySeq.data();
          check.cntKey = 1;
          check.aId = 1;
          check.input = t.input;
          MDS_FEEDBACK fb = spi::testing::NewFeedback();
          const int32_t rc =
              Mds_KeyColCheck(nullptr, &check, &fb, MDS_KEYCHK_CREATE_INPUT | MDS_KEYCHK_INDEX);
          // An ADT the key check refuses as an index column must also get no elements from the
          // layout.
          if (rc == MDS_RET_ADMIDXIDTYPE) {
            EXPECT_EQ(t.key.cntElem, 0);
            continue;
          }
          ASSERT_EQ(rc, MDS_RET_OK) << fb.MdsTxt;
          EXPECT_EQ(check.segments, t.key.cntElem);
          // The key check rounds the key length up to a multiple of 8: 13 bytes give 16, and 16
          // stay 16.
          EXPECT_EQ(check.keyLen, (bytes + 7) / 8 * 8);
          ++checked;
        }
      }
    }
  }
  // 55 accepted ADTs times 6 lengths, 5 precisions and 2 nullabilities give 3300 checked
  // combinations.
  EXPECT_EQ(checked, 55 * 6 * 5 * 2);  // the 55 ADTs a key takes
}

}  // namespace
