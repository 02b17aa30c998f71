// MDS_INP_TCOL: one column definition of a table-create input.
//
// Shared layout: the store's Java bridge fills these records and reads back
// what table creation and the native type lookup settled, so the record is
// byte-exact (336 bytes, no id word, little-endian) and every offset is
// pinned below. Names are stored without a terminator in zero-filled areas;
// `dataType` is blank-padded to 33 characters.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct MDS_INP_TCOL {
  int32_t lenValue;      // value length: as declared in, as settled out
  uint32_t options;      // caller's column options, plus kind flags out
  int16_t seqNo;         // column sequence number 1..1024
  int16_t offRel;        // out: offset in the external row image
  int16_t offArp;        // out: offset in the internal row
  int16_t lenRow;        // out: bytes the value takes in the row
  int16_t nullRelId;     // out: null bit number, 0 when none
  int16_t charSetId;     // out: character-set number of the column record
  int16_t collSetId;     // out: collation number of the column record
  int16_t decP;          // precision
  int16_t decS;          // scale
  uint8_t adtCat;        // out: data-type category of the native type
  uint8_t mdsAdt;        // out: ADT of the native type
  int16_t ntvAdt;        // out: the database's own type code
  uint8_t mapByte;       // out: null-vector byte holding the column's bit
  uint8_t mapBit;        // out: mask of that bit
  uint8_t nameLen;       // 1..128
  char name[129];        // column name
  char dataType[33];     // native type name, blank-padded
  uint8_t reserved1;
  uint8_t charSetLen;    // 0..64
  char charSet[65];      // character-set name
  uint8_t collSetLen;    // 0..64
  char collSet[65];      // collation name
  uint8_t keyPos;        // out: position in the primary key from 1, else 0
  uint8_t idxBits[2];    // out: bit n-1 set for every index n using the column
  uint8_t reserved2;
  uint16_t ntvRNum;      // out: native type record number in the catalogue
  uint16_t reserved3;
} MDS_INP_TCOL;

}  // extern "C"

static_assert(sizeof(MDS_INP_TCOL) == 336);
static_assert(offsetof(MDS_INP_TCOL, options) == 4);
static_assert(offsetof(MDS_INP_TCOL, seqNo) == 8);
static_assert(offsetof(MDS_INP_TCOL, offRel) == 10);
static_assert(offsetof(MDS_INP_TCOL, offArp) == 12);
static_assert(offsetof(MDS_INP_TCOL, lenRow) == 14);
static_assert(offsetof(MDS_INP_TCOL, nullRelId) == 16);
static_assert(offsetof(MDS_INP_TCOL, charSetId) == 18);
static_assert(offsetof(MDS_INP_TCOL, collSetId) == 20);
static_assert(offsetof(MDS_INP_TCOL, decP) == 22);
static_assert(offsetof(MDS_INP_TCOL, decS) == 24);
static_assert(offsetof(MDS_INP_TCOL, adtCat) == 26);
static_assert(offsetof(MDS_INP_TCOL, mdsAdt) == 27);
static_assert(offsetof(MDS_INP_TCOL, ntvAdt) == 28);
static_assert(offsetof(MDS_INP_TCOL, mapByte) == 30);
static_assert(offsetof(MDS_INP_TCOL, mapBit) == 31);
static_assert(offsetof(MDS_INP_TCOL, nameLen) == 32);
static_assert(offsetof(MDS_INP_TCOL, name) == 33);
static_assert(offsetof(MDS_INP_TCOL, dataType) == 162);
static_assert(offsetof(MDS_INP_TCOL, charSetLen) == 196);
static_assert(offsetof(MDS_INP_TCOL, charSet) == 197);
static_assert(offsetof(MDS_INP_TCOL, collSetLen) == 262);
static_assert(offsetof(MDS_INP_TCOL, collSet) == 263);
static_assert(offsetof(MDS_INP_TCOL, keyPos) == 328);
static_assert(offsetof(MDS_INP_TCOL, idxBits) == 329);
static_assert(offsetof(MDS_INP_TCOL, ntvRNum) == 332);
