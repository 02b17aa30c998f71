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
#include "mds/directory/table_key_buffer.h"
#include "mds/registry/ds_registry.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

struct CTL_DSC;

// Mds_TblKeyBuild: fill the caller's key and digest, not the request
// area's (callers outside the administration frame).
constexpr uint32_t MDS_TBLKEY_CALLER_BUFFERS = 0x10000000;

// Checks `ref` and builds its key and the digest record (length 32 and the
// SHA-256 of the key bytes): into `key` and `digest` (cleared first) with
// MDS_TBLKEY_CALLER_BUFFERS, else into the request area's table key and
// table lock name. 0, or the first failing check: 221 / 220 schema length
// and first byte, 223 / 222 the same of the table, 224 version 0, then the
// data-source code's 201, 202, 206, 207 (with the registry's detail); -1
// for a missing reference or buffer.
int32_t Mds_TblKeyBuild(CTL_DSC* ctl, const MDS_EXT_TBLREF* ref, MDS_TBL_KEY* key,
                        SPC_LOCKNAME* digest, MDS_FEEDBACK* fb, uint32_t flags);

namespace mds::admin {

// The checks and the build of Mds_TblKeyBuild into given buffers; `entry`,
// when given, receives the data source's registry entry. Nothing is
// written on a failure.
int32_t EncodeTableKey(const MDS_EXT_TBLREF& ref, MDS_TBL_KEY* key, SPC_LOCKNAME* digest,
                      const MdsVector** entry, MDS_FEEDBACK* fb);

inline std::span<const uint8_t> KeyBytes(const MDS_TBL_KEY& key) {
  return {key.bytes, key.length};
}

}  // namespace mds::admin
