#include "nds/sybase/exchange_types.h"

#include <span>

#include "spi/ds_records.h"

namespace nds::sybase {
namespace {

constexpr const char* kUnknown = "UNKNOWN";

struct Row {
  uint8_t adt;
  CS_INT datatype;
  CS_INT parameterFormat;
  CS_INT columnFormat;
  bool lob;
};

constexpr Row kRows[] = {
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

// The unsigned 2- and 4-byte integers (USMALLINT, UINT) carry their whole
// range only as the client's unsigned types; TINYINT is unsigned in the
// main table already.
constexpr Row kUnsignedRows[] = {
    {2, CS_USMALLINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
    {3, CS_UINT_TYPE, CS_FMT_UNUSED, CS_FMT_UNUSED, false},
};

const Row* Find(std::span<const Row> rows, uint8_t adt) {
  for (const Row& row : rows) {
    if (row.adt == adt) return &row;
  }
  return nullptr;
}

CtType Lookup(const MDS_RRS_COL& col, bool parameter) {
  const bool isUnsigned = (col.options & MDS_NDT_SIGNED) == 0;
  const Row* row = isUnsigned ? Find(kUnsignedRows, col.mdsAdt) : nullptr;
  if (row == nullptr) row = Find(kRows, col.mdsAdt);
  if (row == nullptr) return {kUnknown, 0, 0, false};
  return {nullptr, row->datatype, parameter ? row->parameterFormat : row->columnFormat, row->lob};
}

}  // namespace

CtType ParameterTypeOf(const MDS_RRS_COL& col) { return Lookup(col, true); }
CtType ColumnTypeOf(const MDS_RRS_COL& col) { return Lookup(col, false); }

}  // namespace nds::sybase
