// Page sizes of a table's row data files.
//
// Table creation settles the caller's requested size first (before any
// directory work, so that a size Berkeley DB cannot use is refused at once
// instead of when the table set's files are made), and the row layout then
// raises it until a page holds enough rows.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

namespace mds::admin {

// The size table creation uses when the caller asks for none.
constexpr uint32_t kDefaultRequestedPageSize = 16384;

// The row layout's rule: a requested size of 4096, 8192, 16384 or 32768 (0
// reads as 4096) is a floor, raised until half a page less 8 bytes holds at
// least 13, 8, 4 or 2 rows of `rowLen` bytes, else 65536. Any other size is
// kept as given.
constexpr uint32_t RowPageSize(uint32_t requested, int32_t rowLen) {
  struct Step {
    uint32_t size;
    int32_t minRows;
  };
  constexpr Step kSteps[] = {{4096, 13}, {8192, 8}, {16384, 4}, {32768, 2}};
  if (requested == 0) requested = 4096;
  int first = 0;
  while (first < 4 && kSteps[first].size != requested) ++first;
  if (first == 4) return requested;
  for (int i = first; i < 4; ++i) {
    const int32_t budget = static_cast<int32_t>(kSteps[i].size / 2) - 8;
    if (rowLen <= 0) return kSteps[i].size;
    const int32_t rows = rowLen >= budget ? 0 : budget / rowLen;
    if (rows >= kSteps[i].minRows) return kSteps[i].size;
  }
  return 65536;
}

// The page size of a primary key's or an index's files for keys of
// `keyLen` bytes: the smallest of 4096, 8192 and 16384 whose half page less
// 8 bytes holds 511, 255 or 127 keys, else 32768.
constexpr uint32_t KeyPageSize(int32_t keyLen) {
  struct Step {
    uint32_t size;
    int32_t minKeys;
  };
  constexpr Step kSteps[] = {{4096, 511}, {8192, 255}, {16384, 127}};
  for (const Step& step : kSteps) {
    const int32_t budget = static_cast<int32_t>(step.size / 2) - 8;
    if (keyLen <= 0) return step.size;
    const int32_t keys = keyLen >= budget ? 0 : budget / keyLen;
    if (keys >= step.minKeys) return step.size;
  }
  return 32768;
}

// The requested page size of a table-create input: 0 and sizes above 32768
// become 16384; what is left must be a power of two of at least 512, the
// sizes Berkeley DB accepts. 0 with `*pageSize` settled, or
// MDS_RET_IVL_REF with "MDS_INP_TATT pageSize=<size>" as the detail (RCode
// and the message lines set).
int32_t SettleRequestedPageSize(uint32_t* pageSize, MDS_FEEDBACK* fb);

}  // namespace mds::admin
