// The type map, one row per ADT: what a parameter and a result column are
// handed to Client-Library as, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "nds/sybase/exchange_types.h"
#include "spi/ds_records.h"
#include "spi/row_table.h"

namespace nds::sybase {
namespace {

struct MapCase {
  uint8_t adt;
  uint32_t options;  // the catalogue's kind flags the column carries
  CS_INT datatype;
  CS_INT parameterFormat;
  CS_INT columnFormat;
  bool lob;
};

constexpr uint32_t kSigned = MDS_NDT_SIGNED;

constexpr MapCase kMaps[] = {
    {1, 0, CS_TINYINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {2, kSigned, CS_SMALLINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {3, kSigned, CS_INT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    // USMALLINT and UINT: their whole ranges as the client's unsigned types.
    {2, 0, CS_USMALLINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {3, 0, CS_UINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {11, kSigned, CS_REAL_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {12, kSigned, CS_FLOAT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {26, kSigned, CS_DECIMAL_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {27, kSigned, CS_MONEY_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {28, kSigned, CS_MONEY4_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {51, 0, CS_BIT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {60, 0, CS_DATETIME_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {61, 0, CS_DATETIME4_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {69, 0, CS_DATE_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {70, 0, CS_TIME_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {106, 0, CS_BINARY_TYPE, CS_FMT_PADBLANK, CS_FMT_PADBLANK, false},
    {111, 0, CS_CHAR_TYPE, CS_FMT_PADNULL, CS_FMT_PADNULL, false},
    {121, 0, CS_UNICHAR_TYPE, CS_FMT_PADNULL, CS_FMT_PADNULL, false},
    {126, 0, CS_BINARY_TYPE, CS_FMT_PADBLANK, CS_FMT_PADBLANK, false},
    {131, 0, CS_CHAR_TYPE, CS_FMT_PADBLANK, CS_FMT_UNUSED, false},
    {141, 0, CS_UNICHAR_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {146, 0, CS_CHAR_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, true},
    {150, 0, CS_BINARY_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, true},
};

TEST(SybaseTypeMap, EachAdtIsExchangedAsItsRowSays) {
  for (const MapCase& m : kMaps) {
    SCOPED_TRACE(std::to_string(m.adt) + (m.options != 0 ? " signed" : ""));
    MDS_RRS_COL col{};
    col.mdsAdt = m.adt;
    col.options = m.options;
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
  // BIGINT and NTEXT among them, UBIGINT as BIGINT.
  for (const uint32_t options : {uint32_t{0}, kSigned}) {
    for (const uint8_t adt : {0, 4, 13, 25, 29, 56, 64, 112, 136, 147, 148, 153, 255}) {
      SCOPED_TRACE(std::to_string(adt) + (options != 0 ? " signed" : ""));
      MDS_RRS_COL col{};
      col.mdsAdt = adt;
      col.options = options;
      EXPECT_STREQ(ParameterTypeOf(col).refusal, "UNKNOWN");
      EXPECT_STREQ(ColumnTypeOf(col).refusal, "UNKNOWN");
    }
  }
}

}  // namespace
}  // namespace nds::sybase
