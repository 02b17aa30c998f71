/*
 * Tests the parameter-row shape helpers against fixed tables: which category and ADT pairs get an
 * encoding word list and what it holds, which definitions DefinitionRefusal turns down, the
 * longest element length, and the size of the local room.
 */
#include "jmr/parameter_row_shape.h"

#include <gtest/gtest.h>

#include <vector>

namespace jmr {
namespace {

// Only the first count entries of the values array are meaningful, so the helper compares just
// those.
std::vector<int32_t> Values(const EncDtg& e) {
  return std::vector<int32_t>(e.values.begin(), e.values.begin() + e.count);
}

TEST(ParameterRowShape, EncDtgOfDateTimeAndIntervalElementsOnly) {
  // Built from the same 5 and 3 the calls pass, with 5 in the high 16 bits and 3 in the low,
  // giving 327683; the category 6 cases expect it as their last word.
  const int32_t packed = 5 << 16 | 3;
  struct Case {
    uint8_t category, adt;
    std::vector<int32_t> expected;
  } cases[] = {
      {5, 56, {0}},  // four for a row-table column
      {5, 64, {0}}, {5, 66, {0}}, {5, 67, {0}}, {5, 69, {0}}, {5, 70, {0}},
      {5, 58, {0, 0, 0, 0}}, {5, 68, {0, 0, 0, 0}},
      {6, 86, {0, 0, packed}}, {6, 90, {0, 0, packed}},
      {6, 87, {0, 0, 0, 0, 0, packed}}, {6, 91, {0, 0, 0, 0, 0, packed}},
      {15, 146, {}}, {15, 150, {}},  // no LOB element gets one
      {1, 3, {}}, {3, 21, {}}, {12, 131, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Values(ElementEncDtgOf(c.category, c.adt, 5, 3)), c.expected)
        << "category " << int{c.category} << " ADT " << int{c.adt};
  }
  // EncDtgOf with a final -1 gives four words for a pair that gets only one as an element, as the
  // first case's comment says.
  EXPECT_EQ(Values(EncDtgOf(5, 56, 5, 3, -1)).size(), 4u);
}

// Starts from a definition carrying the parameter format id, so each case below changes one field
// of an accepted definition.
MDS_RRS_PARM Definition(uint16_t count, MDS_RRS_COL* elements, uint32_t length, uint8_t* buffer) {
  MDS_RRS_PARM d{};
  d.FMTID = MDS_RRS_PARM_FMTID;
  d.peleCnt = count;
  d.peleSet = elements;
  d.bufLen = length;
  d.pBuf = buffer;
  return d;
}

TEST(ParameterRowShape, DefinitionsThatCannotBeBuiltAreRefused) {
  MDS_RRS_COL element{};
  uint8_t buffer[8] = {};
  const MDS_RRS_PARM good = Definition(1, &element, 8, buffer);
  struct Case {
    const char* what;
    MDS_RRS_PARM d;
    bool refused;
  } cases[] = {
      {"as made", good, false},
      {"empty", Definition(0, nullptr, 0, nullptr), false},
      {"foreign id word", [&] { auto d = good; d.FMTID = MDS_RRS_TBL_GEN_FMTID; return d; }(), true},
      {"1,024 elements", [&] { auto d = good; d.peleCnt = 1024; return d; }(), false},
      {"1,025 elements", [&] { auto d = good; d.peleCnt = 1025; return d; }(), true},
      {"no element array", [&] { auto d = good; d.peleSet = nullptr; return d; }(), true},
      {"no buffer", [&] { auto d = good; d.pBuf = nullptr; return d; }(), true},
      {"no buffer, length 0", [&] { auto d = good; d.pBuf = nullptr; d.bufLen = 0; return d; }(),
       false},
  };
  for (const Case& c : cases) {
    // Only whether a refusal text comes back is checked, not which text it is.
    EXPECT_EQ(DefinitionRefusal(&c.d) != nullptr, c.refused) << c.what;
  }
  // A null definition is refused as well.
  EXPECT_NE(DefinitionRefusal(nullptr), nullptr);
}

TEST(ParameterRowShape, TheLongestElementSizesTheWorkAreas) {
  MDS_RRS_COL elements[3] = {};
  elements[0].valLen = 10;
  elements[1].valLen = 9000;
  elements[2].valLen = 200;
  // The largest valLen wins whatever its position, and an empty definition gives 0.
  EXPECT_EQ(LongestElementBytes(Definition(3, elements, 0, nullptr)), 9000);
  EXPECT_EQ(LongestElementBytes(Definition(0, nullptr, 0, nullptr)), 0);
}

TEST(ParameterRowShape, LocalRoomIsRoundedUpToSixteen) {
  // The room is never below 32, and the step sits exactly between 13 and 14: 13 still fits in 32,
  // while 14 already needs 48.
  EXPECT_EQ(ParameterRowLocalRoom(0), 32);
  EXPECT_EQ(ParameterRowLocalRoom(13), 32);
  EXPECT_EQ(ParameterRowLocalRoom(14), 48);
  EXPECT_EQ(ParameterRowLocalRoom(1024), 1056);
}

}  // namespace
}  // namespace jmr
