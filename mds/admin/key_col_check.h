// Mds_KeyColCheck: checks the column list of a primary key or an index,
// marks its columns and sizes its key image.
//
// Called by the key and index input checks, at table creation against the
// create input's columns and later against a stored definition's column
// records. The segment count and key length it returns size the key's part
// record and its key image buffers, so they must match what the key layout
// (Mds_KeyLayout) emits for the same columns. Nothing is allocated.
#pragma once

#include <cstdint>

#include "mds/admin/key_columns.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Flags of Mds_KeyColCheck.
constexpr uint32_t MDS_KEYCHK_CREATE_INPUT = 0x40000000;  // the columns of a create input
constexpr uint32_t MDS_KEYCHK_INDEX = 0x20000000;         // an index, else the primary key

// Result flags, added to the key's or index's options by the callers.
constexpr uint32_t MDS_KEYFLG_NULLABLE = 0x1000;   // an index over a nullable column
constexpr uint32_t MDS_KEYFLG_VARYING = 0x2000;    // a column of category 11 to 14
constexpr uint32_t MDS_KEYFLG_IDENTITY = 0x40000;  // a primary key over an identity column

// The longest key image.
constexpr int32_t MDS_KEY_MAX = 8192;

typedef struct MDS_KEYCOL_CHECK {
  const int16_t* keySeq;     // in: column sequence numbers in key order
  int32_t cntKey;            // in: 1..64 for a primary key, 1..16 for an index
  int32_t aId;               // in: the index number 1..16 (index only)
  MDS_INPUT_COLUMNS input;   // in: the create input's columns (MDS_KEYCHK_CREATE_INPUT)
  MDS_KEY_COLUMNS stored;    // in: a stored definition's columns (otherwise)
  int32_t segments;          // out: key layout elements
  int32_t keyLen;            // out: key image length, a multiple of 8
  int32_t cntNullCol;        // out: nullable key columns (index only)
  uint32_t resultFlags;      // out: MDS_KEYFLG_*
} MDS_KEYCOL_CHECK;

// 0, or the code of the first failing column with its detail:
//   257 / 277 "seqno[k]"          unknown column at list position k
//   257 / 277 "Dup seqno[k]"      column already in this key
//   258 / 278 "seqno[k]"          type not allowed in a key
//   259 / 279 "seqno[k] len=n"    key longer than 8192 bytes
//   260       "seqno[k]"          nullable primary-key column
// (primary key / index). A column list without columns or longer than the
// key's list gives 255 / 275 or 256 / 276, a missing list or an index number
// outside 1..16 MDS_RET_IVL_REF. The marks made before a failure stay; the
// callers withdraw them from a stored definition. The record is checked
// (11) and cleared on entry.
int32_t Mds_KeyColCheck(MDS_CTL_HDL* ctl, MDS_KEYCOL_CHECK* request, MDS_FEEDBACK* fb,
                        uint32_t flags);

}  // extern "C"

namespace mds::admin {

// What one column adds to a key: its layout elements and image bytes
// before the grouping of varying types and the null flag byte; no segments
// when the type is not allowed in a key.
struct KeyColumnSize {
  int32_t segments;
  int64_t bytes;  // a value length is a byte count: a negative one reads as too long
};
KeyColumnSize KeyColumnBytes(const MDS_KEY_COLUMN& column);

}  // namespace mds::admin
