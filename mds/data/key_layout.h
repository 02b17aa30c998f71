// Mds_KeyLayout: the layout elements of a primary key or an index, derived
// from its columns and stored in its part record.
//
// Called by the primary-key and index definition builders after the key
// check has accepted the columns and sized the key (its segment count is
// the number of elements written here). The elements are written field by
// field into the caller's part record at its segment offset; nothing is
// allocated.
#pragma once

#include <cstdint>

#include "mds/admin/key_columns.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Elements of one column at most, and of one key.
constexpr int32_t MDS_KEY_ELEMS_PER_COLUMN = 3;
constexpr int32_t MDS_KEY_ELEMS_MAX = 192;

// Flag of Mds_KeyLayout: an index (its codes), else the primary key.
constexpr uint32_t MDS_KEYLAY_INDEX = 0x20000000;

typedef struct MDS_KEY_LAYOUT {
  MDS_KEY_COLUMNS columns;  // in: the table's columns
  const int16_t* keySeq;    // in: column sequence numbers in key order
  int32_t cntKey;           // in: 1..64 for a primary key, 1..16 for an index
  uint8_t* elements;        // in: where the first element goes (the segment offset)
  int32_t capacity;         // in: elements that fit there
  int32_t cntElem;          // out: elements written
} MDS_KEY_LAYOUT;

// 0 with the elements written, or: 257 / 277 (primary key / index) with
// "seqno[k]" when the table has no column for list position k;
// MDS_RET_IVL_REF for a request without columns or list, or whose elements
// do not fit the capacity ("DIR_TBLKEY" / "DIR_TBLIDX"). A column whose
// type has no key image (a LOB column) adds no element. The record is
// checked (11) and cleared on entry.
int32_t Mds_KeyLayout(MDS_CTL_HDL* ctl, MDS_KEY_LAYOUT* key, MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
