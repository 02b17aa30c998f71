#include "mds/registry/adt_attributes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The attribute rows as the type system lists them: ADTs, category,
// alignment in bytes, extra bytes.
struct Row {
  std::vector<int> adts;
  int category;
  int alignBytes;
  int extra;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {{1}, 1, 1, 0},          {{2}, 1, 2, 0},          {{3}, 1, 4, 0},
      {{4}, 1, 8, 0},          {{11, 13}, 2, 4, 0},     {{12, 14}, 2, 8, 0},
      {{21, 22, 24, 25, 26, 29, 35}, 3, 1, 0},           {{23, 32, 33, 34}, 3, 2, 0},
      {{27, 28, 30, 31}, 3, 4, 0},                       {{51}, 4, 1, 0},
      {{56, 57, 58, 59}, 5, 1, 0},                       {{60, 62, 69, 70}, 5, 4, 0},
      {{61, 63, 64, 65, 66, 67, 68}, 5, 2, 0},           {{86, 87}, 6, 1, 0},
      {{88, 89}, 6, 2, 0},     {{90, 91}, 6, 4, 0},     {{106}, 7, 1, 0},
      {{111}, 8, 1, 0},        {{112}, 8, 1, 1},        {{116}, 9, 1, 0},
      {{117}, 9, 1, 1},        {{121}, 10, 2, 0},       {{122}, 10, 2, 2},
      {{126}, 11, 2, 2},       {{131}, 12, 2, 2},       {{132}, 12, 2, 3},
      {{136}, 13, 2, 2},       {{137}, 13, 2, 3},       {{141}, 14, 2, 2},
      {{142}, 14, 2, 4},       {{146, 147, 148, 149, 150, 151, 152, 153}, 15, 4, 0},
      {{161}, 16, 1, 0},       {{166, 167, 168, 169, 170}, 16, 4, 0},
      {{220, 221, 222, 223, 224, 227, 228}, 28, 2, 0},   {{225, 226}, 28, 4, 0},
  };
  return rows;
}

int AlignBytes(mds::AdtAlignClass c) {
  switch (c) {
    case mds::kAlignNone: return 0;
    case mds::kAlign1: return 1;
    case mds::kAlign2: return 2;
    case mds::kAlign4: return 4;
    case mds::kAlign8: return 8;
  }
  return -1;
}

TEST(AdtAttributes, EveryAdtReadsItsRowOrUnassigned) {
  std::vector<const Row*> byAdt(256, nullptr);
  for (const Row& row : Rows()) {
    for (int adt : row.adts) {
      ASSERT_EQ(byAdt[adt], nullptr) << "ADT " << adt << " listed twice";
      byAdt[adt] = &row;
    }
  }
  for (int adt = 0; adt < 256; ++adt) {
    const auto a = static_cast<uint8_t>(adt);
    const Row* row = byAdt[adt];
    const int category = row ? row->category : 30;
    const int align = row ? row->alignBytes : 0;
    const int extra = row ? row->extra : 0;
    EXPECT_EQ(mds::AdtCategory(a), category) << "ADT " << adt;
    EXPECT_EQ(AlignBytes(mds::AdtAlignment(a)), align) << "ADT " << adt;
    EXPECT_EQ(mds::AdtExtraBytes(a), extra) << "ADT " << adt;
    // The packed word: category << 16 | extra << 8 | class.
    EXPECT_EQ(mds::kAdtAttributes[adt],
              static_cast<uint32_t>(category << 16 | extra << 8 | mds::AdtAlignment(a)));
  }
}

TEST(AdtAttributes, AlignmentMovesOffsetsUpOnly) {
  struct Case {
    int32_t offset;
    uint8_t adt;
    int32_t want;
  };
  const Case cases[] = {
      {5, 1, 5},    {5, 0, 5},     {5, 111, 5},  // byte and no alignment stay
      {5, 2, 6},    {6, 2, 6},                   // two bytes
      {5, 3, 8},    {8, 3, 8},    {9, 150, 12},  // four bytes
      {9, 4, 16},   {16, 12, 16}, {1, 14, 8},    // eight bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(mds::AlignForAdt(c.offset, c.adt), c.want) << c.offset << " adt " << int{c.adt};
}

}  // namespace
