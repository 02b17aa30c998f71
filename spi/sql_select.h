// The SELECT analysis behind Sps_Parse: finds the clauses, checks the FROM
// clause, resolves qualified column references against its tables, and
// writes the WHERE text, the column list and the ORDER BY text into the
// definition's text area. Called only by Sps_Parse, on its work heap.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"
#include "spi/sql_parser.h"

namespace spi {

// Analyses the SELECT of sel->pParse. Answers 0, or non-zero with the
// detail in fb->MdsWrn (Sps_Parse turns that into 56).
int32_t SelectAnalyze(SPS_SELECT* sel, MDS_FEEDBACK* fb, uint32_t flags);

// A zeroed node of `type` (1 to 27) from the work heap, its lists empty.
// Answers -1 with "NType=%hd" for another type, or the heap's failure.
int32_t NodeAlloc(SPS_PARSE* parse, int type, SPS_NODE** node, MDS_FEEDBACK* fb,
                  uint32_t flags);

}  // namespace spi
