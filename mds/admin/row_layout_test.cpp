/*
 * Drives Mds_RowSizeCheck over hand-built columns and checks every word it writes back: offsets in
 * both row forms, null bits and masks, class options, row lengths, groups, flags, counts and the
 * failures at the row limit. Layout holds a column vector and a request. Run rebuilds the request
 * and the feedback before each call, so one Layout can run several times, and Expect compares each
 * column with a Want row. Most tests are traced by hand, and the bare figures in their comments
 * are totals before rounding to 8.
 */
#include "mds/admin/row_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mds/directory/tbl_flags.h"
#include "mds/registry/ndt_catalogues.h"
#include "mds/registry/ndt_lookup.h"
#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace {

using spi::testing::FailureLine;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kTwo = MDS_COLOPT_DOUBLED;

// Col(category, ADT, length, options, precision, scale)
const auto Col = [](auto... args) { return mds::testing::TypedColumn(args...); };

// The layout one column should get.
struct Want {
  int16_t offRel, offArp, lenRow;
  int16_t nullBit;
  uint8_t mapByte, mapBit;
  uint32_t cls;     // the class option
  bool padded;
};

struct Layout {
  std::vector<MDS_INP_TCOL> cols;
  MDS_ROW_LAYOUT req{};
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();

  // The columns pointer is taken from cols.data() on every run, so cols may be reassigned or
  // resized between runs.
  int32_t Run(uint32_t flags = 0, int32_t nullVecLen = 0, int32_t prefixLen = 0,
              uint32_t pageSize = 0) {
    req = MDS_ROW_LAYOUT{};
    req.columns = cols.data();
    req.cntCol = static_cast<int32_t>(cols.size());
    req.tblFlags = flags;
    req.nullVecLen = nullVecLen;
    req.prefixLen = prefixLen;
    req.pageSize = pageSize;
    fb = spi::testing::StaleFeedback();
    return Mds_RowSizeCheck(nullptr, &req, &fb);
  }

  // Only the four class bits and the padded bit of options are compared, so input bits such as
  // nullable or varying don't disturb the check.
  void Expect(const std::vector<Want>& want) {
    ASSERT_EQ(want.size(), cols.size());
    constexpr uint32_t kClasses =
        MDS_COLOPT_PLAIN | MDS_COLOPT_FIXED | MDS_COLOPT_VARY_SLOT | MDS_COLOPT_LOB_SLOT;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const MDS_INP_TCOL& c = cols[i];
      const Want& w = want[i];
      SCOPED_TRACE("column " + std::to_string(i + 1));
      EXPECT_EQ(c.offRel, w.offRel);
      EXPECT_EQ(c.offArp, w.offArp);
      EXPECT_EQ(c.lenRow, w.lenRow);
      EXPECT_EQ(c.nullRelId, w.nullBit);
      EXPECT_EQ(c.mapByte, w.mapByte);
      EXPECT_EQ(c.mapBit, w.mapBit);
      EXPECT_EQ(c.options & kClasses, w.cls);
      EXPECT_EQ((c.options & MDS_COLOPT_PADDED) != 0, w.padded);
    }
  }
};

// One-letter class options for the Want rows.
constexpr uint32_t P = MDS_COLOPT_PLAIN;
constexpr uint32_t F = MDS_COLOPT_FIXED;
constexpr uint32_t V = MDS_COLOPT_VARY_SLOT;
constexpr uint32_t L = MDS_COLOPT_LOB_SLOT;

// No null vector: offsets by alignment alone, extra bytes behind varying
// and ADT 112 values, padding breaking runs.
TEST(RowLayout, MixWithoutNullVector) {
  Layout t;
  t.cols = {
      Col(1, 2, 2),                    // SMALLINT
      Col(8, 111, 3),                  // CHAR(3)
      Col(1, 3, 4),                    // INTEGER: padded 5 -> 8
      Col(1, 4, 8),                    // BIGINT: padded 12 -> 16
      Col(12, 131, 10, kVary),         // VARCHAR(10): 10 + 2 extra
      Col(14, 141, 5, kVary | kTwo),   // NVARCHAR(5): 10 bytes + 2 extra
      Col(15, 150, 1 << 30, kLob),     // BLOB
      Col(8, 112, 5),                  // fixed with 1 extra byte
      Col(1, 1, 1),                    // TINYINT
      Col(2, 12, 8),                   // IEEE DOUBLE: padded 59 -> 64
  };
  ASSERT_EQ(t.Run(), MDS_RET_OK) << t.fb.MdsTxt;
  // INTEGER at 5 rounds to 8 and BIGINT at 12 rounds to 16, both padded and so fixed. The BLOB
  // takes 4 image bytes but 80 stored bytes, so the stored offset jumps from 25 to 105. The ADT
  // 112 column ends at 52 + 5 + 1 = 58.
  t.Expect({
      {0, 0, 2, 0, 0, 0, P, false},
      {2, 2, 3, 0, 0, 0, P, false},
      {8, 5, 4, 0, 0, 0, F, true},
      {16, 9, 8, 0, 0, 0, F, true},
      {24, 17, 10, 0, 0, 0, V, false},
      {36, 21, 10, 0, 0, 0, V, false},
      {48, 25, 4, 0, 0, 0, L, false},
      {52, 105, 5, 0, 0, 0, F, false},
      {58, 110, 1, 0, 0, 0, P, false},
      {64, 111, 8, 0, 0, 0, F, true},
  });
  EXPECT_EQ(t.req.extRowLen, 72);
  EXPECT_EQ(t.req.intFixedLen, 119);
  EXPECT_EQ(t.req.intRowLen, 144);  // 139: two varying values at their longest
  // The plain runs {1,2} and {9} make two groups, and the seven other columns make one each: 2 + 7
  // = 9.
  EXPECT_EQ(t.req.groups, 9);
  EXPECT_EQ(t.req.tblFlags, MDS_TBLFLG_VARYING | MDS_TBLFLG_PADDED | MDS_TBLFLG_LOB);
  EXPECT_EQ(t.req.cntVaryCol, 2);
  EXPECT_EQ(t.req.cntLobCol, 1);
  EXPECT_EQ(t.req.cntLobEds, 0);
  EXPECT_EQ(t.fb.RCode, 0);
  EXPECT_STREQ(t.fb.MdsTxt, "");
}

// Every column has a null bit: nullable columns break runs, the others
// stay plain; bits run on into the second byte.
TEST(RowLayout, MixWithBitForEveryColumn) {
  Layout t;
  t.cols = {
      Col(1, 3, 4, MDS_COLOPT_IDENTITY),           // INTEGER, serial
      Col(1, 3, 4, kNull),                         // INTEGER NULL
      Col(1, 2, 2, MDS_COLOPT_VIRTUAL),            // SMALLINT
      Col(12, 131, 100, kVary | kNull),            // VARCHAR(100) NULL
      Col(15, 146, 1 << 20, kLob | kNull | MDS_COLOPT_LOB_OUTSIDE),  // CLOB NULL
      Col(5, 66, 6),                               // DATE
      Col(10, 121, 4, kTwo),                       // NCHAR(4): 8 bytes
      Col(5, 58, 13, kNull),                       // TIMESTAMP WITH TIME ZONE NULL
      Col(4, 51, 1),                               // BOOLEAN: bit 8
      Col(2, 11, 4),                               // IEEE FLOAT: bit 9
  };
  // With an 8-byte null vector and an 8-byte prefix, both row forms start at 8, and every column
  // takes the next bit whether nullable or not.
  ASSERT_EQ(t.Run(MDS_TBLFLG_NULL_VECTOR, 8, 8), MDS_RET_OK) << t.fb.MdsTxt;
  // The VARCHAR NULL is class V, not F, because varying is chosen after nullable. The ninth bit,
  // for BOOLEAN, moves to byte 1 with mask 0x80.
  t.Expect({
      {8, 8, 4, 0, 0, 0x80, P, false},
      {12, 12, 4, 1, 0, 0x40, F, false},
      {16, 16, 2, 2, 0, 0x20, P, false},
      {18, 18, 100, 3, 0, 0x10, V, false},
      {120, 22, 4, 4, 0, 0x08, L, false},
      {124, 102, 6, 5, 0, 0x04, P, false},
      {130, 108, 8, 6, 0, 0x02, P, false},
      {138, 116, 13, 7, 0, 0x01, F, false},
      {151, 129, 1, 8, 1, 0x80, P, false},
      {152, 130, 4, 9, 1, 0x40, P, false},
  });
  EXPECT_EQ(t.req.extRowLen, 160);  // 156
  EXPECT_EQ(t.req.intFixedLen, 134);
  EXPECT_EQ(t.req.intRowLen, 240);  // 234
  // Runs {1}, {3}, {6,7} and {9,10} plus the non-plain columns 2, 4, 5 and 8 give 4 + 4 = 8.
  EXPECT_EQ(t.req.groups, 8);
  // There is no PADDED flag: each value already lands on its alignment, e.g. FLOAT at 152.
  EXPECT_EQ(t.req.tblFlags, MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_IDENTITY | MDS_TBLFLG_VARYING |
                                MDS_TBLFLG_LOB);
  EXPECT_EQ(t.req.cntVaryCol, 1);
  EXPECT_EQ(t.req.cntLobCol, 1);
  EXPECT_EQ(t.req.cntLobEds, 1);
  EXPECT_EQ(t.req.cntVirtCol, 1);
}

// Only nullable columns have bits, in a secured row (8 more prefix bytes):
// the others have null number, byte and mask 0 and stay plain.
TEST(RowLayout, MixWithBitsForNullableColumnsOnly) {
  Layout t;
  t.cols = {
      Col(1, 3, 4),            // INTEGER
      Col(1, 2, 2, kNull),     // SMALLINT NULL: bit 0
      Col(8, 111, 3),          // CHAR(3)
      Col(3, 22, 5, kNull),    // ZONED DECIMAL NULL: bit 1
      Col(16, 161, 4),         // category 16
      Col(1, 2, 2),            // SMALLINT
  };
  const uint32_t flags = MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_NULLABLE_BITS | MDS_TBLFLG_SECURED;
  // The image starts after the 8-byte null vector and the stored row after the 16-byte prefix. The
  // flags passed in come back unchanged apart from the CAT16 the category-16 column adds.
  ASSERT_EQ(t.Run(flags, 8, 16), MDS_RET_OK) << t.fb.MdsTxt;
  t.Expect({
      {8, 16, 4, 0, 0, 0, P, false},
      {12, 20, 2, 0, 0, 0x80, F, false},
      {14, 22, 3, 0, 0, 0, P, false},
      {17, 25, 5, 1, 0, 0x40, F, false},
      {22, 30, 4, 0, 0, 0, P, false},
      {26, 34, 2, 0, 0, 0, P, false},
  });
  EXPECT_EQ(t.req.extRowLen, 32);  // 28
  EXPECT_EQ(t.req.intFixedLen, 36);
  EXPECT_EQ(t.req.intRowLen, 40);
  // Runs {1}, {3} and {5,6} plus the nullable columns 2 and 4 give 5.
  EXPECT_EQ(t.req.groups, 5);
  EXPECT_EQ(t.req.tblFlags, flags | MDS_TBLFLG_CAT16);
  EXPECT_EQ(t.req.cntEvdCol, 1);
  EXPECT_TRUE(t.cols[4].options & MDS_COLOPT_CAT16);
  EXPECT_FALSE(t.cols[3].options & MDS_COLOPT_CAT16);
}

TEST(RowLayout, RowGroupsCountRunsOfPlainColumns) {
  struct Case {
    const char* label;
    std::vector<uint32_t> options;  // per INTEGER column
    uint32_t flags;
    int32_t groups;
  };
  const uint32_t every = MDS_TBLFLG_NULL_VECTOR;
  const Case cases[] = {
      {"one plain column", {0}, 0, 1},
      {"one nullable column", {kNull}, every, 1},
      {"three plain, nullable, two plain", {0, 0, 0, kNull, 0, 0}, every, 3},
      {"nullable first and last", {kNull, 0, 0, kNull}, every, 3},
      {"two nullable in a row", {0, kNull, kNull, 0}, every, 4},
  };
  for (const Case& c : cases) {
    Layout t;
    for (uint32_t o : c.options) t.cols.push_back(Col(1, 3, 4, o));
    // A null vector and prefix of 8 bytes are given only when the case sets flags.
    ASSERT_EQ(t.Run(c.flags, c.flags ? 8 : 0, c.flags ? 8 : 0), MDS_RET_OK) << c.label;
    EXPECT_EQ(t.req.groups, c.groups) << c.label;
  }
}

// A LOB column: 4 bytes in the row image, 80 in the stored row. A varying
// column of 100 bytes: a 4-byte slot, 104 bytes of the longest stored row.
TEST(RowLayout, LobAndVaryingSlots) {
  Layout t;
  t.cols = {Col(15, 150, 1 << 30, kLob), Col(12, 131, 100, kVary)};
  ASSERT_EQ(t.Run(), MDS_RET_OK);
  EXPECT_EQ(t.cols[0].lenRow, 4);
  EXPECT_EQ(t.cols[1].offRel, 4);
  EXPECT_EQ(t.cols[1].offArp, 80);
  EXPECT_EQ(t.req.intFixedLen, 84);
  EXPECT_EQ(t.req.intRowLen, 184);  // 80 + 104
  EXPECT_EQ(t.req.extRowLen, 112);  // 4 + 100 + 2 = 106
}

TEST(RowLayout, RowLimits) {
  struct Case {
    const char* label;
    std::vector<MDS_INP_TCOL> cols;
    int32_t prefix;
    int32_t rc;
    const char* detail;
  };
  // 408 slots take 32640 stored bytes, and the 409th reaches 32720. The image holds only 409 * 4 =
  // 1636 bytes, so the stored row is what fails.
  std::vector<MDS_INP_TCOL> lobs(409, Col(15, 150, 1 << 30, kLob));
  const Case cases[] = {
      {"external row of 32704", {Col(8, 111, 32704)}, 0, MDS_RET_OK, ""},
      {"external row of 32705", {Col(8, 111, 32705)}, 0, MDS_RET_ADMTBLMAXROW,
       "tcol[1] Erow=32705"},
      {"second column crosses", {Col(1, 3, 4), Col(8, 111, 32701)}, 0, MDS_RET_ADMTBLMAXROW,
       "tcol[2] Erow=32705"},
      {"extra bytes count", {Col(8, 112, 32703)}, 0, MDS_RET_OK, ""},
      {"extra bytes cross", {Col(8, 112, 32704)}, 0, MDS_RET_ADMTBLMAXROW,
       "tcol[1] Erow=32705"},
      {"varying slot crosses inside", {Col(12, 131, 32701, kVary)}, 0, MDS_RET_ADMTBLMAXROW,
       "tcol[1] Irow=32705"},
      {"secured prefix crosses inside", {Col(8, 111, 32697)}, 8, MDS_RET_ADMTBLMAXROW,
       "tcol[1] Irow=32705"},
      {"409 LOB slots", lobs, 0, MDS_RET_ADMTBLMAXROW, "tcol[409] Irow=32720"},
      {"a negative length is too long", {Col(8, 111, -1)}, 0, MDS_RET_ADMTBLMAXROW,
       "tcol[1] Erow=4294967295"},
  };
  for (const Case& c : cases) {
    Layout t;
    t.cols = c.cols;
    EXPECT_EQ(t.Run(0, 0, c.prefix), c.rc) << c.label;
    EXPECT_EQ(t.fb.RCode, c.rc) << c.label;
    EXPECT_EQ(t.fb.MdsTxt, c.rc == MDS_RET_OK ? "" : FailureLine(c.rc, c.detail)) << c.label;
  }
  // A row exactly at the limit is already a multiple of 8, so both lengths stay at 32704.
  Layout full;
  full.cols = {Col(8, 111, 32704)};
  ASSERT_EQ(full.Run(), MDS_RET_OK);
  EXPECT_EQ(full.req.extRowLen, 32704);
  EXPECT_EQ(full.req.intRowLen, 32704);
  EXPECT_EQ(full.req.pageSize, 65536u);
}

TEST(RowLayout, PageSizeFollowsTheRow) {
  Layout t;
  t.cols = {Col(8, 111, 200)};
  ASSERT_EQ(t.Run(0, 0, 0, 4096), MDS_RET_OK);
  EXPECT_EQ(t.req.intRowLen, 200);
  EXPECT_EQ(t.req.pageSize, 8192u);
  ASSERT_EQ(t.Run(0, 0, 0, 0), MDS_RET_OK);
  EXPECT_EQ(t.req.pageSize, 8192u);
  ASSERT_EQ(t.Run(0, 0, 0, 16384), MDS_RET_OK);
  EXPECT_EQ(t.req.pageSize, 16384u);
}

// Layout-only mode and the create lay out the same input one after the
// other: the second run gives the same words. A caller that changes a
// column between the runs gets the new class alone.
TEST(RowLayout, SecondRunGivesTheSameLayout) {
  Layout t;
  t.cols = {Col(1, 3, 4), Col(1, 3, 4, kNull), Col(12, 131, 10, kVary), Col(16, 166, 4)};
  ASSERT_EQ(t.Run(MDS_TBLFLG_NULL_VECTOR, 8, 8), MDS_RET_OK);
  // Column 1 is plain, then columns 2 (nullable), 3 (varying) and 4 (a new run): 4 groups.
  EXPECT_EQ(t.req.groups, 4);
  const std::vector<MDS_INP_TCOL> first = t.cols;
  const MDS_ROW_LAYOUT firstReq = t.req;
  ASSERT_EQ(t.Run(MDS_TBLFLG_NULL_VECTOR, 8, 8), MDS_RET_OK);
  // The layout clears its own option bits before setting them, so the second run cannot keep a
  // stale class or padded bit.
  ASSERT_EQ(std::memcmp(first.data(), t.cols.data(), first.size() * sizeof(MDS_INP_TCOL)), 0);
  EXPECT_EQ(std::memcmp(&firstReq, &t.req, sizeof t.req), 0);

  // Without nullable, column 2 joins column 1's run, so only 3 groups remain.
  t.cols[1].options &= ~kNull;
  ASSERT_EQ(t.Run(MDS_TBLFLG_NULL_VECTOR, 8, 8), MDS_RET_OK);
  EXPECT_EQ(t.cols[1].options & (P | F | V | L), P);
  EXPECT_EQ(t.req.groups, 3);
}

// Fixed types with extra bytes behind the value break runs; their
// counterparts without stay plain.
TEST(RowLayout, ExtraBytesMakeAColumnFixed) {
  struct Case {
    uint8_t cat, adt;
    uint32_t cls;
    int16_t next;  // offset of a following byte-aligned column
  };
  // The following CHAR(1) starts at 4 plus the extra bytes: 1 for ADT 112 and 117, 2 for 122.
  const Case cases[] = {{8, 111, P, 4}, {8, 112, F, 5},  {9, 116, P, 4},
                        {9, 117, F, 5}, {10, 121, P, 4}, {10, 122, F, 6}};
  for (const Case& c : cases) {
    Layout t;
    t.cols = {Col(c.cat, c.adt, 4), Col(8, 111, 1)};
    ASSERT_EQ(t.Run(), MDS_RET_OK);
    EXPECT_EQ(t.cols[0].options & (P | F | V | L), c.cls) << int{c.adt};
    EXPECT_EQ(t.cols[1].offRel, c.next) << int{c.adt};
    EXPECT_EQ(t.cols[1].offArp, 4) << int{c.adt};  // the stored row has no extra bytes
  }
}

TEST(RowLayout, RefusesWhatCannotBeLaidOut) {
  Layout t;
  t.cols = {Col(1, 3, 4, kNull)};
  // With no feedback record the call fails with MDS_RET_IVL_EHR before the request is read.
  EXPECT_EQ(Mds_RowSizeCheck(nullptr, &t.req, nullptr), MDS_RET_IVL_EHR);

  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_RowSizeCheck(nullptr, nullptr, &fb), MDS_RET_IVL_REF);
  EXPECT_EQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_ROW_LAYOUT"));

  Layout none;
  // No columns, so cntCol is 0 and the column check refuses it.
  EXPECT_EQ(none.Run(), MDS_RET_IVL_REF);
  EXPECT_EQ(none.fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_INP_TCOL"));

  // A null vector without room for the bits it must hold.
  EXPECT_EQ(t.Run(MDS_TBLFLG_NULL_VECTOR, 0, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(t.fb.MdsTxt, FailureLine(MDS_RET_IVL_REF, "nullVecLen=0"));
  Layout wide;
  // Sixty-five columns need 65 bits when every column has one, but 8 bytes hold 64. Only nullable
  // bits need 1 bit, and 16 bytes hold 128.
  wide.cols.assign(65, Col(1, 3, 4));
  wide.cols[0].options = kNull;
  EXPECT_EQ(wide.Run(MDS_TBLFLG_NULL_VECTOR, 8, 8), MDS_RET_IVL_REF);
  EXPECT_EQ(wide.Run(MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_NULLABLE_BITS, 8, 8), MDS_RET_OK);
  EXPECT_EQ(wide.Run(MDS_TBLFLG_NULL_VECTOR, 16, 16), MDS_RET_OK);
  // Column 65 takes bit 64: byte 64 >> 3 = 8, mask 0x80 >> 0.
  EXPECT_EQ(wide.cols[64].mapByte, 8);
  EXPECT_EQ(wide.cols[64].mapBit, 0x80);
}

// The kind flags of the catalogue's types lead to their classes.
TEST(RowLayout, CatalogueTypesThroughTheLookup) {
  struct Type {
    const char* name;
    int32_t len;
  };
  const Type types[] = {{"INTEGER", 0}, {"VARCHAR", 10}, {"BLOB", 1000}, {"NCHAR", 3},
                        {"NVARCHAR", 4}, {"BIGINT", 0}};
  std::vector<MDS_INP_TCOL> cols;
  for (const Type& type : types) {
    MDS_INP_TCOL col{};
    col.seqNo = static_cast<int16_t>(cols.size() + 1);
    col.lenValue = type.len;
    col.nameLen = 1;
    col.name[0] = 'C';
    std::memset(col.dataType, ' ', sizeof col.dataType);
    std::memcpy(col.dataType, type.name, std::strlen(type.name));
    cols.push_back(col);
  }
  MDS_NDT_LOOKUP lookup{};
  lookup.columns = cols.data();
  lookup.cntCol = static_cast<int32_t>(cols.size());
  lookup.catalogue = &mds::kNdtMds;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // The lookup fills each column's type fields from the catalogue, and the layout below reads
  // them.
  ASSERT_EQ(Mds_NdtLookup(nullptr, &lookup, &fb), MDS_RET_OK) << fb.MdsTxt;

  Layout t;
  t.cols = cols;
  ASSERT_EQ(t.Run(), MDS_RET_OK) << t.fb.MdsTxt;
  // The stored fixed part is 4 + 4 + 80 + 6 + 4 + 8 = 106 bytes.
  t.Expect({
      {0, 0, 4, 0, 0, 0, P, false},
      {4, 4, 10, 0, 0, 0, V, false},    // 10 + 2
      {16, 8, 4, 0, 0, 0, L, false},    // 14 -> 16
      {20, 88, 6, 0, 0, 0, P, false},   // NCHAR(3): 6 bytes
      {26, 94, 8, 0, 0, 0, V, false},   // NVARCHAR(4): 8 + 2
      {40, 98, 8, 0, 0, 0, F, true},    // 36 -> 40
  });
  EXPECT_EQ(t.req.extRowLen, 48);
  EXPECT_EQ(t.req.intRowLen, 128);  // 106 + 10 + 8, rounded
}

}  // namespace
