// Mds_RowSizeCheck: the row layout of a new table version.
//
// Every column gets its place in both forms of a row: in the row image that
// row tables carry (the null vector, then each value aligned for its ADT and
// followed by its ADT's extra bytes) and in the stored row (the prefix, then
// one slot per column: the value, a 4-byte descriptor for a varying value or
// an 80-byte LOB reference). The table gets both row lengths, its row groups
// (runs of plain columns that the stored row moves as one piece) and the
// page size of its row files.
//
// Called once per definition by table creation, after the native type
// lookup and the key checks, with the null-vector mode settled. The results
// are stored with the definition and never recomputed. The layout is
// written back into the input columns; the definition builder copies each
// column into its record from there (every field a column record takes is
// in the input column afterwards). Nothing is allocated.
#pragma once

#include <cstdint>

#include "mds/directory/tbl_flags.h"
#include "mds/registry/inp_tcol.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Neither row form may pass this many bytes.
constexpr int32_t MDS_ROW_MAX = 32704;

typedef struct MDS_ROW_LAYOUT {
  MDS_INP_TCOL* columns;  // in: cntCol columns in table order; out: their layout
  int32_t cntCol;         // in: 1..1024
  uint32_t tblFlags;      // in: the null-vector mode (MDS_TBLFLG_NULL_VECTOR,
                          // MDS_TBLFLG_NULLABLE_BITS); out: the layout's flags added
  int32_t nullVecLen;     // in: bytes of the null vector, 0 without one
  int32_t prefixLen;      // in: bytes before the first slot of the stored row
  uint32_t pageSize;      // in: requested size of the row pages; out: the size to use
  int32_t groups;         // out: row groups (argAroCnt), at least 1
  int32_t intFixedLen;    // out: bytes of the stored row's fixed part
  int32_t extRowLen;      // out: row image length, a multiple of 8
  int32_t intRowLen;      // out: longest stored row, a multiple of 8
  int32_t cntVaryCol;     // out: columns with option 0x800
  int32_t cntLobCol;      // out: category-15 columns
  int32_t cntLobEds;      // out: of those, the ones with option 0x40
  int32_t cntVirtCol;     // out: columns with option 0x4
  int32_t cntEvdCol;      // out: category-16 columns
} MDS_ROW_LAYOUT;

// 0, or MDS_RET_ADMTBLMAXROW (243) with "tcol[n] Erow=len" or
// "tcol[n] Irow=len" naming the column that crossed MDS_ROW_MAX, or
// MDS_RET_IVL_REF for a request that cannot be laid out (no columns, a null
// vector too short for its bits). A failing layout leaves the columns
// partly filled; the caller discards the definition. The record is checked
// (11) and cleared on entry.
int32_t Mds_RowSizeCheck(MDS_CTL_HDL* ctl, MDS_ROW_LAYOUT* request, MDS_FEEDBACK* fb);

}  // extern "C"
