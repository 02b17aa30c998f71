// The steps binding and defining share: what a column step reports a
// failure with, the columns every statement text leaves out, and the
// character attributes of a bind or define handle.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "nds/standin/oci/ocs.h"
#include "spi/row_table.h"

namespace nds::oracle {

struct ColumnStep {
  NDS_SES_DSC* ses = nullptr;
  void* dsc = nullptr;
  MDS_RRS_TBL* table = nullptr;
  OCIError* error = nullptr;
  sword* lastCode = nullptr;
  uint32_t diagFlags = 0;
};

// The columns the text generator left out of a target's texts.
uint32_t TextMask(const MDS_RRS_TBL* table);

// Stores `rc`, collects the diagnostics of `function`, writes the item
// `format` (SeqNo, ADT, `text`) and answers `answer`.
int32_t FailColumn(const ColumnStep& step, const MDS_RRS_COL& col, sword rc, int16_t function,
                   int32_t answer, const char* text, const char* format, NDS_FEEDBACK* fb);

// UTF-16 values: their character form and set; character columns: their
// largest size. `define` picks the result-column rules.
int32_t SetCharacterAttributes(const ColumnStep& step, const MDS_RRS_COL& col, void* handle,
                               ub4 handleType, bool define, const char* format,
                               NDS_FEEDBACK* fb);

}  // namespace nds::oracle
