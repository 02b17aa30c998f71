// Mds_NdtLookup: finds the native type of every column of a table-create
// input in the catalogue of the table's data source, settles each column's
// value length, category, ADT and kind flags, checks its names and lengths,
// and sums what table creation needs to size the definition.
//
// Called by table creation (AdmCreTbl) inside its administration request;
// it writes only into the columns and the request it is given.
#pragma once

#include <cstdint>

#include "mds/registry/ds_registry.h"
#include "mds/registry/inp_tcol.h"
#include "spi/mds_feedback.h"

extern "C" {

typedef struct MDS_NDT_LOOKUP {
  MDS_INP_TCOL* columns;        // in: cntCol consecutive column definitions
  int32_t cntCol;               // in: number of columns
  const MDS_NDTCAT* catalogue;  // in: catalogue of the table's data source
  int32_t maxSeqNo;             // out: highest seqNo
  int32_t cntNullCol;           // out: columns with option 0x1 (nullable)
  int32_t cntSpecCol;           // out: columns whose native type has kind flag 0x400
  int32_t colAreaSize;          // out: bytes of the column records, a multiple of 8
} MDS_NDT_LOOKUP;

// 0, or the code of the first failing column (also in RCode) with
// "tcol[n]" (its position from 1) as the detail. The record is checked (11)
// and cleared on entry. The four results are counted afresh on every call.
int32_t Mds_NdtLookup(MDS_CTL_HDL* ctl, MDS_NDT_LOOKUP* request, MDS_FEEDBACK* fb);

}  // extern "C"
