#include "jmr/row_table_shape.h"

#include <gtest/gtest.h>

#include <vector>

namespace jmr {
namespace {

std::vector<int32_t> Values(const EncDtg& e) {
  return std::vector<int32_t>(e.values.begin(), e.values.begin() + e.count);
}

TEST(RowTableShape, EncDtgByCategoryAndAdt) {
  const int32_t packed = 5 << 16 | 3;
  struct Case {
    uint8_t category, adt;
    std::vector<int32_t> expected;
  } cases[] = {
      {5, 64, {0}},           {5, 66, {0}},           {5, 67, {0}},       {5, 69, {0}},
      {5, 70, {0}},           {5, 68, {0, 0, 0, 0}},  {5, 58, {0, 0, 0, 0}},
      {6, 86, {0, 0, packed}}, {6, 88, {0, 0, packed}}, {6, 90, {0, 0, packed}},
      {6, 87, {0, 0, 0, 0, 0, packed}}, {6, 89, {0, 0, 0, 0, 0, packed}},
      {6, 91, {0, 0, 0, 0, 0, packed}},
      {15, 146, {3}},         {15, 148, {3}},         {15, 150, {3}},     {15, 153, {0, 0, 0, 0}},
      {1, 3, {}},             {12, 131, {}},          {3, 21, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Values(EncDtgOf(c.category, c.adt, 5, 3, 2)), c.expected)
        << "category " << int{c.category} << " ADT " << int{c.adt};
  }
  // A negative scale keeps to the low half.
  EXPECT_EQ(EncDtgOf(6, 86, 2, -1, -1).values[2], int32_t{2 << 16 | 0xFFFF});
}

TEST(RowTableShape, LocalRoomIsRoundedUpToSixteen) {
  EXPECT_EQ(RowTableLocalRoom(0, 0), 32);
  EXPECT_EQ(RowTableLocalRoom(13, 0), 32);
  EXPECT_EQ(RowTableLocalRoom(14, 0), 48);
  EXPECT_EQ(RowTableLocalRoom(1024, 2), 1056);  // 19 + 1024 + 6 = 1049
  EXPECT_EQ(RowTableLocalRoom(1024, 0), 1056);
}

TEST(RowTableShape, LobBlocksFollowTheFixedPart) {
  EXPECT_EQ(RowTableBlockBytes(0), sizeof(JMR_RTBL_DSC));
  EXPECT_EQ(RowTableBlockBytes(3), sizeof(JMR_RTBL_DSC) + 3 * sizeof(JMR_LOB_DSC));
  EXPECT_EQ(sizeof(JMR_LOB_DSC) % alignof(JMR_LOB_DSC), 0u);
}

}  // namespace
}  // namespace jmr
