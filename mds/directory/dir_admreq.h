// DIR_ADMREQ: the request area of the administration frame, one per
// instance inside the directory block. It holds the running request's
// code and state, its transaction, the names and requests of its container
// and table locks, and the keys its steps build; the frame clears it when
// it admits a request, so its contents live from one admission to the next.
//
// Only the administration frame (mds/admin/adm_frame.h) and the requests
// it runs touch it, one request at a time (the frame's admission rule);
// nothing here locks. The work spaces belong to the table, table-set,
// key, index and list requests. Field order is fixed; the transaction and
// the lock requests hold pointers, so sizes come from sizeof.
#pragma once

#include <cstdint>

#include "mds/directory/container_record.h"
#include "mds/directory/table_key_buffer.h"
#include "mds/storage/storage_blocks.h"

extern "C" {

// A container key: the name's length (1 to 384) and its bytes.
typedef struct DIR_CTNKEY {
  uint16_t length;
  uint8_t bytes[mds::directory::kContainerNameMax];
} DIR_CTNKEY;

// Request states.
constexpr uint16_t DIR_ADMREQ_ENDED = 0;
constexpr uint16_t DIR_ADMREQ_ADMITTED = 1;
constexpr uint16_t DIR_ADMREQ_COMMITTED = 3;
constexpr uint16_t DIR_ADMREQ_ABORTED = 4;

// Request flags.
constexpr uint32_t DIR_ADMREQ_CTN_LOCKED = 0x1;       // the container lock was taken
constexpr uint32_t DIR_ADMREQ_TBL_LOCKED = 0x100;     // the table lock was taken
constexpr uint32_t DIR_ADMREQ_TXN_ACTIVE = 0x80000000;  // the transaction is active

typedef struct DIR_ADMREQ {
  uint32_t reserved;
  uint16_t opCode;              // the running request's code, 0 when none
  uint16_t state;               // DIR_ADMREQ_*
  uint32_t flags;               // DIR_ADMREQ_* flags
  SPC_TXN txn;                  // the administration transaction; named after the request
  SPC_LOCKNAME ctnLockName;     // length 32 and the SHA-256 of the container name
  SPC_LOCKNAME tblLockName;     // length 32 and the digest of the table reference key
  uint8_t tableWork[72];
  SPC_LOCKREQ ctnLock;
  SPC_LOCKREQ tblLock;
  uint8_t work[560];
  DIR_CTNKEY ctnKey;
  MDS_TBL_KEY tblKey;
  uint8_t defKey[6];            // the table definition being worked on
  uint8_t work2[18];
  uint8_t ctsKey[8];            // the table-set row record being worked on
  uint8_t work3[8];
  uint8_t seqKey[8];            // a table-set sequence being created
  uint8_t work4[364];
  uint16_t dsWord;              // data-source code << 8 | version, host order
  uint16_t work5;
  uint8_t dsWordKey[2];         // the same, most significant byte first
  uint8_t work6[4];
} DIR_ADMREQ;

}  // extern "C"

static_assert(sizeof(DIR_CTNKEY) == 386);
