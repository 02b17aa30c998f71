/*
 * Marks four adjacent elements on a 1024-unit map, checks that Check accepts each exact element
 * and tells wrong lengths from non-starts, then frees one element and splits its span in two.
 */
#include "spi/element_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Fit = spi::ElementMap::Fit;

// Elements next to each other, some spanning several map words.
TEST(ElementMap, NamesExactlyOneLiveElement) {
  constexpr uint32_t kUnits = 1024;
  // BytesFor(1024) is 8 * ((2048 + 63) / 64) = 256 bytes, which is 32 zeroed words.
  std::vector<uint64_t> words(spi::ElementMap::BytesFor(kUnits) / sizeof(uint64_t));
  spi::ElementMap map(words.data());
  map.Mark(0, 1);
  map.Mark(1, 31);    // ends on a word boundary of the map
  // Bits 64 to 263: word 1 holds the start bit, word 4 the end bit 7, next to bit 8, the start of
  // unit 132.
  map.Mark(32, 100);  // spans four words
  map.Mark(132, 1);

  const struct {
    uint32_t unit, count;
    Fit want;
  } cases[] = {
      {0, 1, Fit::kElement},         {1, 31, Fit::kElement},      {32, 100, Fit::kElement},
      {132, 1, Fit::kElement},       {0, 2, Fit::kWrongLength},   {1, 30, Fit::kWrongLength},
      {32, 99, Fit::kWrongLength},   {32, 101, Fit::kWrongLength}, {1, 131, Fit::kWrongLength},
      {132, 2, Fit::kWrongLength},   {33, 1, Fit::kNotLive},      {100, 32, Fit::kNotLive},
      {133, 1, Fit::kNotLive},       {1023, 1, Fit::kNotLive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.Check(c.unit, c.count), c.want) << c.unit << "+" << c.count;
  }

  map.Unmark(32, 100);
  EXPECT_EQ(map.Check(32, 100), Fit::kNotLive);
  EXPECT_EQ(map.Check(1, 31), Fit::kElement);
  EXPECT_EQ(map.Check(132, 1), Fit::kElement);
  // Units 32..81 and 82..131 now fill the freed span, so a check of 100 units from unit 32 meets
  // the inner end and start bits.
  map.Mark(32, 50);
  map.Mark(82, 50);
  EXPECT_EQ(map.Check(32, 100), Fit::kWrongLength);
  EXPECT_EQ(map.Check(82, 50), Fit::kElement);
  map.Mark(1023, 1);
  EXPECT_EQ(map.Check(1023, 1), Fit::kElement);
}

}  // namespace
