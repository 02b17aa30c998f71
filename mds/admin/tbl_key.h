// The table key: the directory key of a table's master record, built from
// a table reference, and its SHA-256 digest, which names the table's lock
// and finds the master in the cache.
//
// Every request on a table builds it first (create, drop, describe, keys,
// indexes, table sets, row tables, session table ties). The key keeps the
// directory's byte order: comparing two keys orders tables by data source,
// then schema, then table, a name before every longer name it begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/admin/tbl_ref.h"
#include "mds/directory/master_record.h"
#include "mds/registry/ds_registry.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;

// The table key buffer: the number of key bytes that follow, then the key
// (data-source code, 0, the schema name and the table name group-encoded).
typedef struct MDS_TBL_KEY {
  uint16_t length;
  uint8_t bytes[mds::directory::kMasterKeyMax];
} MDS_TBL_KEY;

// Mds_TblKeyBuild: fill the caller's key and digest (else the request's).
constexpr uint32_t MDS_TBLKEY_CALLER_BUFFERS = 0x10000000;

}  // extern "C"

static_assert(sizeof(MDS_TBL_KEY) == mds::directory::kMasterKeyBuffer);

namespace mds::admin {

// Checks `ref` and builds its key into `key` and the digest of the key
// bytes into `digest` (length 32). `entry`, when given, receives the data
// source's registry entry. 0, or the first failing check with its code:
// 221 / 220 schema length and first byte, 223 / 222 the same of the table,
// 224 version 0, then the data-source code's 201, 202, 206, 207 (with the
// registry's detail). Nothing is written on a failure.
int32_t BuildTableKey(const MDS_EXT_TBLREF& ref, MDS_TBL_KEY* key, SPC_LOCKNAME* digest,
                      const MdsVector** entry, MDS_FEEDBACK* fb);

inline std::span<const uint8_t> KeyBytes(const MDS_TBL_KEY& key) {
  return {key.bytes, key.length};
}

}  // namespace mds::admin
