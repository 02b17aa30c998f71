// Where the Sybase back end keeps what Client-Library reads and writes for
// each column: a parameter's data pointer, length and indicator in the
// column's first work area, a result column's buffer, copied length and
// indicator in its second. Client-Library keeps their addresses from the
// bind to the last execution or fetch, and the column descriptors stay put
// as long as the row table lives. A transfer's shared row table binds the
// same columns as the query's results and the statement's parameters: the
// two areas keep them apart.
#pragma once

#include <cstddef>
#include <cstring>

#include "nds/standin/ct/cts.h"
#include "spi/row_table.h"

namespace nds::sybase {

// The work areas are aligned to 4 bytes only: the areas hold 32-bit and
// 16-bit fields, and a pointer as bytes.
struct ParameterArea {
  CS_INT length;
  CS_SMALLINT indicator;
  uint16_t spare;
  uint8_t data[sizeof(void*)];  // the value's address (DataOf, SetData)
};
static_assert(sizeof(ParameterArea) <= sizeof(MDS_RRS_COL::WorkArea1));
static_assert(offsetof(MDS_RRS_COL, WorkArea1) % alignof(ParameterArea) == 0);

struct ColumnArea {
  CS_INT copied;
  CS_SMALLINT indicator;
  uint16_t spare;
};
static_assert(sizeof(ColumnArea) <= sizeof(MDS_RRS_COL::WorkArea2));
static_assert(offsetof(MDS_RRS_COL, WorkArea2) % alignof(ColumnArea) == 0);

inline void* DataOf(const ParameterArea& area) {
  void* data;
  std::memcpy(&data, area.data, sizeof data);
  return data;
}
inline void SetData(ParameterArea& area, const void* data) {
  std::memcpy(area.data, &data, sizeof data);
}

inline ParameterArea* ParameterAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<ParameterArea*>(col.WorkArea1);
}
inline ColumnArea* ColumnAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<ColumnArea*>(col.WorkArea2);
}

// A column's value, past a varying column's 2-byte length.
inline uint8_t* ValueOf(const MDS_RRS_COL& col) {
  return col.value + ((col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
}

}  // namespace nds::sybase
