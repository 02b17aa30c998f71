// The description and list blocks that the administration requests hand
// out: the table description MDS_MTBL with its column descriptions
// MDS_MTCOL, the key description MDS_MTKEY, the index description
// MDS_MTIDX, and the list header MDS_LST_HDR with its entries MDS_LST_CTN,
// MDS_LST_TBL and MDS_LST_CTS.
//
// Shared layout: the store's Java bridge includes this header and reads the
// blocks, so each keeps its field order with natural 64-bit alignment and
// its size from sizeof. Every block is one C-heap allocation that the caller
// releases with free(); every text pointer in it points at a NUL-terminated
// copy inside that same allocation, so nothing points into the store's
// caches and a block stays readable after what it describes is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

extern "C" {

constexpr FMTID MDS_MTBL_FMTID = 0x04250060;
constexpr FMTID MDS_MTKEY_FMTID = 0x042600A8;
constexpr FMTID MDS_MTIDX_FMTID = 0x04270048;
constexpr FMTID MDS_LST_CTN_FMTID = 0x04300018;
constexpr FMTID MDS_LST_TBL_FMTID = 0x04310018;
constexpr FMTID MDS_LST_CTS_FMTID = 0x04320018;

// A primary key. Alone (AdmDscPkd) its owner is the instance block; inside
// an MDS_MTBL it is that MDS_MTBL.
typedef struct MDS_MTKEY {
  uint32_t FMTID;            // 0x042600A8
  const void* owner;
  int64_t createTime;        // seconds since 1970
  uint16_t tId;              // table id
  uint16_t rowLen;           // key length in bytes
  uint32_t pageSize;         // of the key files
  uint32_t options;
  uint8_t cntKey;            // key columns, 1..64
  uint8_t nameLength;
  uint16_t keySeq[64];       // column sequence numbers in key order, 0 after the last
  uint16_t aigAioCnt;        // key segments
  const char* name;
  uint32_t reserved;
} MDS_MTKEY;

// An index. Alone (AdmDscIdx) its owner is the instance block; inside an
// MDS_MTBL it is that MDS_MTBL.
typedef struct MDS_MTIDX {
  uint32_t FMTID;            // 0x04270048
  const void* owner;
  int64_t createTime;        // seconds since 1970
  uint16_t tId;              // table id
  uint16_t rowLen;           // key length in bytes
  uint32_t pageSize;         // of the index files
  uint32_t options;          // 0x1 unique
  uint16_t aId;              // index number 1..16
  uint8_t cntKey;            // index columns, 1..16
  uint8_t nameLength;
  uint16_t keySeq[16];       // column sequence numbers in key order, 0 after the last
  const char* name;
  uint16_t aigAioCnt;        // key segments
  uint16_t reserved;
} MDS_MTIDX;

// One column of a described table, in column order.
typedef struct MDS_MTCOL {
  uint32_t lenValue;
  uint32_t options;
  uint16_t seqNo;
  uint16_t offRel;           // offset in the external row
  uint16_t offArp;           // offset in the internal row
  uint16_t lenRow;
  uint16_t nullRelId;
  uint16_t charSetId;
  uint16_t collSetId;
  uint16_t reserved;         // as the column record holds it
  uint16_t decP;
  uint16_t decS;
  uint8_t adtCat;
  uint8_t mdsAdt;
  uint16_t ntvAdt;
  uint8_t keyPos;            // 1..64 in the primary key, 0 otherwise
  uint8_t mapByte;
  uint8_t mapBit;
  uint8_t reserved2;
  uint16_t ntvRNum;          // the native type's number in the data source's catalogue
  uint16_t nameLength;
  const char* name;
  // The native type's name, or "(null)" when ntvRNum is not in the
  // catalogue.
  const char* ntvName;
} MDS_MTCOL;

// A table version: the head, then cntUsedCol column descriptions, the key
// description when cntPkdCol > 0, cntIdx index descriptions in index-number
// order, then the texts.
typedef struct MDS_MTBL {
  uint32_t FMTID;            // 0x04250060
  const void* owner;         // the instance block
  int64_t createTime;        // of the version, seconds since 1970
  uint32_t options;          // table flags
  uint16_t tId;
  uint8_t dsCode;            // data-source category << 4 | type
  uint8_t version;
  uint32_t pageSize;         // of the row data files
  uint16_t extRowLen;
  uint16_t intRowLen;
  uint16_t nullVecLen;
  uint16_t reserved;
  uint16_t cntUsedCol;
  uint16_t cntNullCol;
  uint16_t cntVaryCol;
  uint16_t cntLobCol;
  uint16_t cntLobEds;
  uint16_t cntVirtCol;
  uint16_t cntSpecCol;
  uint16_t cntEvdCol;
  uint16_t cntMueCol;
  uint16_t defCount[3];      // the definition's three further counters
  uint16_t cntPkdCol;        // key columns, 0 without a primary key
  uint16_t cntIdx;
  uint16_t argAroCnt;        // row groups
  uint16_t ctsCnt;           // table sets of the version
  uint16_t schemaLength;
  uint16_t tableLength;
  MDS_MTCOL* columns;
  MDS_MTKEY* key;            // null without a primary key
  MDS_MTIDX* indexes;        // null without indexes
  const char* schemaName;
  const char* tableName;
  uint32_t reserved2;
} MDS_MTBL;

// The head of every list; `entries` points right behind it, null when the
// list is empty.
typedef struct MDS_LST_HDR {
  uint32_t FMTID;            // 0x04300018, 0x04310018 or 0x04320018
  uint32_t count;
  int64_t listTime;          // seconds since 1970
  void* entries;
  uint32_t reserved;
} MDS_LST_HDR;

// A container, in the order of the container cache.
typedef struct MDS_LST_CTN {
  const char* name;
  int16_t tableSets;         // of the container's loaded list, -1 when that is empty
  uint16_t nameLength;
  uint16_t number;
  uint16_t reserved;
} MDS_LST_CTN;

// A table version: masters in the order of the master cache, versions of
// one master in increasing order.
typedef struct MDS_LST_TBL {
  const char* schema;
  const char* table;
  uint8_t dsCode;
  uint8_t version;           // 1..255
  uint16_t schemaLength;
  uint16_t tableLength;
  uint16_t tId;
} MDS_LST_TBL;

// A table set.
typedef struct MDS_LST_CTS {
  const char* container;
  const char* schema;
  const char* table;
  const char* charset;
  uint16_t containerLength;
  uint16_t schemaLength;
  uint16_t tableLength;
  uint16_t charsetLength;
  uint16_t containerNumber;
  uint16_t dsWord;           // data-source code << 8 | data-store version
  uint16_t tId;
  uint8_t version;
  uint8_t reserved;
} MDS_LST_CTS;

}  // extern "C"

// The bridge reads these by offset: field order and natural alignment on a
// 64-bit build.
static_assert(sizeof(MDS_MTKEY) == 184);
static_assert(offsetof(MDS_MTKEY, owner) == 8 && offsetof(MDS_MTKEY, createTime) == 16);
static_assert(offsetof(MDS_MTKEY, tId) == 24 && offsetof(MDS_MTKEY, pageSize) == 28);
static_assert(offsetof(MDS_MTKEY, options) == 32 && offsetof(MDS_MTKEY, cntKey) == 36);
static_assert(offsetof(MDS_MTKEY, keySeq) == 38 && offsetof(MDS_MTKEY, aigAioCnt) == 166);
static_assert(offsetof(MDS_MTKEY, name) == 168 && offsetof(MDS_MTKEY, reserved) == 176);

static_assert(sizeof(MDS_MTIDX) == 88);
static_assert(offsetof(MDS_MTIDX, options) == 32 && offsetof(MDS_MTIDX, aId) == 36);
static_assert(offsetof(MDS_MTIDX, cntKey) == 38 && offsetof(MDS_MTIDX, keySeq) == 40);
static_assert(offsetof(MDS_MTIDX, name) == 72 && offsetof(MDS_MTIDX, aigAioCnt) == 80);

static_assert(sizeof(MDS_MTCOL) == 56);
static_assert(offsetof(MDS_MTCOL, reserved) == 22 && offsetof(MDS_MTCOL, adtCat) == 28);
static_assert(offsetof(MDS_MTCOL, keyPos) == 32 && offsetof(MDS_MTCOL, ntvRNum) == 36);
static_assert(offsetof(MDS_MTCOL, name) == 40 && offsetof(MDS_MTCOL, ntvName) == 48);

static_assert(sizeof(MDS_MTBL) == 128);
static_assert(offsetof(MDS_MTBL, options) == 24 && offsetof(MDS_MTBL, tId) == 28);
static_assert(offsetof(MDS_MTBL, version) == 31 && offsetof(MDS_MTBL, pageSize) == 32);
static_assert(offsetof(MDS_MTBL, cntUsedCol) == 44 && offsetof(MDS_MTBL, defCount) == 62);
static_assert(offsetof(MDS_MTBL, cntPkdCol) == 68 && offsetof(MDS_MTBL, tableLength) == 78);
static_assert(offsetof(MDS_MTBL, columns) == 80 && offsetof(MDS_MTBL, tableName) == 112);

static_assert(sizeof(MDS_LST_HDR) == 32);
static_assert(offsetof(MDS_LST_HDR, listTime) == 8 && offsetof(MDS_LST_HDR, entries) == 16);
static_assert(sizeof(MDS_LST_CTN) == 16 && offsetof(MDS_LST_CTN, tableSets) == 8);
static_assert(sizeof(MDS_LST_TBL) == 24 && offsetof(MDS_LST_TBL, dsCode) == 16);
static_assert(offsetof(MDS_LST_TBL, tId) == 22);
static_assert(sizeof(MDS_LST_CTS) == 48 && offsetof(MDS_LST_CTS, containerLength) == 32);
static_assert(offsetof(MDS_LST_CTS, containerNumber) == 40 && offsetof(MDS_LST_CTS, version) == 46);
