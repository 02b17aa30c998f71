/*
 * Tests Mds_KeyColCheck through its return codes, its feedback text and the marks it leaves on
 * columns. Most tests build create-input columns with the Check helper, which numbers them from 1
 * and runs the check with MDS_KEYCHK_CREATE_INPUT. Table-driven cases cover the sizing of keyable
 * types, refused types, the 8192-byte limit and column-list errors. Several tests call
 * Mds_KeyColCheck again on a request and columns left by an earlier run, so that marks already
 * present produce duplicate failures. The last test supplies a stored definition through its own
 * finder and covers the null-argument paths.
 */
#include "mds/admin/key_col_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace {

using spi::testing::FailureLine;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;

// Col(category, ADT, length, options, precision, scale)
const auto Col = [](auto... args) { return mds::testing::TypedColumn(args...); };

// A key check over create-input columns numbered from 1.
struct Check {
  // These records are what the check reads and marks; Run does not reset them, so marks from one
  // run are seen by the next.
  std::vector<MDS_INP_TCOL> cols;
  std::vector<int16_t> keySeq;
  MDS_KEYCOL_CHECK req{};
  // Starts stale so that a passing check can be shown to rewrite the feedback with empty text.
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();

  int32_t Run(bool index, int32_t aId = 1) {
    // Renumbering on every run overrides any seqNo set beforehand, which is why the gap test
    // builds its request by hand.
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].seqNo = static_cast<int16_t>(i + 1);
    // Clears the outputs of any earlier run; column marks are left as they are.
    req = MDS_KEYCOL_CHECK{};
    req.keySeq = keySeq.data();
    req.cntKey = static_cast<int32_t>(keySeq.size());
    req.aId = aId;
    // The third value is the highest sequence number the lookup accepts, equal to the count
    // because columns are numbered 1..n.
    req.input = {cols.data(), static_cast<int32_t>(cols.size()),
                 static_cast<int32_t>(cols.size())};
    fb = spi::testing::StaleFeedback();
    // Always create-input columns; only the index flag varies.
    return Mds_KeyColCheck(nullptr, &req, &fb,
                           MDS_KEYCHK_CREATE_INPUT | (index ? MDS_KEYCHK_INDEX : 0));
  }
};

// One column's key: segments and key length (before rounding to 8, which
// the expectations do), for a primary key.
TEST(KeyColCheck, SizesEveryKeyType) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    int32_t segments;
    int32_t bytes;  // unrounded
    bool varying;
  };
  // Varying lengths are grouped: 20 gives 27, and both 8 and 1 give 9. NCHAR(10) and NVARCHAR(10)
  // carry 20 bytes, giving 20 and 27.
  const Case cases[] = {
      {"SMALLINT", Col(1, 2, 2), 1, 2, false},
      {"BIGINT", Col(1, 4, 8), 1, 8, false},
      {"IEEE FLOAT", Col(2, 11, 4), 1, 4, false},
      {"T840 DOUBLE: convert, then IEEE", Col(2, 14, 8), 2, 8, false},
      {"PACKED DECIMAL(7)", Col(3, 21, 4, 0, 7), 3, 7, false},          // (7 + 2) / 2 + 3
      {"ZONED DECIMAL(31)", Col(3, 22, 31, 0, 31), 3, 19, false},
      {"NUMBER(38)", Col(3, 25, 22, 0, 38), 1, 22, false},              // capped at 22
      {"NUMBER(40)", Col(3, 24, 22, 0, 40), 1, 22, false},
      {"decimal structure", Col(3, 26, 19, 0, 10), 3, 9, false},
      {"MONEY", Col(3, 27, 8), 1, 8, false},
      {"BOOLEAN", Col(4, 51, 1), 1, 1, false},
      {"TIMESTAMP WITH TIME ZONE", Col(5, 58, 13), 1, 13, false},
      {"TIMESTAMP", Col(5, 68, 16), 1, 16, false},
      // Qualified: high nibble the first field, low nibble the last.
      {"DATETIME YEAR TO SECOND", Col(5, 65, 11, 0, 0x0A), 3, 12, false},       // 16 digits
      {"DATETIME HOUR TO FRACTION(1)", Col(5, 65, 11, 0, 0x4B), 3, 9, false},   // 11 digits
      {"INTERVAL DAY(3) TO SECOND", Col(6, 88, 8, 0, 0x2A, 3), 3, 9, false},    // 11 digits
      {"INTERVAL ... TO FRACTION(5)", Col(6, 89, 8, 0, 0x1F, 2), 3, 12, false}, // 16 digits
      {"INTERVAL YEAR TO MONTH", Col(6, 86, 5), 1, 5, false},
      {"BINARY(12)", Col(7, 106, 12), 1, 12, false},
      {"CHAR(20)", Col(8, 111, 20), 1, 20, false},
      {"NCHAR(10): 20 bytes", Col(10, 121, 10, MDS_COLOPT_DOUBLED), 2, 20, false},
      {"VARBINARY(8)", Col(11, 126, 8, MDS_COLOPT_VARYING), 1, 9, true},
      {"VARCHAR(20)", Col(12, 131, 20, MDS_COLOPT_VARYING), 1, 27, true},
      {"VARCHAR(1)", Col(12, 131, 1, MDS_COLOPT_VARYING), 1, 9, true},
      {"NVARCHAR(10): 20 bytes", Col(14, 141, 10, MDS_COLOPT_VARYING | MDS_COLOPT_DOUBLED), 2,
       27, true},
  };
  for (const Case& c : cases) {
    Check t;
    t.cols = {c.col};
    t.keySeq = {1};
    ASSERT_EQ(t.Run(false), MDS_RET_OK) << c.label << ": " << t.fb.MdsTxt;
    EXPECT_EQ(t.req.segments, c.segments) << c.label;
    // Rounded to 8 as the check does: 27 gives 32, 9 gives 16, 13 gives 16.
    EXPECT_EQ(t.req.keyLen, (c.bytes + 7) / 8 * 8) << c.label;
    EXPECT_EQ(t.req.resultFlags, c.varying ? MDS_KEYFLG_VARYING : 0u) << c.label;
    // Empty text shows that the stale feedback was overwritten on success.
    EXPECT_STREQ(t.fb.MdsTxt, "") << c.label;
  }
}

TEST(KeyColCheck, RefusesTypesWithoutKeyImage) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
  };
  // Each case is refused either by a category above 14 or by an ADT outside the size switch (23,
  // 35, 90, 91, 100, 150, 161).
  const Case cases[] = {
      {"BLOB", Col(15, 150, 1000, MDS_COLOPT_LOB)},
      {"category 16", Col(16, 161, 4)},
      {"INTERVAL of 4-byte alignment", Col(6, 90, 8)},
      {"ADT 91", Col(6, 91, 8)},
      {"BINARY CODED DECIMAL", Col(3, 23, 4, 0, 7)},
      {"ADT 35", Col(3, 35, 4, 0, 7)},
      {"unassigned ADT", Col(7, 100, 4)},
      {"category 15, whatever the ADT", Col(15, 111, 4)},
  };
  for (const Case& c : cases) {
    // Each type is refused with the code of the kind of key being checked.
    for (bool index : {false, true}) {
      Check t;
      // A keyable first column puts the refused one at list position 2, so the detail must name
      // that position.
      t.cols = {Col(1, 3, 4), c.col};
      t.keySeq = {1, 2};
      const int32_t code = index ? MDS_RET_ADMIDXIDTYPE : MDS_RET_ADMPKDIDTYPE;
      EXPECT_EQ(t.Run(index), code) << c.label;
      EXPECT_EQ(t.fb.MdsTxt, FailureLine(code, "seqno[2]")) << c.label;
    }
  }
}

// Key lengths at the 8192-byte limit, for both kinds of key.
TEST(KeyColCheck, KeyLengthLimit) {
  struct Case {
    const char* label;
    std::vector<MDS_INP_TCOL> cols;
    bool index;
    int32_t rc;
    const char* detail;
    int32_t keyLen;
  };
  // Running totals against 8192: 4 + 8189 = 8193 fails at column 2; a nullable 8191 plus its null
  // byte is exactly 8192; 7281 grouped is 911 groups times 9, so 8199; -1 widens to 4294967295.
  const Case cases[] = {
      {"one column of 8192", {Col(8, 111, 8192)}, false, MDS_RET_OK, "", 8192},
      {"one column of 8193", {Col(8, 111, 8193)}, false, MDS_RET_ADMPKDMAXROW,
       "seqno[1] len=8193", 0},
      {"8185 rounds up to the limit", {Col(8, 111, 8185)}, false, MDS_RET_OK, "", 8192},
      {"second column crosses", {Col(1, 3, 4), Col(8, 111, 8189)}, false, MDS_RET_ADMPKDMAXROW,
       "seqno[2] len=8193", 0},
      {"index: null byte counts", {Col(8, 111, 8191, kNull)}, true, MDS_RET_OK, "", 8192},
      {"index: null byte crosses", {Col(8, 111, 8192, kNull)}, true, MDS_RET_ADMIDXMAXROW,
       "seqno[1] len=8193", 0},
      {"grouped bytes count", {Col(12, 131, 7280, MDS_COLOPT_VARYING)}, false, MDS_RET_OK, "",
       8192},  // 910 groups: 8190
      {"grouped bytes cross", {Col(12, 131, 7281, MDS_COLOPT_VARYING)}, false,
       MDS_RET_ADMPKDMAXROW, "seqno[1] len=8199", 0},
      {"a negative length is too long", {Col(8, 111, -1)}, false, MDS_RET_ADMPKDMAXROW,
       "seqno[1] len=4294967295", 0},
  };
  for (const Case& c : cases) {
    Check t;
    t.cols = c.cols;
    // The key lists every column once, in order 1..n.
    for (std::size_t i = 0; i < c.cols.size(); ++i) t.keySeq.push_back(static_cast<int16_t>(i + 1));
    EXPECT_EQ(t.Run(c.index), c.rc) << c.label;
    // The feedback's code must agree with the return value.
    EXPECT_EQ(t.fb.RCode, c.rc) << c.label;
    if (c.rc == MDS_RET_OK) {
      EXPECT_EQ(t.req.keyLen, c.keyLen) << c.label;
    } else {
      EXPECT_EQ(t.fb.MdsTxt, FailureLine(c.rc, c.detail)) << c.label;
    }
  }
}

TEST(KeyColCheck, ColumnListErrors) {
  struct Case {
    const char* label;
    std::vector<int16_t> keySeq;
    bool index;
    int32_t rc;
    const char* detail;
  };
  // With columns numbered 1..3, the numbers 0, 4 and -1 match none, and a repeat fails at its
  // second occurrence. The count cases fail before any lookup, so their repeated 1s are never
  // read.
  const Case cases[] = {
      {"sequence 0", {1, 0}, false, MDS_RET_ADMPKDCOLSEQ, "seqno[2]"},
      {"above the highest", {4}, false, MDS_RET_ADMPKDCOLSEQ, "seqno[1]"},
      {"negative", {-1}, true, MDS_RET_ADMIDXCOLSEQ, "seqno[1]"},
      {"repeated", {2, 3, 2}, false, MDS_RET_ADMPKDCOLSEQ, "Dup seqno[3]"},
      {"repeated in an index", {1, 1}, true, MDS_RET_ADMIDXCOLSEQ, "Dup seqno[2]"},
      {"no columns", {}, false, MDS_RET_ADMPKDNOCOL, ""},
      {"no index columns", {}, true, MDS_RET_ADMIDXNOCOL, ""},
      {"17 index columns", std::vector<int16_t>(17, 1), true, MDS_RET_ADMIDXMAXCOL, ""},
      {"65 key columns", std::vector<int16_t>(65, 1), false, MDS_RET_ADMPKDMAXCOL, ""},
  };
  for (const Case& c : cases) {
    Check t;
    // All three types are keyable, so only the list decides the outcome.
    t.cols = {Col(1, 3, 4), Col(1, 2, 2), Col(1, 4, 8)};
    t.keySeq = c.keySeq;
    EXPECT_EQ(t.Run(c.index), c.rc) << c.label;
    EXPECT_EQ(t.fb.MdsTxt, FailureLine(c.rc, c.detail)) << c.label;
  }

  // Sequence numbers need not follow the positions: they are matched.
  Check gap;
  // Built without Run, which would renumber the second column back to 2.
  gap.cols = {Col(1, 3, 4), Col(1, 2, 2)};
  gap.keySeq = {7};
  gap.cols[1].seqNo = 7;
  gap.req.keySeq = gap.keySeq.data();
  gap.req.cntKey = 1;
  // A highest number of 7 lets the lookup reach column number 7.
  gap.req.input = {gap.cols.data(), 2, 7};
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &gap.req, &gap.fb, MDS_KEYCHK_CREATE_INPUT), MDS_RET_OK);
  // The column found by number 7 takes list position 1 as its key position.
  EXPECT_EQ(gap.cols[1].keyPos, 1);
  const int16_t position[] = {2};  // a position, but no column carries it
  gap.req.keySeq = position;
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &gap.req, &gap.fb, MDS_KEYCHK_CREATE_INPUT),
            MDS_RET_ADMPKDCOLSEQ);
  // Above the highest sequence number the lookup settled: refused unread.
  gap.cols[1].keyPos = 0;
  // The mark is cleared first, so the next failure can only come from the lowered highest number
  // and not from a duplicate.
  gap.req.keySeq = gap.keySeq.data();
  gap.req.input.maxSeqNo = 6;
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &gap.req, &gap.fb, MDS_KEYCHK_CREATE_INPUT),
            MDS_RET_ADMPKDCOLSEQ);
  // The column was never read, so it was never marked.
  EXPECT_EQ(gap.cols[1].keyPos, 0);
}

TEST(KeyColCheck, NullableColumns) {
  Check pk;
  pk.cols = {Col(1, 3, 4), Col(1, 3, 4, kNull)};
  pk.keySeq = {1, 2};
  EXPECT_EQ(pk.Run(false), MDS_RET_ADMPKDNONULL);
  EXPECT_EQ(pk.fb.MdsTxt, FailureLine(MDS_RET_ADMPKDNONULL, "seqno[2]"));

  Check idx;
  // Index sizes: 4, then 4 plus a null byte, then 27 grouped plus a null byte. Two nullable
  // columns give cntNullCol 2.
  idx.cols = {Col(1, 3, 4), Col(1, 3, 4, kNull), Col(12, 131, 20, kNull | MDS_COLOPT_VARYING)};
  idx.keySeq = {1, 2, 3};
  ASSERT_EQ(idx.Run(true), MDS_RET_OK);
  EXPECT_EQ(idx.req.cntNullCol, 2);
  EXPECT_EQ(idx.req.keyLen, 40);  // 4 + 5 + 28 = 37
  EXPECT_EQ(idx.req.resultFlags, MDS_KEYFLG_NULLABLE | MDS_KEYFLG_VARYING);
}

TEST(KeyColCheck, MarksTheColumns) {
  // List {3, 1} gives the third column position 1 and the first position 2, and leaves the second
  // unmarked. The identity option on the first column sets the flag; 8 + 4 = 12 rounds to 16.
  Check pk;
  pk.cols = {Col(1, 3, 4, MDS_COLOPT_IDENTITY), Col(1, 2, 2), Col(1, 4, 8)};
  pk.keySeq = {3, 1};
  ASSERT_EQ(pk.Run(false), MDS_RET_OK);
  EXPECT_EQ(pk.cols[2].keyPos, 1);
  EXPECT_EQ(pk.cols[0].keyPos, 2);
  EXPECT_EQ(pk.cols[1].keyPos, 0);
  EXPECT_TRUE(pk.cols[0].options & MDS_COLOPT_KEY);
  EXPECT_FALSE(pk.cols[1].options & MDS_COLOPT_KEY);
  EXPECT_EQ(pk.req.resultFlags, MDS_KEYFLG_IDENTITY);
  EXPECT_EQ(pk.req.segments, 2);
  EXPECT_EQ(pk.req.keyLen, 16);
  // The same list again: every column is already in the key.
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &pk.req, &pk.fb, MDS_KEYCHK_CREATE_INPUT),
            MDS_RET_ADMPKDCOLSEQ);
  // On the reused request, the first entry, number 3, already holds position 1, so position 1
  // fails as a duplicate.
  EXPECT_EQ(pk.fb.MdsTxt, FailureLine(MDS_RET_ADMPKDCOLSEQ, "Dup seqno[1]"));

  // Index 9 marks bit 0x80 of the second byte and leaves other indexes'
  // bits; an identity column gives no flag in an index.
  Check idx;
  // The copied columns bring their key positions and KEY options along, but an index check reads
  // only idxBits.
  idx.cols = pk.cols;
  // Index 8 is bit 0x80 >> 7 of byte 0.
  idx.cols[0].idxBits[0] = 0x01;  // index 8
  idx.keySeq = {1};
  ASSERT_EQ(idx.Run(true, 9), MDS_RET_OK);
  EXPECT_EQ(idx.cols[0].idxBits[0], 0x01);
  EXPECT_EQ(idx.cols[0].idxBits[1], 0x80);
  EXPECT_TRUE(idx.cols[0].options & MDS_COLOPT_INDEXED);
  EXPECT_EQ(idx.req.resultFlags, 0u);
  // Run keeps the columns, so index 9's bit is still set, and index 8's preset bit fails too.
  EXPECT_EQ(idx.Run(true, 9), MDS_RET_ADMIDXCOLSEQ);
  EXPECT_EQ(idx.Run(true, 8), MDS_RET_ADMIDXCOLSEQ);
  // Index 16 is byte 1, bit 0x01, joining index 9's 0x80.
  ASSERT_EQ(idx.Run(true, 16), MDS_RET_OK);
  EXPECT_EQ(idx.cols[0].idxBits[1], 0x81);
  // Numbers outside 1..16 are refused by the range check before any lookup.
  EXPECT_EQ(idx.Run(true, 17), MDS_RET_IVL_REF);
  EXPECT_EQ(idx.Run(true, 0), MDS_RET_IVL_REF);

  // Marks made before a failure stay for the caller to withdraw.
  Check failing;
  // The second column has category 15, so it fails the type check at position 2.
  failing.cols = {Col(1, 3, 4), Col(15, 150, 100, MDS_COLOPT_LOB)};
  failing.keySeq = {1, 2};
  EXPECT_EQ(failing.Run(false), MDS_RET_ADMPKDIDTYPE);
  EXPECT_EQ(failing.cols[0].keyPos, 1);
  EXPECT_TRUE(failing.cols[0].options & MDS_COLOPT_KEY);
  // Mark wrote position 2 before the type check refused the column; the KEY option was never
  // added.
  EXPECT_EQ(failing.cols[1].keyPos, 2);
  EXPECT_FALSE(failing.cols[1].options & MDS_COLOPT_KEY);
}

// A 64-column primary key, and 16 columns of an index, at their limits.
TEST(KeyColCheck, LongestColumnLists) {
  // 64 columns, the primary-key maximum, are listed in reverse, so column 1 comes last and gets
  // position 64; 64 times 8 is 512.
  Check pk;
  pk.cols.assign(64, Col(1, 4, 8));
  for (int i = 64; i >= 1; --i) pk.keySeq.push_back(static_cast<int16_t>(i));
  ASSERT_EQ(pk.Run(false), MDS_RET_OK);
  EXPECT_EQ(pk.req.segments, 64);
  EXPECT_EQ(pk.req.keyLen, 512);
  EXPECT_EQ(pk.cols[0].keyPos, 64);

  Check idx;
  idx.cols.assign(16, Col(3, 21, 17, 0, 33));  // 3 elements and 20 bytes each
  for (int i = 1; i <= 16; ++i) idx.keySeq.push_back(static_cast<int16_t>(i));
  // Index 16 and 16 columns, both at their limits: 16 times 3 gives 48 segments, and 16 times 20
  // gives 320 bytes.
  ASSERT_EQ(idx.Run(true, 16), MDS_RET_OK);
  EXPECT_EQ(idx.req.segments, 48);
  EXPECT_EQ(idx.req.keyLen, 320);
}

// A stored definition brings its own finder; the check reads and marks
// through it.
struct StoredColumn {
  int16_t seqNo;
  uint32_t options;
  uint8_t keyPos;
  // Two bytes of index bits cover indexes 1..16.
  uint8_t idxBits[2];
  int32_t valueLen;
  uint8_t cat, adt;
};

// Searches linearly by seqNo and hands out pointers into the vector element, so the check's marks
// land in the stored records. An unknown number returns false, which the check reports as a
// sequence failure.
bool FindStored(void* table, int32_t seqNo, MDS_KEY_COLUMN* out) {
  auto& cols = *static_cast<std::vector<StoredColumn>*>(table);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    StoredColumn& c = cols[i];
    if (c.seqNo != seqNo) continue;
    *out = MDS_KEY_COLUMN{&c.options, &c.keyPos, c.idxBits, c.valueLen, 0,
                          0,          c.cat,     c.adt,     static_cast<uint16_t>(i)};
    return true;
  }
  return false;
}

TEST(KeyColCheck, StoredDefinitionThroughItsFinder) {
  // Column 20 is nullable, with category 10 and ADT 121 (two segments) and a stored length of 40;
  // column 10 has ADT 3 and 4 bytes.
  std::vector<StoredColumn> cols = {{10, 0, 0, {0, 0}, 4, 1, 3},
                                    {20, kNull, 0, {0, 0}, 40, 10, 121}};
  const int16_t keySeq[] = {20, 10};
  MDS_KEYCOL_CHECK req{};
  req.keySeq = keySeq;
  req.cntKey = 2;
  // Index 3 is bit 0x20 of byte 0, set on both listed columns.
  req.aId = 3;
  req.stored = {&cols, &FindStored};
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  ASSERT_EQ(Mds_KeyColCheck(nullptr, &req, &fb, MDS_KEYCHK_INDEX), MDS_RET_OK);
  // Two segments for ADT 121 plus one for ADT 3.
  EXPECT_EQ(req.segments, 3);
  EXPECT_EQ(req.keyLen, 48);  // 40 + 1 + 4 = 45: the stored length is not doubled again
  EXPECT_EQ(cols[0].idxBits[0], 0x20);
  EXPECT_EQ(cols[1].idxBits[0], 0x20);

  // With no finder the request is refused before the loop.
  req.stored.find = nullptr;
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &req, &fb, MDS_KEYCHK_INDEX), MDS_RET_IVL_REF);
  // A null feedback is refused when the feedback is entered, before the request is looked at, and
  // with its own code.
  EXPECT_EQ(Mds_KeyColCheck(nullptr, &req, nullptr, MDS_KEYCHK_INDEX), MDS_RET_IVL_EHR);
  // A null request with flags 0 fails the request check as an invalid reference.
  EXPECT_EQ(Mds_KeyColCheck(nullptr, nullptr, &fb, 0), MDS_RET_IVL_REF);
}

}  // namespace
