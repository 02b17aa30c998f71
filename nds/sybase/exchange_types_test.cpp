// The type map, one row per ADT: what a parameter and a result column are
// handed to Client-Library as, and the refusals.
#include <gtest/gtest.h>

#include "nds/sybase/exchange_types.h"
#include "spi/row_table.h"

namespace nds::sybase {
namespace {

struct MapCase {
  uint8_t adt;
  CS_INT datatype;
  CS_INT parameterFormat;
  CS_INT columnFormat;
  bool lob;
};

constexpr MapCase kMaps[] = {
    {1, CS_TINYINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {2, CS_SMALLINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {3, CS_INT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {11, CS_REAL_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {12, CS_FLOAT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {26, CS_DECIMAL_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {27, CS_MONEY_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {28, CS_MONEY4_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {51, CS_BIT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {60, CS_DATETIME_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {61, CS_DATETIME4_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {69, CS_DATE_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {70, CS_TIME_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {106, CS_BINARY_TYPE, CS_FMT_PADBLANK, CS_FMT_PADBLANK, false},
    {111, CS_CHAR_TYPE, CS_FMT_PADNULL, CS_FMT_PADNULL, false},
    {121, CS_UNICHAR_TYPE, CS_FMT_PADNULL, CS_FMT_PADNULL, false},
    {126, CS_BINARY_TYPE, CS_FMT_PADBLANK, CS_FMT_PADBLANK, false},
    {131, CS_CHAR_TYPE, CS_FMT_PADBLANK, CS_FMT_UNUSED, false},
    {141, CS_UNICHAR_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {146, CS_CHAR_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, true},
    {150, CS_BINARY_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, true},
};

TEST(SybaseTypeMap, EachAdtIsExchangedAsItsRowSays) {
  for (const MapCase& m : kMaps) {
    SCOPED_TRACE(static_cast<int>(m.adt));
    MDS_RRS_COL col{};
    col.mdsAdt = m.adt;
    const CtType parameter = ParameterTypeOf(col);
    const CtType column = ColumnTypeOf(col);
    EXPECT_EQ(parameter.refusal, nullptr);
    EXPECT_EQ(column.refusal, nullptr);
    EXPECT_EQ(parameter.datatype, m.datatype);
    EXPECT_EQ(column.datatype, m.datatype);
    EXPECT_EQ(parameter.format, m.parameterFormat);
    EXPECT_EQ(column.format, m.columnFormat);
    EXPECT_EQ(parameter.lob, m.lob);
  }
}

TEST(SybaseTypeMap, TypesWithoutARowAreUnknown) {
  // BIGINT and NTEXT among them.
  for (const uint8_t adt : {0, 4, 13, 25, 29, 56, 64, 112, 136, 147, 148, 153, 255}) {
    SCOPED_TRACE(static_cast<int>(adt));
    MDS_RRS_COL col{};
    col.mdsAdt = adt;
    EXPECT_STREQ(ParameterTypeOf(col).refusal, "UNKNOWN");
    EXPECT_STREQ(ColumnTypeOf(col).refusal, "UNKNOWN");
  }
}

}  // namespace
}  // namespace nds::sybase
