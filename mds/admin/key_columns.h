// The columns of a table as a primary key or an index sees them, and the
// sizes of the decimal key images they produce.
//
// The key checks (Mds_KeyColCheck) and the key layout (Mds_KeyLayout) find
// each key column by its sequence number, either among the columns of a
// table-create input or among the column records of a stored definition.
// Both reach a column through a finder that fills an MDS_KEY_COLUMN: the
// values the key reads, and the three fields a check marks. The finder over
// a create input is here; a stored definition brings its own over its
// column records.
#pragma once

#include <cstdint>

#include "mds/registry/inp_tcol.h"

extern "C" {

typedef struct MDS_KEY_COLUMN {
  uint32_t* options;   // the column's option word; a check adds its key or index mark
  uint8_t* keyPos;     // position in the primary key from 1, 0 when none
  uint8_t* idxBits;    // 2 bytes: bit (n - 1) for every index n that uses the column
  int32_t valueLen;    // bytes of the value (two-byte data already doubled)
  int16_t decP;        // precision
  int16_t decS;        // scale
  uint8_t adtCat;
  uint8_t mdsAdt;
  uint16_t colIndex;   // position of the column in the table, from 0
} MDS_KEY_COLUMN;

// Fills `column` with the column whose sequence number is `seqNo`; false
// when the table has none.
typedef bool (*PFN_MdsKeyColumnFind)(void* table, int32_t seqNo, MDS_KEY_COLUMN* column);

typedef struct MDS_KEY_COLUMNS {
  void* table;                // what `find` searches
  PFN_MdsKeyColumnFind find;
} MDS_KEY_COLUMNS;

// The columns of a table-create input.
typedef struct MDS_INPUT_COLUMNS {
  MDS_INP_TCOL* columns;  // cntCol columns in table order
  int32_t cntCol;
  int32_t maxSeqNo;       // highest seqNo, from the native type lookup
} MDS_INPUT_COLUMNS;

}  // extern "C"

namespace mds::admin {

// A finder over `input`, which must outlive it: sequence numbers 1 to
// maxSeqNo that a column carries. The value length read is the declared one,
// doubled for two-byte data.
MDS_KEY_COLUMNS InputKeyColumns(MDS_INPUT_COLUMNS* input);

// Bytes of the decimal key image of `digits` digits (its length byte, the
// exponent and the base-100 digits), at most 22.
constexpr int32_t DecimalImageLen(int32_t digits) {
  const int32_t len = (digits + 2) / 2 + 3;
  return len < 22 ? len : 22;
}

// Digits of the decimal image of a qualified date-time or interval column
// (ADT 65, 88, 89), whose precision holds the first field of the qualifier
// in its high nibble and the last in its low nibble; fields past 10 are
// fraction digits.
constexpr int32_t QualifierDigits(uint8_t adt, int16_t decP, int16_t decS) {
  const int32_t first = (decP >> 4) & 0xF;
  const int32_t last = decP & 0xF;
  const int32_t fraction = last > 10 ? last - 10 : 0;
  if (adt == 65) return 12 - first + fraction + (first == 0 ? 4 : 2);
  return 10 - first + decS + fraction;
}

}  // namespace mds::admin
