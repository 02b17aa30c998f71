// MDS_TBL_KEY: the buffer a table key is built into (mds/admin/tbl_key.h
// builds it), the directory key of a table's master record. The request
// area (dir_admreq.h) keeps one, so the layout lives with the directory.
#pragma once

#include <cstdint>

#include "mds/directory/master_record.h"

extern "C" {

// The table key buffer: the number of key bytes that follow, then the key
// (data-source code, 0, the schema name and the table name group-encoded).
typedef struct MDS_TBL_KEY {
  uint16_t length;
  uint8_t bytes[mds::directory::kMasterKeyMax];
} MDS_TBL_KEY;

}  // extern "C"

static_assert(sizeof(MDS_TBL_KEY) == mds::directory::kMasterKeyBuffer);
