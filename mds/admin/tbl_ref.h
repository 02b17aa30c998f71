// MDS_EXT_TBLREF: the table reference a caller fills for every request on a
// table (create, drop, describe, its keys, indexes and table sets).
//
// Shared layout: the store's Java bridge fills it, so it is byte-exact (262
// bytes, no pointers) and every offset is pinned below. Names are stored
// without a terminator in zero-filled areas; each area has a spare byte.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Longest schema and table name.
constexpr int MDS_TBLREF_NAME_MAX = 128;

typedef struct MDS_EXT_TBLREF {
  uint8_t dsCode;        // data-source category << 4 | type
  uint8_t version;       // table version 1..255
  uint8_t schemaLen;     // 1..128
  char schema[129];      // schema name
  uint8_t tableLen;      // 1..128
  char table[129];       // table name
} MDS_EXT_TBLREF;

}  // extern "C"

static_assert(sizeof(MDS_EXT_TBLREF) == 262);
static_assert(offsetof(MDS_EXT_TBLREF, version) == 1);
static_assert(offsetof(MDS_EXT_TBLREF, schemaLen) == 2);
static_assert(offsetof(MDS_EXT_TBLREF, schema) == 3);
static_assert(offsetof(MDS_EXT_TBLREF, tableLen) == 132);
static_assert(offsetof(MDS_EXT_TBLREF, table) == 133);
