// The storage layer's descriptors that other store blocks embed: a database
// file (SPC_DBF), a sequence (SPC_SEQ), a transaction (SPC_TXN) and a named
// lock request (SPC_LOCKREQ).
//
// Owners fill the leading fields and hand the descriptor to the storage
// layer (mds/storage/storage.h), which alone fills the handle fields and
// alone calls Berkeley DB. The Berkeley DB types are only named here, never
// defined: nothing outside mds/storage includes db.h. Field order is fixed;
// pointer fields have their natural 64-bit width, so sizes come from sizeof.
// Where a directory record keeps an image of one of these descriptors, its
// encoder writes the stored 32-bit form field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

// Berkeley DB handles, opaque outside the storage layer.
struct __db;
struct __db_env;
struct __db_sequence;
struct __db_txn;

extern "C" {

// A mutex id of the storage layer (mutex.cpp): the address of a mutex of
// the process, so every block keeps it at pointer width; 0 is no mutex.
// Stored images of these blocks write 0.
typedef uintptr_t SPC_MUTEX;

// --- SPC_DBF: one database file ------------------------------------------

// File kinds.
constexpr uint8_t SPC_DBF_KIND_INSTANCE = 1;   // ebds.mds
constexpr uint8_t SPC_DBF_KIND_DIRECTORY = 2;  // the ten directory files
constexpr uint8_t SPC_DBF_KIND_ROWS = 3;       // a table set's row or LOB file
constexpr uint8_t SPC_DBF_KIND_KEYS = 4;       // a table set's key or index file

// File flags (SPC_DBF::flags), kept by the storage layer.
constexpr uint32_t SPC_DBF_AUTOCOMMIT = 0x2;
constexpr uint32_t SPC_DBF_DUP = 0x4;
constexpr uint32_t SPC_DBF_DUPSORT = 0x8;
constexpr uint32_t SPC_DBF_OWN_MUTEX = 0x10;
constexpr uint32_t SPC_DBF_IN_MEMORY = 0x20;
constexpr uint32_t SPC_DBF_OPEN = 0x10000;
constexpr uint32_t SPC_DBF_CLOSE_FAILED = 0x80000;
constexpr uint32_t SPC_DBF_BTREE = 0x100000;
constexpr uint32_t SPC_DBF_HASH = 0x200000;
constexpr uint32_t SPC_DBF_RECNO = 0x400000;
constexpr uint32_t SPC_DBF_QUEUE = 0x800000;

// Caller flags of Ssm_DbOpen.
constexpr uint32_t SSM_OPEN_AUTOCOMMIT = 0x2;    // on a transactional instance
constexpr uint32_t SSM_OPEN_DUP = 0x4;           // with B-tree only
constexpr uint32_t SSM_OPEN_DUPSORT = 0x8;       // with B-tree and SSM_OPEN_DUP only
constexpr uint32_t SSM_OPEN_ENCRYPT = 0x10;      // on an encrypted instance
constexpr uint32_t SSM_OPEN_OWN_MUTEX = 0x20;
constexpr uint32_t SSM_OPEN_BTREE = 0x100;       // also the default
constexpr uint32_t SSM_OPEN_HASH = 0x200;
constexpr uint32_t SSM_OPEN_RECNO = 0x400;
constexpr uint32_t SSM_OPEN_QUEUE = 0x800;
constexpr uint32_t SSM_OPEN_IN_MEMORY = 0x1000000;  // anonymous work file
constexpr uint32_t SSM_OPEN_CREATE = 0x10000000;    // create, exclusively

constexpr std::size_t SPC_DBF_NAME_LEN = 24;  // NUL included

typedef struct SPC_DBF {
  uint8_t kind;             // SPC_DBF_KIND_*
  uint8_t number;           // file number within its kind
  uint16_t reserved1;
  uint16_t maxDataLength;   // largest record value the owner writes
  uint16_t keyLength;       // largest key the owner writes
  uint32_t flags;           // SPC_DBF_* file flags
  struct __db* db;          // database handle while open, else null
  uint32_t pageSize;
  uint32_t reserved2;
  uint32_t dbFlags;         // the word given to the database's set-flags
  SPC_MUTEX mutex;          // the file's own mutex, 0 when none
  char fileName[SPC_DBF_NAME_LEN];  // without directory, NUL-terminated
} SPC_DBF;

// --- SPC_SEQ: one sequence -----------------------------------------------

constexpr uint8_t SPC_SEQ_TABLES = 1;      // table numbers 1..32600
constexpr uint8_t SPC_SEQ_CONTAINERS = 2;  // container numbers 1..8192
constexpr uint8_t SPC_SEQ_THIRD = 3;       // third directory sequence 1..32600
constexpr uint8_t SPC_SEQ_ROWS = 4;        // a table set's row file 1..2^32-1
constexpr uint8_t SPC_SEQ_LOBS = 5;        // a table set's LOB file 1..2^32-1
constexpr uint16_t SPC_SEQ_KEY_LEN = 6;

typedef struct SPC_SEQ {
  uint8_t type;             // SPC_SEQ_*
  uint8_t reserved1;
  uint16_t keyLength;       // SPC_SEQ_KEY_LEN
  uint8_t key[SPC_SEQ_KEY_LEN];  // 32-bit word, then 16-bit zero, little-endian
  uint16_t reserved2;
  struct __db_sequence* seq;     // sequence handle while open
  uint8_t reserved3[16];
} SPC_SEQ;

// --- SPC_TXN: one transaction ----------------------------------------------

constexpr uint32_t SPC_TXN_ACTIVE = 0x1;
constexpr uint32_t SPC_TXN_OPT1 = 0x2;
constexpr uint32_t SPC_TXN_OPT2 = 0x4;
constexpr uint32_t SPC_TXN_OPT4 = 0x8;
constexpr uint32_t SPC_TXN_NAMED = 0x10;
constexpr uint32_t SPC_TXN_HAS_PARENT = 0x10000;
constexpr uint32_t SPC_TXN_SESSION = 0x20000;
constexpr uint32_t SPC_TXN_LAST_ABORT = 0x1000000;
constexpr uint32_t SPC_TXN_LAST_COMMIT = 0x2000000;

typedef struct SPC_TXN {
  void* owner;              // the block the transaction belongs to
  struct SPC_TXN* parent;   // or null
  char name[12];            // NUL-terminated, formed by the owner
  uint32_t flags;           // SPC_TXN_*
  uint32_t txnId;           // Berkeley DB transaction id while active
  uint32_t beginFlags;
  int32_t nameResult;
  // The storage layer's own: the generation of the environment the
  // transaction was begun in (mds/storage/env_book.h). It fills the
  // padding before the handle, so no field moves.
  uint32_t generation;
  struct __db_txn* txn;     // transaction handle while active
} SPC_TXN;

// --- SPC_LOCKREQ: one named lock request ----------------------------------

constexpr uint32_t SPC_LOCK_READ = 1;
constexpr uint32_t SPC_LOCK_WRITE = 2;
constexpr uint32_t SPC_LOCK_IREAD = 5;  // intention to read: only a write conflicts
constexpr std::size_t SPC_LOCK_NAME_MAX = 32;

// A lock name: its length (1 to 32) followed by the name bytes.
typedef struct SPC_LOCKNAME {
  uint32_t length;
  uint8_t bytes[SPC_LOCK_NAME_MAX];
} SPC_LOCKNAME;

// Room for Berkeley DB's data entry (DBT) and lock request (DB_LOCKREQ);
// the storage layer checks both sizes against db.h at compile time.
constexpr std::size_t SPC_DBT_SIZE = 40;
constexpr std::size_t SPC_DBLOCKREQ_SIZE = 48;

typedef struct SPC_LOCKREQ {
  const SPC_LOCKNAME* name;  // the lock object
  uint32_t locker;           // Berkeley DB locker id
  uint32_t mode;             // SPC_LOCK_READ, SPC_LOCK_WRITE or SPC_LOCK_IREAD
  uint32_t timeout;          // microseconds, for a timed get
  uint32_t releaseOp;        // for a release with flag 2
  // The name entry; its application word is the held mark (it points at
  // the request itself while the lock is held).
  alignas(8) unsigned char nameEntry[SPC_DBT_SIZE];
  alignas(8) unsigned char lockRequest[SPC_DBLOCKREQ_SIZE];
} SPC_LOCKREQ;

}  // extern "C"
