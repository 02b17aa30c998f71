// MDS_INP_TKEY and MDS_INP_TIDX: the primary-key input and the index input,
// as parts of a table-create input and as the inputs of the key and index
// create requests.
//
// Shared layouts: the store's Java bridge fills these blocks and reads back
// the table id, key length and index number the store settles, so each is
// byte-exact (no pointers, little-endian) and every offset is pinned below.
// Names are stored without a terminator in zero-filled areas; column lists
// hold sequence numbers in key order, zero after the last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

extern "C" {

constexpr FMTID MDS_INP_TKEY_FMTID = 0x04210114;
constexpr FMTID MDS_INP_TIDX_FMTID = 0x042200B4;

// Longest column lists.
constexpr int MDS_TKEY_MAX_COLS = 64;
constexpr int MDS_TIDX_MAX_COLS = 16;

typedef struct MDS_INP_TKEY {
  uint32_t FMTID;       // MDS_INP_TKEY_FMTID
  uint32_t ownerId;     // id word of the block it belongs to; never 0
  uint32_t options;     // in: 0x2; out: 0x80001 and the flags of the key check
  int16_t tId;          // out: table id
  int16_t rowLen;       // out: key length
  uint8_t pId;          // out: 0, the primary key's part number
  uint8_t cntKey;       // key columns 1..64
  int16_t keySeq[MDS_TKEY_MAX_COLS];  // column sequence numbers, key order
  uint8_t nameLen;      // 1..128
  char name[129];       // key name
} MDS_INP_TKEY;

typedef struct MDS_INP_TIDX {
  uint32_t FMTID;       // MDS_INP_TIDX_FMTID
  uint32_t ownerId;     // id word of the block it belongs to; never 0
  uint32_t options;     // in: 0x1 unique, 0x2; out: with the flags of the key check
  int16_t tId;          // out: table id
  int16_t rowLen;       // out: key length
  uint8_t aId;          // index number 1..16, set by the store
  uint8_t cntKey;       // index columns 1..16
  int16_t keySeq[MDS_TIDX_MAX_COLS];  // column sequence numbers, index order
  uint8_t nameLen;      // 1..128
  char name[129];       // index name
} MDS_INP_TIDX;

}  // extern "C"

static_assert(sizeof(MDS_INP_TKEY) == 276);
static_assert(offsetof(MDS_INP_TKEY, ownerId) == 4);
static_assert(offsetof(MDS_INP_TKEY, options) == 8);
static_assert(offsetof(MDS_INP_TKEY, tId) == 12);
static_assert(offsetof(MDS_INP_TKEY, rowLen) == 14);
static_assert(offsetof(MDS_INP_TKEY, pId) == 16);
static_assert(offsetof(MDS_INP_TKEY, cntKey) == 17);
static_assert(offsetof(MDS_INP_TKEY, keySeq) == 18);
static_assert(offsetof(MDS_INP_TKEY, nameLen) == 146);
static_assert(offsetof(MDS_INP_TKEY, name) == 147);

static_assert(sizeof(MDS_INP_TIDX) == 180);
static_assert(offsetof(MDS_INP_TIDX, ownerId) == 4);
static_assert(offsetof(MDS_INP_TIDX, options) == 8);
static_assert(offsetof(MDS_INP_TIDX, tId) == 12);
static_assert(offsetof(MDS_INP_TIDX, rowLen) == 14);
static_assert(offsetof(MDS_INP_TIDX, aId) == 16);
static_assert(offsetof(MDS_INP_TIDX, cntKey) == 17);
static_assert(offsetof(MDS_INP_TIDX, keySeq) == 18);
static_assert(offsetof(MDS_INP_TIDX, nameLen) == 50);
static_assert(offsetof(MDS_INP_TIDX, name) == 51);
