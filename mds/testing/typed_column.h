// Test helper: a table-create column as the native type lookup leaves it
// (category, ADT, value length, options, precision and scale settled), for
// the tests of the row layout, the key checks and the key layout.
#pragma once

#include <cstdint>

#include "mds/registry/inp_tcol.h"

namespace mds::testing {

inline MDS_INP_TCOL TypedColumn(uint8_t cat, uint8_t adt, int32_t len, uint32_t options = 0,
                                int16_t p = 0, int16_t s = 0) {
  MDS_INP_TCOL col{};
  col.adtCat = cat;
  col.mdsAdt = adt;
  col.lenValue = len;
  col.options = options;
  col.decP = p;
  col.decS = s;
  return col;
}

}  // namespace mds::testing
