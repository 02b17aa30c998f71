// The two type maps, a row per ADT, with the refusals.
#include "nds/kz4cli/exchange_types.h"

#include <gtest/gtest.h>

#include <string>

namespace nds::kz4cli {
namespace {

// Builds a zeroed column and sets only the four fields the maps read, so every field not passed
// stays zero.
MDS_RRS_COL Column(uint8_t adt, uint16_t length, int16_t native = 0, int16_t precision = 0) {
  MDS_RRS_COL col{};
  col.mdsAdt = adt;
  col.valLen = length;
  col.ntvAdt = native;
  col.decP = precision;
  return col;
}

struct ParamCase {
  uint8_t adt;
  uint16_t length;
  int16_t native;
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  SQLULEN size;  // with a LOB length of 70,000
  const char* refusal;
};

TEST(Kz4ExchangeTypes, ParametersByAdt) {
  // Rows 121 and 141 expect half the length as size (20 gives 10). Rows 126, 131 and 136 expect
  // their native value back as the SQL type. The LOB rows expect 70,000 even though their length
  // is 4.
  const ParamCase cases[] = {
      {2, 2, 0, 5, 5, 2, nullptr},
      {3, 4, 0, 4, 4, 4, nullptr},
      {4, 8, 0, -25, -5, 8, nullptr},
      {11, 4, 0, 7, 7, 4, nullptr},
      {12, 8, 0, 8, 8, 8, nullptr},
      {22, 14, 0, 1, 3, 12, nullptr},  // precision 12
      {66, 6, 0, 9, 91, 6, nullptr},
      {67, 6, 0, 92, 92, 6, nullptr},
      {68, 16, 0, 93, 93, 16, nullptr},
      {106, 8, 0, -2, -2, 8, nullptr},
      {111, 10, 0, 1, 1, 10, nullptr},
      {116, 10, 0, 1, 1, 10, nullptr},
      {121, 20, 0, -350, -95, 10, nullptr},
      {141, 40, 0, -350, -95, 20, nullptr},
      {126, 30, -3, -2, -3, 30, nullptr},
      {131, 30, 12, 1, 12, 30, nullptr},
      {136, 30, -1, 1, -1, 30, nullptr},
      {146, 4, 0, 1, -99, 70000, nullptr},
      {147, 4, 0, 1, -99, 70000, nullptr},
      {148, 4, 0, -350, -350, 70000, nullptr},
      {150, 4, 0, -2, -98, 70000, nullptr},
      {152, 4, 0, -2, -370, 70000, nullptr},
      {149, 4, 0, 0, 0, 0, "NOSUPP"},
      {151, 4, 0, 0, 0, 0, "NOSUPP"},
      {1, 1, 0, 0, 0, 0, "UNKNOWN"},
      {29, 19, 0, 0, 0, 0, "UNKNOWN"},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.adt));
    // Every column gets precision 12 and every LOB a length of 70,000, so the DECIMAL row's size
    // of 12 can only come from decP, not from its length of 14.
    const ParamType type = ParamTypeOf(Column(c.adt, c.length, c.native, 12), 70000);
    // A null refusal is compared as an empty string, so both a missing refusal and an unexpected
    // one fail here; refused rows check nothing further.
    EXPECT_EQ(std::string(type.refusal == nullptr ? "" : type.refusal),
              c.refusal == nullptr ? "" : c.refusal);
    if (c.refusal != nullptr) continue;
    EXPECT_EQ(type.cType, c.cType);
    EXPECT_EQ(type.sqlType, c.sqlType);
    EXPECT_EQ(type.columnSize, c.size);
  }
}

struct ColumnCase {
  uint8_t adt;
  SQLSMALLINT cType;
  SQLLEN buffer;  // for a column of length 10
  bool bound;
  LobTypes lob;
  const char* refusal;
};

TEST(Kz4ExchangeTypes, ResultColumnsAndLobListTypesByAdt) {
  // LOB rows expect a buffer of 4 against the column length of 10, and XML expects 0. ADT 149,
  // refused as NOSUPP for parameters, is refused here as UNKNOWN.
  const ColumnCase cases[] = {
      {2, 5, 10, true, {}, nullptr},
      {3, 4, 10, true, {}, nullptr},
      {4, -25, 10, true, {}, nullptr},
      {11, 7, 10, true, {}, nullptr},
      {12, 8, 10, true, {}, nullptr},
      {22, 1, 10, true, {}, nullptr},
      {111, 1, 10, true, {}, nullptr},
      {116, 1, 10, true, {}, nullptr},
      {131, 1, 10, true, {}, nullptr},
      {136, 1, 10, true, {}, nullptr},
      {66, 9, 10, true, {}, nullptr},
      {67, 92, 10, true, {}, nullptr},
      {68, 93, 10, true, {}, nullptr},
      {106, -2, 10, true, {}, nullptr},
      {126, -2, 10, true, {}, nullptr},
      {121, -350, 10, true, {}, nullptr},
      {141, -350, 10, true, {}, nullptr},
      {146, 41, 4, true, {41, 41, 1}, nullptr},
      {147, 41, 4, true, {41, 41, 1}, nullptr},
      {148, -351, 4, true, {-351, -351, -350}, nullptr},
      {150, 31, 4, true, {31, 31, -2}, nullptr},
      {152, -2, 0, false, {-2, -370, -2}, nullptr},
      {149, 0, 0, false, {}, "UNKNOWN"},
      {1, 0, 0, false, {}, "UNKNOWN"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.adt));
    const ColumnType type = ColumnTypeOf(Column(c.adt, 10));
    EXPECT_EQ(std::string(type.refusal == nullptr ? "" : type.refusal),
              c.refusal == nullptr ? "" : c.refusal);
    if (c.refusal != nullptr) continue;
    EXPECT_EQ(type.cType, c.cType);
    EXPECT_EQ(type.bufferLength, c.buffer);
    EXPECT_EQ(type.bound, c.bound);
    // Non-LOB rows expect all three list types to be zero, which is what the map's empty braces
    // give.
    EXPECT_EQ(type.lobTypes.locatorCType, c.lob.locatorCType);
    EXPECT_EQ(type.lobTypes.locatorType, c.lob.locatorType);
    EXPECT_EQ(type.lobTypes.dataCType, c.lob.dataCType);
  }
}

}  // namespace
}  // namespace nds::kz4cli
