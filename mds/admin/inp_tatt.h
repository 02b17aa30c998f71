// MDS_INP_TATT: the table-create input. AdmNewTatt allocates it as one
// block on the C heap (the header, then the column definitions, the
// primary-key input when one was asked for, and the index inputs); the
// store's Java bridge fills it, AdmCreTbl reads it and writes the settled
// layout back, and the caller frees it with free().
//
// Shared layout: the header keeps the specified field order with natural
// 64-bit alignment (its three pointers point inside the same block), so
// every size comes from sizeof. The parts behind the header are the
// byte-exact MDS_INP_TCOL, MDS_INP_TKEY and MDS_INP_TIDX. The store follows
// no pointer of a caller's block before it has checked that the part it
// names lies wholly inside the block's size, behind the header and apart
// from the other parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/admin/inp_keys.h"
#include "mds/admin/tbl_ref.h"
#include "mds/registry/inp_tcol.h"
#include "spi/fmtid.h"

extern "C" {

constexpr FMTID MDS_INP_TATT_FMTID = 0x04200144;

// Column and index counts of a table.
constexpr int MDS_TATT_MAX_COLS = 1024;
constexpr int MDS_TATT_MAX_IDX = 16;

// AdmNewTatt: reserve a primary-key input.
constexpr uint32_t MDS_NEWTATT_WITH_KEY = 0x40000000;
// AdmCreTbl: compute the layout without touching the directory.
constexpr uint32_t MDS_CRETBL_LAYOUT_ONLY = 0x1000000;

typedef struct MDS_INP_TATT {
  uint32_t FMTID;          // MDS_INP_TATT_FMTID
  uint32_t size;           // bytes of the whole allocation
  uint32_t options;        // caller's table options; out: 0x400 added for a unique index
  int16_t cntCol;          // column definitions 1..1024
  int16_t cntIdx;          // index inputs 0..16
  MDS_INP_TCOL* colSet;    // cntCol consecutive column definitions
  MDS_INP_TKEY* tblKey;    // the primary-key input, or null for none
  MDS_INP_TIDX* tblIdx;    // cntIdx consecutive index inputs, or null when cntIdx is 0
  int16_t tId;             // out: the new table id
  int16_t extRowLen;       // out: row image length
  int16_t intRowLen;       // out: longest stored row
  int16_t nullVecLen;      // out: null vector bytes
  int16_t cntNullCol;      // out: nullable columns
  int16_t cntVaryCol;      // out: varying-length columns
  int16_t cntLobCol;       // out: LOB columns
  int16_t cntLobEds;       // out: LOB columns with option 0x40
  int16_t cntVirtCol;      // out: columns with option 0x4
  int16_t cntSpecCol;      // out: columns whose native type has kind flag 0x400
  int16_t cntEvdCol;       // out: category-16 columns
  int16_t cntMueCol;       // out: 0
  int16_t reserved[3];     // out: 0
  MDS_EXT_TBLREF tblRef;   // the table to create
  uint32_t pageSize;       // requested page size; 0 or above 32768 reads as 16384
} MDS_INP_TATT;

}  // extern "C"

namespace mds::admin {

// Bytes of a create input with these parts.
constexpr std::size_t CreateInputSize(std::size_t columns, bool withKey, std::size_t indexes) {
  return sizeof(MDS_INP_TATT) + columns * sizeof(MDS_INP_TCOL) +
         (withKey ? sizeof(MDS_INP_TKEY) : 0) + indexes * sizeof(MDS_INP_TIDX);
}

// The largest create input: every column, a key and every index.
constexpr std::size_t kCreateInputMax = CreateInputSize(MDS_TATT_MAX_COLS, true, MDS_TATT_MAX_IDX);

}  // namespace mds::admin

static_assert(offsetof(MDS_INP_TATT, colSet) == 16);
static_assert(offsetof(MDS_INP_TATT, tblIdx) == 32);
static_assert(offsetof(MDS_INP_TATT, tId) == 40);
static_assert(offsetof(MDS_INP_TATT, reserved) == 64);
static_assert(offsetof(MDS_INP_TATT, tblRef) == 70);
static_assert(offsetof(MDS_INP_TATT, pageSize) == 332);
static_assert(sizeof(MDS_INP_TATT) == 336);
// The parts follow the header in this order without padding.
static_assert(sizeof(MDS_INP_TATT) % alignof(MDS_INP_TCOL) == 0);
static_assert(sizeof(MDS_INP_TCOL) % alignof(MDS_INP_TKEY) == 0);
static_assert(sizeof(MDS_INP_TKEY) % alignof(MDS_INP_TIDX) == 0);
