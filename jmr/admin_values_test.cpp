#include "jmr/admin_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace jmr {
namespace {

TEST(TableRefBytes, PacksCategoryHighAndTypeLow) {
  const TableRefNumbers n = TableRefBytes(7, 1, 6);
  EXPECT_EQ(nullptr, n.refused);
  EXPECT_EQ(0x16, n.dsCode);
  EXPECT_EQ(7, n.version);
  EXPECT_EQ(0xFF, TableRefBytes(255, 15, 15).dsCode);
  EXPECT_EQ(0, TableRefBytes(0, 0, 0).version);  // the store judges version 0
}

TEST(TableRefBytes, RefusesNumbersTheirFieldsCannotHold) {
  struct Case {
    int32_t version, category, type;
    const char* text;
  };
  constexpr Case kCases[] = {
      {300, 1, 1, kTrefVersionInvalid},  {256, 1, 1, kTrefVersionInvalid},
      {-1, 1, 1, kTrefVersionInvalid},   {1, 16, 1, kTrefDsCatInvalid},
      {1, -1, 1, kTrefDsCatInvalid},     {1, 1, 16, kTrefDsTypeInvalid},
      {1, 1, -1, kTrefDsTypeInvalid},
  };
  for (const Case& c : kCases) {
    EXPECT_STREQ(c.text, TableRefBytes(c.version, c.category, c.type).refused)
        << c.version << " " << c.category << " " << c.type;
  }
}

TEST(DataSourceVersion, HoldsOneByte) {
  EXPECT_EQ(0, DataSourceVersion(0));
  EXPECT_EQ(255, DataSourceVersion(255));
  EXPECT_FALSE(DataSourceVersion(256));
  EXPECT_FALSE(DataSourceVersion(300));
  EXPECT_FALSE(DataSourceVersion(-1));
}

TEST(DecodePackedTable, ReadsEveryField) {
  struct Case {
    int32_t packed;
    int16_t columns;
    uint32_t page;
    bool key;
    int16_t indexes;
    bool layoutOnly;
  };
  constexpr Case kCases[] = {
      {5, 5, 16384, false, 0, false},
      {5 | 5 << 11 | 1 << 15 | 1 << 16, 5, 20480, true, 1, false},
      {1 | 1 << 11, 1, 4096, false, 0, false},
      {1 | 8 << 11, 1, 32768, false, 0, false},
      {1 | 9 << 11, 1, 16384, false, 0, false},
      {1 | 15 << 11, 1, 16384, false, 0, false},
      {2047 | 31 << 16, 2047, 16384, false, 31, false},
      {3 | 1 << 24, 3, 16384, false, 0, true},
      // Bits 21-23 and 25-31 are not looked at.
      {static_cast<int32_t>(0xFEE00000u | 4), 4, 16384, false, 0, false},
  };
  for (const Case& c : kCases) {
    const PackedTable t = DecodePackedTable(c.packed);
    EXPECT_EQ(c.columns, t.columns) << std::hex << c.packed;
    EXPECT_EQ(c.page, t.pageSize) << std::hex << c.packed;
    EXPECT_EQ(c.key, t.withKey) << std::hex << c.packed;
    EXPECT_EQ(c.indexes, t.indexes) << std::hex << c.packed;
    EXPECT_EQ(c.layoutOnly, t.layoutOnly) << std::hex << c.packed;
  }
}

TEST(PartType, FromTheKindLetter) {
  EXPECT_EQ(1, PartType(0));
  EXPECT_EQ(1, PartType('r'));
  EXPECT_EQ(2, PartType('l'));
  EXPECT_EQ(3, PartType('k'));
  for (char c : std::string("0123456789abcdef")) EXPECT_EQ(4, PartType(c)) << c;
  EXPECT_EQ(0, PartType('g'));
  EXPECT_EQ(0, PartType('A'));
  EXPECT_EQ(0, PartType('/'));
}

TEST(CreateTimeText, UtcText) {
  char text[kCreateTimeTextSize];
  ASSERT_TRUE(CreateTimeText(0, text));
  EXPECT_STREQ("1970/01/01 00:00:00", text);
  ASSERT_TRUE(CreateTimeText(1700000000, text));
  EXPECT_STREQ("2023/11/14 22:13:20", text);
  ASSERT_TRUE(CreateTimeText(-1, text));
  EXPECT_STREQ("1969/12/31 23:59:59", text);
}

TEST(CreateTimeText, TimeBeyondTheCalendarIsNoText) {
  char text[kCreateTimeTextSize];
  EXPECT_FALSE(CreateTimeText(std::numeric_limits<int64_t>::max(), text));
  EXPECT_STREQ("", text);
}

}  // namespace
}  // namespace jmr
